-- Circles: an announcement may be scoped to a space (the public board when NULL), and a space's
-- animator may issue personal invitations to it.
-- The invitation's token is the secret of its link, unique over the whole table. An invitation
-- survives the account that used it, with `utilisee_par` cleared.
-- retour: COMPATIBLE

ALTER TABLE annonce ADD COLUMN espace_id UUID REFERENCES espace (id) ON DELETE CASCADE;
CREATE INDEX annonce_espace_idx ON annonce (espace_id) WHERE espace_id IS NOT NULL;

CREATE TABLE invitation_espace (
  id           UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  espace_id    UUID        NOT NULL REFERENCES espace (id) ON DELETE CASCADE,
  jeton        TEXT        NOT NULL UNIQUE,
  nom          TEXT        NOT NULL DEFAULT '',
  prenom       TEXT        NOT NULL DEFAULT '',
  email        TEXT        NOT NULL DEFAULT '',
  etat         TEXT        NOT NULL DEFAULT 'emise' CHECK (etat IN ('emise', 'utilisee', 'revoquee')),
  emise_le     TIMESTAMPTZ NOT NULL DEFAULT now(),
  expire_le    TIMESTAMPTZ NOT NULL,
  utilisee_par UUID        REFERENCES compte (id) ON DELETE SET NULL,
  utilisee_le  TIMESTAMPTZ
);
CREATE INDEX invitation_espace_espace_idx ON invitation_espace (espace_id);
