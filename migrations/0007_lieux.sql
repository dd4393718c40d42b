-- Community places and the post-visit reviews that confirm them.
-- The depositor's account still takes its places with it here; 0016_rgpd_commun detaches them,
-- since a place is a common good once other people use it.
-- retour: COMPATIBLE

CREATE TABLE lieu (
  id             UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  createur_id    UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  type           TEXT        NOT NULL CHECK (type IN ('public', 'studio', 'domicile')),
  nom            TEXT        NOT NULL,
  quartier       TEXT        NOT NULL,
  adresse_exacte TEXT,
  sol            TEXT,
  surface        TEXT,
  couvert        BOOLEAN     NOT NULL DEFAULT FALSE,
  miroir         BOOLEAN     NOT NULL DEFAULT FALSE,
  sono           BOOLEAN     NOT NULL DEFAULT FALSE,
  statut_verif   TEXT        NOT NULL DEFAULT 'a_confirmer' CHECK (statut_verif IN ('a_confirmer', 'verifie')),
  cree_le        TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX ix_lieu_type ON lieu (type);

CREATE TABLE avis_lieu (
  id        UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  lieu_id   UUID        NOT NULL REFERENCES lieu (id) ON DELETE CASCADE,
  compte_id UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  cree_le   TIMESTAMPTZ NOT NULL DEFAULT now(),
  -- One review per place and account.
  UNIQUE (lieu_id, compte_id)
);
CREATE INDEX ix_avis_lieu_lieu ON avis_lieu (lieu_id);
