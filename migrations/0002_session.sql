-- Signed-in sessions, keyed by the SHA-256 digest of the cookie token: the token itself is never
-- stored, so a copy of the table opens no session.
-- retour: COMPATIBLE

CREATE TABLE session (
  jeton_hash TEXT        PRIMARY KEY,
  compte_id  UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  cree_le    TIMESTAMPTZ NOT NULL DEFAULT now(),
  expire_le  TIMESTAMPTZ NOT NULL,
  dernier_vu TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX ix_session_compte ON session (compte_id);
CREATE INDEX ix_session_expire ON session (expire_le);
