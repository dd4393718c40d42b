-- Pixel size of a video as filmed, measured by the client at import. Unknown is a normal state.
-- retour: COMPATIBLE

ALTER TABLE video
  ADD COLUMN largeur_px INT,
  ADD COLUMN hauteur_px INT,
  ADD CONSTRAINT ck_video_dimensions
    CHECK ((largeur_px IS NULL OR largeur_px > 0) AND (hauteur_px IS NULL OR hauteur_px > 0));
