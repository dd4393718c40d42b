-- Practice announcements backed by one of the organiser's videos, and their proposed slots.
-- An announcement goes with its organiser's account and with its video, its slots with it.
-- The organiser then had to attest that the people filmed are informed (CHECK on
-- tiers_informes, dropped by 0041) and sought a single role (roles_recherches, replaced by
-- places per role in 0036).
-- retour: COMPATIBLE

CREATE TABLE annonce (
  id                   UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  organisateur_id      UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  video_id             UUID        NOT NULL REFERENCES video (id) ON DELETE CASCADE,
  declaration_contexte TEXT        NOT NULL,
  tiers_informes       BOOLEAN     NOT NULL CONSTRAINT annonce_tiers_informes_check CHECK (tiers_informes),
  danse                TEXT        NOT NULL,
  niveau_vise          TEXT,
  ambiance             TEXT        NOT NULL CHECK (ambiance IN ('on_bosse_serieusement', 'on_decouvre_ensemble')),
  roles_recherches     TEXT        NOT NULL DEFAULT 'indifferent'
                       CHECK (roles_recherches IN ('leader', 'follower', 'indifferent')),
  zone_quartier        TEXT        NOT NULL,
  statut               TEXT        NOT NULL DEFAULT 'active' CHECK (statut IN ('active', 'annulee')),
  publiee_le           TIMESTAMPTZ NOT NULL DEFAULT now(),
  expire_le            TIMESTAMPTZ NOT NULL,
  annulee_le           TIMESTAMPTZ
);
CREATE INDEX ix_annonce_organisateur ON annonce (organisateur_id);
CREATE INDEX ix_annonce_tableau ON annonce (publiee_le DESC) WHERE statut = 'active';

CREATE TABLE creneau_annonce (
  id         UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  annonce_id UUID        NOT NULL REFERENCES annonce (id) ON DELETE CASCADE,
  debut      TIMESTAMPTZ NOT NULL,
  duree_min  INT,
  rang       INT         NOT NULL,
  UNIQUE (annonce_id, rang)
);
CREATE INDEX ix_creneau_annonce ON creneau_annonce (annonce_id);
