-- The version of the terms an account last accepted, and when.
-- Existing accounts have accepted none: they are asked at their next visit.
-- retour: COMPATIBLE

ALTER TABLE compte
  ADD COLUMN conditions_version      TEXT,
  ADD COLUMN conditions_acceptees_le TIMESTAMPTZ,
  ADD CONSTRAINT ck_compte_conditions
    CHECK ((conditions_version IS NULL) = (conditions_acceptees_le IS NULL));

CREATE INDEX ix_compte_sans_conditions ON compte (cree_le) WHERE conditions_version IS NULL;
