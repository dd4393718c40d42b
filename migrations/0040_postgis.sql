-- Geographic points of community places and zones, for the distances of the meetings features.
-- PostGIS is an infrastructure prerequisite, installed once by a privileged role: the application
-- role is not a superuser, so this file only checks it and stops with a clear message otherwise.
-- The points are generated from latitude and longitude (X is the longitude) and kept in agreement
-- by the database; the code never writes them.
-- retour: COMPATIBLE

DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'postgis') THEN
    RAISE EXCEPTION 'PostGIS est absente de cette base : la créer n''est pas l''affaire d''une migration (le rôle applicatif n''est pas superutilisateur). Un rôle privilégié doit exécuter CREATE EXTENSION postgis dans cette base, puis relancer le serveur.';
  END IF;
END $$;

ALTER TABLE lieu ADD COLUMN point geography(Point, 4326) GENERATED ALWAYS AS (
  CASE WHEN latitude IS NULL OR longitude IS NULL THEN NULL
       ELSE ST_SetSRID(ST_MakePoint(longitude, latitude), 4326)::geography END) STORED;
CREATE INDEX ix_lieu_point ON lieu USING GIST (point) WHERE point IS NOT NULL;

ALTER TABLE zone ADD COLUMN centroide geography(Point, 4326) GENERATED ALWAYS AS (
  CASE WHEN latitude IS NULL OR longitude IS NULL THEN NULL
       ELSE ST_SetSRID(ST_MakePoint(longitude, latitude), 4326)::geography END) STORED;
CREATE INDEX ix_zone_centroide ON zone USING GIST (centroide) WHERE centroide IS NOT NULL;
