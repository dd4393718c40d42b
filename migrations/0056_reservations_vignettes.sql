-- What the purge of expired reservations needs to leave no byte uncounted:
-- when a thumbnail's upload address was signed, so that a thumbnail never confirmed expires like a
-- working copy; whether a copy (or a thumbnail) had arrived at the key a new reservation names
-- again, so that its expiry confirms what the key holds instead of removing confirmed bytes; and
-- when a reservation last moved a lane to another key, so that the keys it left are removed again
-- once the addresses signed for them have expired.
-- Thumbnails reserved before this column existed get their last update time (or now): their
-- expiry window can only be counted too long, never cut short.
-- retour: COMPATIBLE

ALTER TABLE video
  ADD COLUMN vignette_reserve_le     TIMESTAMPTZ,
  ADD COLUMN objet_arrive_avant      BOOLEAN NOT NULL DEFAULT false,
  ADD COLUMN vignette_arrivee_avant  BOOLEAN NOT NULL DEFAULT false,
  ADD COLUMN cles_quittees_le        TIMESTAMPTZ;

UPDATE video
SET vignette_reserve_le = coalesce(maj_le, now())
WHERE vignette_cle IS NOT NULL
  AND vignette_depose_le IS NULL;

CREATE INDEX ix_video_cles_quittees ON video (cles_quittees_le) WHERE cles_quittees_le IS NOT NULL;
