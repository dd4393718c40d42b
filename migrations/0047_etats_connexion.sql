-- The states of sign-in flows whose callback already came, by the SHA-256 digest of the state,
-- kept until the flow's cookie could no longer be presented. Shared by every server process, so
-- a callback replayed to another process behind the same load balancer is refused there too.
-- retour: COMPATIBLE

CREATE TABLE etat_connexion_consomme (
  empreinte TEXT        PRIMARY KEY,
  expire_le TIMESTAMPTZ NOT NULL
);
CREATE INDEX ix_etat_connexion_consomme_expire ON etat_connexion_consomme (expire_le);
