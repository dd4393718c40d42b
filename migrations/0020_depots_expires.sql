-- When the upload address of a working copy was signed, so that reservations whose bytes never
-- arrived can expire and be purged.
-- Rows reserved before this column existed get their last update time (or now): their expiry
-- window can only be counted too long, never cut short.
-- retour: COMPATIBLE

ALTER TABLE video ADD COLUMN objet_reserve_le TIMESTAMPTZ;

UPDATE video
SET objet_reserve_le = coalesce(maj_le, now())
WHERE objet_cle IS NOT NULL
  AND objet_depose_le IS NULL
  AND objet_reserve_le IS NULL;
