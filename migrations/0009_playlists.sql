-- Music playlists and their tracks, and the playlist a training carries.
-- Removing a playlist detaches the trainings that carried it without losing them.
-- retour: COMPATIBLE

CREATE TABLE playlist (
  id        UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  compte_id UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  nom       TEXT        NOT NULL,
  ambiance  TEXT        NOT NULL DEFAULT 'educative'
            CHECK (ambiance IN ('educative', 'instrument', 'rythme_lent', 'rythme_soutenu')),
  cree_le   TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX ix_playlist_compte ON playlist (compte_id);

CREATE TABLE piste (
  id          UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  playlist_id UUID        NOT NULL REFERENCES playlist (id) ON DELETE CASCADE,
  titre       TEXT        NOT NULL,
  reference   TEXT,
  ordre       SMALLINT    NOT NULL,
  cree_le     TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX ix_piste_playlist ON piste (playlist_id);

ALTER TABLE entrainement ADD COLUMN playlist_id UUID REFERENCES playlist (id) ON DELETE SET NULL;
