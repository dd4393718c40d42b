-- The dancer profile: one row per account that has one, with its training zones, dances and
-- equipment. All of it is personal and goes with the account.
-- retour: COMPATIBLE

CREATE TABLE profil (
  compte_id            UUID        PRIMARY KEY REFERENCES compte (id) ON DELETE CASCADE,
  presentation         TEXT,
  genre                TEXT,
  taille_cm            SMALLINT,
  visibilite_regionale BOOLEAN     NOT NULL DEFAULT FALSE,
  maj_le               TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE TABLE profil_zone (
  id        UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  compte_id UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  libelle   TEXT        NOT NULL,
  quartier  TEXT        NOT NULL,
  cree_le   TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX ix_profil_zone_compte ON profil_zone (compte_id);

CREATE TABLE profil_danse (
  id         UUID     PRIMARY KEY DEFAULT gen_random_uuid(),
  compte_id  UUID     NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  danse      TEXT     NOT NULL,
  niveau     TEXT     NOT NULL CHECK (niveau IN ('debutant', 'intermediaire', 'avance')),
  annees     SMALLINT NOT NULL DEFAULT 0,
  role_danse TEXT     CHECK (role_danse IN ('leader', 'follower', 'les_deux')),
  musicalite SMALLINT CHECK (musicalite BETWEEN 1 AND 4),
  ecoles     TEXT,
  UNIQUE (compte_id, danse)
);
CREATE INDEX ix_profil_danse_compte ON profil_danse (compte_id);

CREATE TABLE profil_materiel (
  compte_id UUID NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  materiel  TEXT NOT NULL,
  PRIMARY KEY (compte_id, materiel)
);
