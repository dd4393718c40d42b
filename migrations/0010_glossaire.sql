-- The glossary: the working list of terms and its numbered publications, each with a frozen
-- snapshot of the terms. Nothing here names an account: a publication records its publisher's
-- e-mail as text, rewritten to a pseudonym when that account is erased.
-- retour: COMPATIBLE

CREATE TABLE terme_glossaire (
  id      UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  terme   TEXT        NOT NULL,
  danse   TEXT        NOT NULL DEFAULT '',
  actif   BOOLEAN     NOT NULL DEFAULT TRUE,
  cree_le TIMESTAMPTZ NOT NULL DEFAULT now()
);
-- Two spellings that differ only by case are one term.
CREATE UNIQUE INDEX ux_terme_glossaire_terme ON terme_glossaire (lower(terme));

CREATE TABLE glossaire_version (
  numero     INTEGER     PRIMARY KEY,
  publie_le  TIMESTAMPTZ NOT NULL DEFAULT now(),
  publie_par TEXT        NOT NULL,
  nb_termes  INTEGER     NOT NULL
);

CREATE TABLE glossaire_version_terme (
  version_numero INTEGER NOT NULL REFERENCES glossaire_version (numero) ON DELETE CASCADE,
  terme          TEXT    NOT NULL,
  danse          TEXT    NOT NULL DEFAULT '',
  PRIMARY KEY (version_numero, terme)
);
