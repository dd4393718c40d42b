-- Keys every server process of a deployment shares, drawn once by the first process that needs one:
-- the key that signs the sign-in flows' cookies, so that a flow started on one server completes on
-- another behind the same load balancer. Stored as hexadecimal text.
-- retour: COMPATIBLE

CREATE TABLE cle_serveur (
  nom      TEXT        PRIMARY KEY,
  valeur   TEXT        NOT NULL,
  creee_le TIMESTAMPTZ NOT NULL DEFAULT now()
);
