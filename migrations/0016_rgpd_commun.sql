-- The rule of account erasure: what is personal goes with the account (videos, markers, cards,
-- sessions, playlists, profile, contacts, shares, the account's own memberships and reviews), while
-- what the account contributed to a common good survives detached from it (public places and
-- zones, spaces and the memberships of their other members, organised community training
-- sessions, reports, glossary versions, set-aside dances).
--
-- So the depositor of a place and the animator of a space become nullable, with ON DELETE SET NULL.
-- Every foreign key on those columns is dropped whatever its name, then the named one is added:
-- the file gives the same result on a database in either state, and can run twice.
-- The index on the publisher of a glossary version serves the rewrite of that e-mail at erasure.
-- retour: COMPATIBLE

DO $$
DECLARE
  c record;
BEGIN
  FOR c IN
    SELECT k.conrelid::regclass AS tab, k.conname
    FROM pg_constraint k
    JOIN pg_attribute a ON a.attrelid = k.conrelid AND a.attnum = ANY (k.conkey)
    WHERE k.contype = 'f'
      AND ((k.conrelid = 'lieu'::regclass AND a.attname = 'createur_id')
        OR (k.conrelid = 'espace'::regclass AND a.attname = 'animateur_id'))
  LOOP
    EXECUTE format('ALTER TABLE %s DROP CONSTRAINT %I', c.tab, c.conname);
  END LOOP;
END $$;

ALTER TABLE lieu
  ALTER COLUMN createur_id DROP NOT NULL,
  ADD CONSTRAINT fk_lieu_createur FOREIGN KEY (createur_id) REFERENCES compte (id) ON DELETE SET NULL;

ALTER TABLE espace
  ALTER COLUMN animateur_id DROP NOT NULL,
  ADD CONSTRAINT fk_espace_animateur FOREIGN KEY (animateur_id) REFERENCES compte (id) ON DELETE SET NULL;

CREATE INDEX IF NOT EXISTS ix_glossaire_version_publie_par ON glossaire_version (publie_par);
