-- A counted write may weigh more than one: a batch of measurements counts each measurement it holds
-- against the account's daily bound, in one row. Every row written before weighs one, as it did.
-- retour: COMPATIBLE

ALTER TABLE quota_compte ADD COLUMN poids INTEGER NOT NULL DEFAULT 1 CHECK (poids > 0);
