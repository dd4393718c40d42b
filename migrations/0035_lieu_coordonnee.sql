-- The point of a community place, written by the geocoding catch-up (never by a request).
-- A home never gets one: its position must not leave its owner.
-- retour: COMPATIBLE

ALTER TABLE lieu
  ADD COLUMN latitude  DOUBLE PRECISION,
  ADD COLUMN longitude DOUBLE PRECISION,
  ADD CONSTRAINT ck_lieu_coordonnee_entiere CHECK ((latitude IS NULL) = (longitude IS NULL)),
  ADD CONSTRAINT ck_lieu_latitude CHECK (latitude IS NULL OR latitude BETWEEN -90 AND 90),
  ADD CONSTRAINT ck_lieu_longitude CHECK (longitude IS NULL OR longitude BETWEEN -180 AND 180),
  ADD CONSTRAINT ck_lieu_domicile_sans_point CHECK (type <> 'domicile' OR latitude IS NULL);
