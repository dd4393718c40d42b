-- Full-access grants, keyed by e-mail address rather than by account: a grant may exist before
-- its account and survives the account's erasure. It lifts the free-tier storage limits.
-- The founder's grant is seeded here; the in-memory store starts with the same address and motive.
-- retour: COMPATIBLE

CREATE TABLE acces_complet (
  id         UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  email      CITEXT      NOT NULL UNIQUE,
  motif      TEXT        NOT NULL DEFAULT '',
  accorde_le TIMESTAMPTZ NOT NULL DEFAULT now()
);

INSERT INTO acces_complet (email, motif)
VALUES ('fondateur@velkor.example', 'fondateur — amorçage (arbitrage A-5 du 2026-08-06)');
