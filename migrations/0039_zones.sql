-- The shared referential of zones (a neighbourhood or town, with an optional point), the home zone
-- of an account, and the zone where an announcement's practice takes place.
-- A zone is a common good: it survives the account that referenced it (`cree_par` cleared) and is
-- never deleted while an announcement names it (RESTRICT).
-- retour: DESTRUCTIF
-- Every existing announcement is deleted, with its slots and applications (their typed district
-- cannot be turned into a zone); community training sessions stay, without their announcement.
-- An older executable publishes without `zone_id`, which is now required, and fails.

CREATE TABLE zone (
  id        UUID             PRIMARY KEY DEFAULT gen_random_uuid(),
  nom       TEXT             NOT NULL,
  latitude  DOUBLE PRECISION,
  longitude DOUBLE PRECISION,
  cree_par  UUID             REFERENCES compte (id) ON DELETE SET NULL,
  cree_le   TIMESTAMPTZ      NOT NULL DEFAULT now(),
  CONSTRAINT ck_zone_coordonnee_entiere CHECK ((latitude IS NULL) = (longitude IS NULL)),
  CONSTRAINT ck_zone_latitude CHECK (latitude IS NULL OR latitude BETWEEN -90 AND 90),
  CONSTRAINT ck_zone_longitude CHECK (longitude IS NULL OR longitude BETWEEN -180 AND 180)
);
-- One zone per name, whatever its case and surrounding blanks.
CREATE UNIQUE INDEX ux_zone_nom ON zone (lower(btrim(nom)));

DELETE FROM annonce;

ALTER TABLE annonce ADD COLUMN zone_id UUID NOT NULL REFERENCES zone (id) ON DELETE RESTRICT;
CREATE INDEX ix_annonce_zone ON annonce (zone_id);
COMMENT ON COLUMN annonce.zone_quartier IS
  'Nom de la zone (zone_id), recopié à chaque pose de la zone ; plus saisi à la main.';

ALTER TABLE compte ADD COLUMN zone_id UUID REFERENCES zone (id) ON DELETE SET NULL;
