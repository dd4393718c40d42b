-- Composed practice sessions: an ordered list of passages picked from the dancer's videos.
-- `video_ref` is the device's own identifier (most videos have no server record): no foreign key.
-- retour: COMPATIBLE

CREATE TABLE seance_composee (
  id                 UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  compte_id          UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  nom                TEXT        NOT NULL,
  statut             TEXT        NOT NULL DEFAULT 'brouillon' CHECK (statut IN ('brouillon', 'en_cours', 'terminee')),
  curseur            SMALLINT    NOT NULL DEFAULT 0,
  cree_le            TIMESTAMPTZ NOT NULL DEFAULT now(),
  derniere_seance_le TIMESTAMPTZ,
  maj_le             TIMESTAMPTZ NOT NULL DEFAULT now()
);
-- The list order: last played first, never-played sessions by their creation time.
CREATE INDEX ix_seance_composee_compte ON seance_composee (compte_id, coalesce(derniere_seance_le, cree_le) DESC);

CREATE TABLE passage_compose (
  id                 UUID             PRIMARY KEY DEFAULT gen_random_uuid(),
  seance_composee_id UUID             NOT NULL REFERENCES seance_composee (id) ON DELETE CASCADE,
  video_ref          TEXT             NOT NULL,
  video_titre        TEXT             NOT NULL,
  t_debut            DOUBLE PRECISION NOT NULL DEFAULT 0,
  t_fin              DOUBLE PRECISION NOT NULL DEFAULT 0,
  label              TEXT,
  en_ligne           BOOLEAN          NOT NULL DEFAULT FALSE,
  intention          TEXT,
  ordre              SMALLINT         NOT NULL,
  cree_le            TIMESTAMPTZ      NOT NULL DEFAULT now()
);
CREATE INDEX ix_passage_compose_seance ON passage_compose (seance_composee_id, ordre);
