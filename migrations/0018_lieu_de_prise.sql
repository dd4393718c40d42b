-- The consented shooting zone of a video, and the account's remembered regime for it.
-- A zone is rounded to three decimals by its column types, never stored without its consent trace
-- (time and terms version), and no trace outlives its coordinates. No index, view or constraint
-- gathers the zones of several accounts.
-- retour: COMPATIBLE

ALTER TABLE compte
  ADD COLUMN lieu_prise_choix         TEXT NOT NULL DEFAULT 'demander',
  ADD COLUMN lieu_prise_choix_le      TIMESTAMPTZ,
  ADD COLUMN lieu_prise_choix_version TEXT,
  ADD CONSTRAINT ck_compte_lieu_prise_choix
    CHECK (lieu_prise_choix IN ('demander', 'toujours', 'jamais')),
  -- 'demander' exactly when no choice was remembered, so no choice exists without its trace.
  ADD CONSTRAINT ck_compte_lieu_prise_trace
    CHECK ((lieu_prise_choix = 'demander') = (lieu_prise_choix_le IS NULL)
       AND (lieu_prise_choix = 'demander') = (lieu_prise_choix_version IS NULL));

ALTER TABLE video
  ADD COLUMN zone_prise_lat               NUMERIC(5,3),
  ADD COLUMN zone_prise_lon               NUMERIC(6,3),
  ADD COLUMN zone_prise_source            TEXT,
  ADD COLUMN zone_prise_consentie_le      TIMESTAMPTZ,
  ADD COLUMN zone_prise_consentie_version TEXT,
  ADD CONSTRAINT ck_video_zone_paire
    CHECK ((zone_prise_lat IS NULL) = (zone_prise_lon IS NULL)),
  ADD CONSTRAINT ck_video_zone_bornes
    CHECK ((zone_prise_lat IS NULL OR zone_prise_lat BETWEEN -90 AND 90)
       AND (zone_prise_lon IS NULL OR zone_prise_lon BETWEEN -180 AND 180)),
  ADD CONSTRAINT ck_video_zone_source
    CHECK (zone_prise_source IS NULL OR zone_prise_source IN ('metadonnees', 'appareil')),
  ADD CONSTRAINT ck_video_zone_consentie
    CHECK ((zone_prise_lat IS NULL) = (zone_prise_consentie_le IS NULL)
       AND (zone_prise_lat IS NULL) = (zone_prise_consentie_version IS NULL));

CREATE INDEX ix_video_zone_prise ON video (compte_id) WHERE zone_prise_lat IS NOT NULL;
