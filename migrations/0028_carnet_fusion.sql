-- Tombstones of notebook merges: an absorbed teacher, place or event identifier keeps resolving
-- to the entry that survived it. Neither identifier has a foreign key: the absorbed entry no
-- longer exists, and the survivor may itself be absorbed or deleted later.
-- retour: COMPATIBLE

CREATE TABLE carnet_fusion (
  id           UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  compte_id    UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  domaine      TEXT        NOT NULL CHECK (domaine IN ('prof', 'lieu_perso', 'evenement')),
  absorbe_id   UUID        NOT NULL,
  survivant_id UUID        NOT NULL,
  le           TIMESTAMPTZ NOT NULL DEFAULT now(),
  -- An identifier is absorbed at most once.
  UNIQUE (compte_id, domaine, absorbe_id)
);
-- Re-pointing older tombstones when their survivor is absorbed in turn.
CREATE INDEX ix_carnet_fusion_survivant ON carnet_fusion (compte_id, domaine, survivant_id);
