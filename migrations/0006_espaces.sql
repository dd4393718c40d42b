-- Spaces (courses and workshops) and their memberships.
-- Here the animator's account still takes its spaces with it; 0016_rgpd_commun detaches them
-- instead, so that the other members keep their space.
-- retour: COMPATIBLE

CREATE TABLE espace (
  id              UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  animateur_id    UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  type            TEXT        NOT NULL CHECK (type IN ('cours', 'stage')),
  nom             TEXT        NOT NULL,
  danse           TEXT,
  niveau          TEXT,
  saison          TEXT,
  statut          TEXT        NOT NULL DEFAULT 'actif' CHECK (statut IN ('actif', 'archive')),
  -- Unique among all spaces, archived ones included: the code alone finds the space to join.
  code_invitation TEXT        NOT NULL UNIQUE,
  cree_le         TIMESTAMPTZ NOT NULL DEFAULT now(),
  archive_le      TIMESTAMPTZ
);
CREATE INDEX ix_espace_animateur ON espace (animateur_id);

-- One row per (space, account) for ever: leaving, exclusion and rejoining change it.
CREATE TABLE adhesion (
  id         UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  espace_id  UUID        NOT NULL REFERENCES espace (id) ON DELETE CASCADE,
  compte_id  UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  role       TEXT        NOT NULL DEFAULT 'membre' CHECK (role IN ('animateur', 'assistant', 'membre')),
  statut     TEXT        NOT NULL DEFAULT 'actif' CHECK (statut IN ('actif', 'parti', 'exclu')),
  rejoint_le TIMESTAMPTZ NOT NULL DEFAULT now(),
  fin_le     TIMESTAMPTZ,
  UNIQUE (espace_id, compte_id)
);
CREATE INDEX ix_adhesion_compte ON adhesion (compte_id) WHERE statut = 'actif';
CREATE INDEX ix_adhesion_espace ON adhesion (espace_id) WHERE statut = 'actif';
