-- The thumbnail of a video in the object store. A key without an arrival time is a reserved
-- thumbnail; unlike a working copy it never expires.
-- retour: COMPATIBLE

ALTER TABLE video
  ADD COLUMN vignette_cle           TEXT,
  ADD COLUMN vignette_type          TEXT,
  ADD COLUMN vignette_taille_octets BIGINT,
  ADD COLUMN vignette_depose_le     TIMESTAMPTZ;

CREATE UNIQUE INDEX ux_video_vignette_cle ON video (vignette_cle) WHERE vignette_cle IS NOT NULL;
