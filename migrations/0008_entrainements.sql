-- Leitner cards, trainings, their numbered sessions and each session's lot of cards.
-- `video_ref` is the device's own reference of a video: most videos have no server record, so it
-- carries no foreign key.
-- retour: COMPATIBLE

CREATE TABLE carte (
  id              UUID             PRIMARY KEY DEFAULT gen_random_uuid(),
  compte_id       UUID             NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  video_ref       TEXT,
  t               DOUBLE PRECISION NOT NULL,
  label           TEXT,
  difficulte      SMALLINT         NOT NULL DEFAULT 2 CHECK (difficulte BETWEEN 1 AND 3),
  boite           SMALLINT         NOT NULL DEFAULT 1,
  statut          TEXT             NOT NULL DEFAULT 'en_cours'
                  CHECK (statut IN ('en_cours', 'acquise', 'en_pause', 'archivee')),
  nb_revisions    INTEGER          NOT NULL DEFAULT 0,
  derniere_seance INTEGER,
  cree_le         TIMESTAMPTZ      NOT NULL DEFAULT now()
);
CREATE INDEX ix_carte_compte ON carte (compte_id);

CREATE TABLE entrainement (
  id             UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  compte_id      UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  nom            TEXT        NOT NULL,
  taille_lot     SMALLINT    NOT NULL DEFAULT 5 CHECK (taille_lot BETWEEN 1 AND 50),
  strategie      TEXT        NOT NULL DEFAULT 'mix' CHECK (strategie IN ('revision', 'nouvelles', 'mix')),
  ratio_revision SMALLINT    NOT NULL DEFAULT 80 CHECK (ratio_revision BETWEEN 0 AND 100),
  nb_seances     INTEGER     NOT NULL DEFAULT 0,
  statut         TEXT        NOT NULL DEFAULT 'actif' CHECK (statut IN ('actif', 'archive')),
  cree_le        TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX ix_entrainement_compte ON entrainement (compte_id);

CREATE TABLE seance (
  id              UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  entrainement_id UUID        NOT NULL REFERENCES entrainement (id) ON DELETE CASCADE,
  numero          INTEGER     NOT NULL,
  statut          TEXT        NOT NULL DEFAULT 'en_cours' CHECK (statut IN ('en_cours', 'en_pause', 'terminee')),
  position        INTEGER     NOT NULL DEFAULT 0,
  commence_le     TIMESTAMPTZ NOT NULL DEFAULT now(),
  fin_le          TIMESTAMPTZ,
  UNIQUE (entrainement_id, numero)
);
CREATE INDEX ix_seance_entrainement ON seance (entrainement_id);

-- A card occurs at most once in a lot.
CREATE TABLE seance_carte (
  seance_id UUID     NOT NULL REFERENCES seance (id) ON DELETE CASCADE,
  carte_id  UUID     NOT NULL REFERENCES carte (id) ON DELETE CASCADE,
  rang      SMALLINT NOT NULL,
  resultat  TEXT     CHECK (resultat IN ('je_lai', 'presque', 'pas_encore')),
  PRIMARY KEY (seance_id, carte_id)
);
CREATE INDEX ix_seance_carte_seance ON seance_carte (seance_id);
