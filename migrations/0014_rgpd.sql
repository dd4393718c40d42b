-- The orphan-object journal: object keys whose removal from the store failed.
-- No account column on purpose: a row outlives the account whose object it names and carries no
-- personal data beyond the object path.
-- retour: COMPATIBLE

CREATE TABLE objet_orphelin (
  cle     TEXT        PRIMARY KEY,
  motif   TEXT        NOT NULL,
  cree_le TIMESTAMPTZ NOT NULL DEFAULT now()
);
