-- Pending e-mail verifications: at most one per account, found by the digest of the link's token
-- (the token itself is never stored).
-- retour: COMPATIBLE

CREATE TABLE verification_email (
  id        UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  compte_id UUID        NOT NULL UNIQUE REFERENCES compte (id) ON DELETE CASCADE,
  jeton     TEXT        NOT NULL UNIQUE,
  email     TEXT        NOT NULL,
  emise_le  TIMESTAMPTZ NOT NULL DEFAULT now(),
  expire_le TIMESTAMPTZ NOT NULL
);
