-- Accounts and the identities that sign them in.
-- citext gives the case-insensitive e-mail columns; pgcrypto is the historical home of
-- gen_random_uuid(), the default key of most tables. Both are created when missing, which needs
-- the right to create extensions; PostGIS is not created here (see 0040_postgis).
-- `verification` and `demande_rgpd` are kept for the schema's history: no operation reads or writes
-- them, they only go with their account.
-- retour: COMPATIBLE

CREATE EXTENSION IF NOT EXISTS citext WITH SCHEMA public;
CREATE EXTENSION IF NOT EXISTS pgcrypto WITH SCHEMA public;

CREATE TABLE compte (
  id                UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  prenom            TEXT        NOT NULL,
  initiale_publique TEXT        NOT NULL,
  email_principal   CITEXT      NOT NULL UNIQUE,
  email_verifie     BOOLEAN     NOT NULL DEFAULT FALSE,
  telephone         TEXT,
  telephone_verifie BOOLEAN     NOT NULL DEFAULT FALSE,
  attestation_18    BOOLEAN     NOT NULL DEFAULT FALSE,
  secret_local      TEXT,
  statut            TEXT        NOT NULL DEFAULT 'cree'
                    CHECK (statut IN ('cree', 'verifie', 'suspendu', 'supprime')),
  cree_le           TIMESTAMPTZ NOT NULL DEFAULT now(),
  maj_le            TIMESTAMPTZ NOT NULL DEFAULT now()
);

-- A verified phone belongs to one living account at most; a deleted account frees it.
CREATE UNIQUE INDEX ux_compte_tel_actif ON compte (telephone)
  WHERE telephone_verifie AND statut <> 'supprime';

CREATE TABLE identite_idp (
  id                  UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  compte_id           UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  fournisseur         TEXT        NOT NULL
                      CHECK (fournisseur IN ('google', 'microsoft', 'facebook', 'instagram', 'email')),
  identifiant_externe TEXT        NOT NULL,
  email_transmis      CITEXT,
  lie_le              TIMESTAMPTZ NOT NULL DEFAULT now(),
  -- One outside identity points to one account.
  UNIQUE (fournisseur, identifiant_externe)
);
CREATE INDEX ix_identite_idp_compte ON identite_idp (compte_id);

-- Personal data: both go with the account.
CREATE TABLE verification (
  id        UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  compte_id UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  cree_le   TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX ix_verification_compte ON verification (compte_id);

CREATE TABLE demande_rgpd (
  id        UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  compte_id UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  cree_le   TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX ix_demande_rgpd_compte ON demande_rgpd (compte_id);
