-- Who chose a thumbnail (an automatic one never replaces a chosen one), why none will ever come,
-- and the queue of the thumbnail catch-up: arrived working copies with no thumbnail record and no
-- renunciation. The partial index holds only the work left and shrinks as it gets done.
-- retour: COMPATIBLE

ALTER TABLE video
  ADD COLUMN vignette_origine          TEXT NOT NULL DEFAULT 'auto',
  ADD COLUMN vignette_impossible_motif TEXT,
  ADD COLUMN vignette_impossible_le    TIMESTAMPTZ,
  ADD CONSTRAINT video_vignette_origine_connue CHECK (vignette_origine IN ('auto', 'choisie'));

CREATE INDEX video_vignette_a_faire ON video (objet_depose_le)
  WHERE vignette_cle IS NULL AND objet_depose_le IS NOT NULL AND vignette_impossible_motif IS NULL;
