-- Who asked for an analysis: a person, or the catch-up worker. Only a person's requests count in
-- the daily and hourly quota, which the partial index serves. Existing traces were all asked by
-- people.
-- retour: COMPATIBLE

ALTER TABLE analyse_video
  ADD COLUMN origine TEXT NOT NULL DEFAULT 'personne',
  ADD CONSTRAINT analyse_video_origine_connue CHECK (origine IN ('personne', 'rattrapage'));

CREATE INDEX ix_analyse_quota ON analyse_video (compte_id, cree_le DESC) WHERE origine = 'personne';
