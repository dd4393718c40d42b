-- Applications to announcements, the community training sessions opened from them, and the
-- participations in those sessions.
-- A session is a common good of its participants: it survives its announcement, its organiser's
-- account and its place, each reference becoming NULL. Applications and participations are
-- personal and go with their account; applications also go with their announcement.
-- retour: COMPATIBLE

CREATE TABLE candidature (
  id              UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  annonce_id      UUID        NOT NULL REFERENCES annonce (id) ON DELETE CASCADE,
  candidat_id     UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  message         TEXT        NOT NULL,
  statut          TEXT        NOT NULL DEFAULT 'envoyee'
                  CHECK (statut IN ('envoyee', 'acceptee', 'refusee_douce', 'expiree', 'retiree')),
  formule_reponse TEXT        CHECK (formule_reponse IN ('session_complete', 'niveau_plus_homogene', 'creneau_ne_convient_plus')),
  envoyee_le      TIMESTAMPTZ NOT NULL DEFAULT now(),
  echeance_sla    TIMESTAMPTZ NOT NULL,
  repondue_le     TIMESTAMPTZ,
  UNIQUE (annonce_id, candidat_id)
);
CREATE INDEX ix_candidature_candidat ON candidature (candidat_id);

-- One session per announcement, while any number of sessions have none.
CREATE TABLE session_entrainement (
  id              UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  annonce_id      UUID        UNIQUE REFERENCES annonce (id) ON DELETE SET NULL,
  organisateur_id UUID        REFERENCES compte (id) ON DELETE SET NULL,
  lieu_id         UUID        REFERENCES lieu (id) ON DELETE SET NULL,
  creneau         TIMESTAMPTZ NOT NULL,
  duree_min       INT,
  statut          TEXT        NOT NULL DEFAULT 'en_composition'
                  CHECK (statut IN ('en_composition', 'confirmee', 'annulee')),
  cree_le         TIMESTAMPTZ NOT NULL DEFAULT now(),
  annulee_le      TIMESTAMPTZ
);
CREATE INDEX ix_session_entrainement_organisateur ON session_entrainement (organisateur_id);

CREATE TABLE participation (
  id           UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  session_id   UUID        NOT NULL REFERENCES session_entrainement (id) ON DELETE CASCADE,
  compte_id    UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  statut       TEXT        NOT NULL DEFAULT 'pressentie' CHECK (statut IN ('pressentie', 'confirmee', 'desistee')),
  confirmee_le TIMESTAMPTZ,
  UNIQUE (session_id, compte_id)
);
CREATE INDEX ix_participation_compte ON participation (compte_id);
