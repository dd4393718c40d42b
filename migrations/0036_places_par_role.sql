-- Places per role on an announcement instead of a single sought role, and the role a candidate
-- proposes. Each existing announcement's role becomes one place of that role.
-- retour: DESTRUCTIF
-- `annonce.roles_recherches` is dropped: an older executable that writes or reads it fails on
-- every announcement.

ALTER TABLE annonce
  ADD COLUMN places_leader      INT NOT NULL DEFAULT 0 CHECK (places_leader >= 0),
  ADD COLUMN places_follower    INT NOT NULL DEFAULT 0 CHECK (places_follower >= 0),
  ADD COLUMN places_indifferent INT NOT NULL DEFAULT 0 CHECK (places_indifferent >= 0);

UPDATE annonce
SET places_leader      = CASE WHEN roles_recherches = 'leader' THEN 1 ELSE 0 END,
    places_follower    = CASE WHEN roles_recherches = 'follower' THEN 1 ELSE 0 END,
    places_indifferent = CASE WHEN roles_recherches = 'indifferent' THEN 1 ELSE 0 END;

ALTER TABLE annonce DROP COLUMN roles_recherches;

ALTER TABLE candidature
  ADD COLUMN role_propose TEXT CHECK (role_propose IN ('leader', 'follower', 'les_deux'));
