-- Presences declared at a place: a slot of at most a day (the bound is the handler's, so is the
-- rule that only public places take presences). Personal: they go with the account.
-- retour: COMPATIBLE

CREATE TABLE presence_lieu (
  id        UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  lieu_id   UUID        NOT NULL REFERENCES lieu (id) ON DELETE CASCADE,
  compte_id UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  debut     TIMESTAMPTZ NOT NULL,
  fin       TIMESTAMPTZ NOT NULL,
  cree_le   TIMESTAMPTZ NOT NULL DEFAULT now(),
  CHECK (fin > debut)
);
-- The upcoming presences of a place.
CREATE INDEX ix_presence_lieu_avenir ON presence_lieu (lieu_id, fin);
CREATE INDEX ix_presence_compte ON presence_lieu (compte_id);
