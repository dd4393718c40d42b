-- Ticketing: an account's links to HelloAsso organisations, the mappings from a (form, tariff) to
-- the spaces a ticket opens, and the orders as last re-read, with the invitations they yielded.
-- The tokens are written encrypted by the store. Of a payer, only the name and e-mail are kept.
-- Deleting a viewed order leaves its invitations to their own life (SET NULL).
-- retour: COMPATIBLE

CREATE TABLE liaison_helloasso (
  id                UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  compte_id         UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  organization_slug TEXT        NOT NULL,
  jeton_acces       TEXT        NOT NULL DEFAULT '',
  jeton_rafraichi   TEXT        NOT NULL DEFAULT '',
  expire_le         TIMESTAMPTZ,
  liee_le           TIMESTAMPTZ NOT NULL DEFAULT now(),
  UNIQUE (compte_id, organization_slug)
);

CREATE TABLE projection_billetterie (
  id         UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  liaison_id UUID NOT NULL REFERENCES liaison_helloasso (id) ON DELETE CASCADE,
  form_slug  TEXT NOT NULL,
  tarif      TEXT NOT NULL,
  espace_id  UUID NOT NULL REFERENCES espace (id) ON DELETE CASCADE,
  UNIQUE (liaison_id, form_slug, tarif, espace_id)
);

-- The HelloAsso order identifier stays exact decimal text; it makes handling an order idempotent.
CREATE TABLE commande_vue (
  id           UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  liaison_id   UUID        NOT NULL REFERENCES liaison_helloasso (id) ON DELETE CASCADE,
  order_id     TEXT        NOT NULL,
  payeur_nom   TEXT        NOT NULL DEFAULT '',
  payeur_email TEXT        NOT NULL DEFAULT '',
  etat         TEXT        NOT NULL CHECK (etat IN ('payee', 'remboursee')),
  relue_le     TIMESTAMPTZ NOT NULL DEFAULT now(),
  UNIQUE (liaison_id, order_id)
);

ALTER TABLE invitation_espace ADD COLUMN commande_vue_id UUID REFERENCES commande_vue (id) ON DELETE SET NULL;
