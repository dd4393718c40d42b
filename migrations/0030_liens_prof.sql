-- Private links of a teacher to the teacher's pages, on a closed list of platforms.
-- The (compte_id, prof_id) pair points at the teacher of the same account: a link can never name
-- another account's teacher, and it goes with its teacher.
-- retour: COMPATIBLE

CREATE TABLE prof_lien (
  id         UUID PRIMARY KEY DEFAULT gen_random_uuid(),
  compte_id  UUID NOT NULL,
  prof_id    UUID NOT NULL,
  plateforme TEXT NOT NULL CHECK (plateforme IN ('instagram', 'youtube', 'tiktok', 'facebook', 'site')),
  url        TEXT NOT NULL,
  rang       INT  NOT NULL,
  FOREIGN KEY (compte_id, prof_id) REFERENCES prof (compte_id, id) ON DELETE CASCADE,
  UNIQUE (prof_id, plateforme, url)
);
CREATE INDEX ix_prof_lien_compte ON prof_lien (compte_id, prof_id);
