-- The notebook catalogue: the device-side reference, dance and capture dates of a video; the
-- account's teachers, personal places and events; the qualification sheet of a video with its
-- teachers; playback settings by scope; and the profile's confirmation-before-deletion choice.
--
-- Every catalogue table repeats the owner's `compte_id` and points at its targets through
-- (compte_id, id) pairs: the database itself refuses a sheet, a teacher link or a setting that
-- names another account's video, teacher, place or event.
-- retour: COMPATIBLE

ALTER TABLE video
  ADD COLUMN ref_locale         TEXT,
  ADD COLUMN danse              TEXT,
  ADD COLUMN date_prise_deduite TIMESTAMPTZ,
  ADD COLUMN date_prise_source  TEXT,
  ADD COLUMN date_prise_saisie  TIMESTAMPTZ,
  -- The effective capture date is derived, never written: the entered date wins over the deduced one.
  ADD COLUMN date_prise         TIMESTAMPTZ GENERATED ALWAYS AS (coalesce(date_prise_saisie, date_prise_deduite)) STORED,
  ADD CONSTRAINT ck_video_date_prise_source
    CHECK (date_prise_source IS NULL OR date_prise_source IN ('metadonnees', 'fichier'));

CREATE UNIQUE INDEX ux_video_ref_locale ON video (compte_id, ref_locale) WHERE ref_locale IS NOT NULL;
-- The two gallery orders (by addition, by capture date with undated videos last), keyset-paged.
CREATE INDEX ix_video_ajout ON video (compte_id, cree_le DESC, id DESC);
CREATE INDEX ix_video_prise ON video (compte_id, (date_prise IS NULL), date_prise DESC, id DESC);
-- Target of the composite foreign keys below.
CREATE UNIQUE INDEX ux_video_compte_id ON video (compte_id, id);

CREATE TABLE prof (
  id        UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  compte_id UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  nom       TEXT        NOT NULL,
  cree_le   TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX ux_prof_compte_nom ON prof (compte_id, lower(nom));
CREATE UNIQUE INDEX ux_prof_compte_id ON prof (compte_id, id);

CREATE TABLE lieu_perso (
  id        UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  compte_id UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  alias     TEXT        NOT NULL,
  cree_le   TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX ux_lieu_perso_compte_alias ON lieu_perso (compte_id, lower(alias));
CREATE UNIQUE INDEX ux_lieu_perso_compte_id ON lieu_perso (compte_id, id);

CREATE TABLE evenement (
  id        UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  compte_id UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  nom       TEXT        NOT NULL,
  debut_le  DATE,
  fin_le    DATE,
  cree_le   TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX ux_evenement_compte_nom ON evenement (compte_id, lower(nom));
CREATE UNIQUE INDEX ux_evenement_compte_id ON evenement (compte_id, id);

-- At most one sheet per video. A place or an event carries no delete action: deleting one first
-- detaches it from the sheets, in the same transaction.
CREATE TABLE qualification_video (
  video_id      UUID        PRIMARY KEY,
  compte_id     UUID        NOT NULL,
  niveau        TEXT        CHECK (niveau IN ('debutant', 'intermediaire', 'avance')),
  lieu_perso_id UUID,
  evenement_id  UUID,
  espace_id     UUID        REFERENCES espace (id) ON DELETE SET NULL,
  etiquettes    TEXT[]      NOT NULL DEFAULT '{}',
  maj_le        TIMESTAMPTZ NOT NULL DEFAULT now(),
  FOREIGN KEY (compte_id, video_id) REFERENCES video (compte_id, id) ON DELETE CASCADE,
  FOREIGN KEY (compte_id, lieu_perso_id) REFERENCES lieu_perso (compte_id, id),
  FOREIGN KEY (compte_id, evenement_id) REFERENCES evenement (compte_id, id)
);
CREATE INDEX ix_qual_niveau ON qualification_video (compte_id, niveau);
CREATE INDEX ix_qual_lieu ON qualification_video (compte_id, lieu_perso_id);
CREATE INDEX ix_qual_evenement ON qualification_video (compte_id, evenement_id);
CREATE INDEX ix_qual_espace ON qualification_video (compte_id, espace_id);
CREATE INDEX ix_qual_etiquettes ON qualification_video USING GIN (etiquettes);

CREATE TABLE video_prof (
  compte_id UUID NOT NULL,
  video_id  UUID NOT NULL,
  prof_id   UUID NOT NULL,
  PRIMARY KEY (video_id, prof_id),
  FOREIGN KEY (compte_id, video_id) REFERENCES video (compte_id, id) ON DELETE CASCADE,
  FOREIGN KEY (compte_id, prof_id) REFERENCES prof (compte_id, id) ON DELETE CASCADE
);
CREATE INDEX ix_video_prof_prof ON video_prof (compte_id, prof_id);

-- At most one setting per scope target; the target column is set exactly for its scope.
CREATE TABLE reglage_explications (
  id        UUID         PRIMARY KEY DEFAULT gen_random_uuid(),
  compte_id UUID         NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  portee    TEXT         NOT NULL CHECK (portee IN ('global', 'prof', 'video')),
  prof_id   UUID,
  video_id  UUID,
  saut      TEXT         NOT NULL DEFAULT 'herite' CHECK (saut IN ('herite', 'garder', 'sauter')),
  vitesse   TEXT         NOT NULL DEFAULT 'herite' CHECK (vitesse IN ('herite', 'normale', 'acceleree')),
  -- One decimal kept: a written 2.25 is stored as 2.3.
  vitesse_x NUMERIC(3,1) CHECK (vitesse_x IS NULL OR vitesse_x BETWEEN 1.0 AND 4.0),
  maj_le    TIMESTAMPTZ  NOT NULL DEFAULT now(),
  CONSTRAINT ck_regl_expl_prof CHECK ((prof_id IS NOT NULL) = (portee = 'prof')),
  CONSTRAINT ck_regl_expl_video CHECK ((video_id IS NOT NULL) = (portee = 'video')),
  FOREIGN KEY (compte_id, prof_id) REFERENCES prof (compte_id, id) ON DELETE CASCADE,
  FOREIGN KEY (compte_id, video_id) REFERENCES video (compte_id, id) ON DELETE CASCADE
);
CREATE UNIQUE INDEX ux_regl_expl_global ON reglage_explications (compte_id) WHERE portee = 'global';
CREATE UNIQUE INDEX ux_regl_expl_prof ON reglage_explications (compte_id, prof_id) WHERE portee = 'prof';
CREATE UNIQUE INDEX ux_regl_expl_video ON reglage_explications (compte_id, video_id) WHERE portee = 'video';

ALTER TABLE profil ADD COLUMN confirmer_suppression_video BOOLEAN NOT NULL DEFAULT TRUE;
