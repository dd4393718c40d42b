-- The working copy of a video in the object store. A key without an arrival time is a reserved
-- deposit whose bytes have not been confirmed yet.
-- retour: COMPATIBLE

ALTER TABLE video
  ADD COLUMN objet_cle           TEXT,
  ADD COLUMN objet_type          TEXT,
  ADD COLUMN objet_taille_octets BIGINT,
  ADD COLUMN objet_depose_le     TIMESTAMPTZ;

-- One key to one video: two records must never share (and later remove) the same object.
CREATE UNIQUE INDEX ux_video_objet_cle ON video (objet_cle) WHERE objet_cle IS NOT NULL;
