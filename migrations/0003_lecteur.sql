-- Video records (metadata only: the bytes live in the object store) and their markers.
-- Later migrations widen `video` with the stored objects, the catalogue columns and the rest.
-- retour: COMPATIBLE

CREATE TABLE video (
  id                UUID             PRIMARY KEY DEFAULT gen_random_uuid(),
  compte_id         UUID             NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  titre             TEXT             NOT NULL,
  source            TEXT             NOT NULL CHECK (source IN ('fichier', 'youtube')),
  reference_externe TEXT,
  duree_s           DOUBLE PRECISION,
  cree_le           TIMESTAMPTZ      NOT NULL DEFAULT now(),
  maj_le            TIMESTAMPTZ      NOT NULL DEFAULT now()
);
CREATE INDEX ix_video_compte ON video (compte_id);

CREATE TABLE marqueur (
  id         UUID             PRIMARY KEY DEFAULT gen_random_uuid(),
  video_id   UUID             NOT NULL REFERENCES video (id) ON DELETE CASCADE,
  t          DOUBLE PRECISION NOT NULL,
  a          DOUBLE PRECISION,
  b          DOUBLE PRECISION,
  label      TEXT,
  difficulte SMALLINT,
  genre      TEXT,
  cree_le    TIMESTAMPTZ      NOT NULL DEFAULT now()
);
CREATE INDEX ix_marqueur_video ON marqueur (video_id);
