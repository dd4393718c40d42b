-- Device measurements sent by real devices during acceptance, purged after 30 days. The table,
-- its sequence and both indexes are created only when absent. The measurements go with their
-- account.
-- retour: COMPATIBLE

CREATE TABLE IF NOT EXISTS mesures (
  id         BIGSERIAL   PRIMARY KEY,
  compte_id  UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  nom        TEXT        NOT NULL CHECK (nom <> '' AND char_length(nom) <= 64),
  mesuree_le TIMESTAMPTZ NOT NULL,
  recue_le   TIMESTAMPTZ NOT NULL,
  seance     TEXT        NOT NULL DEFAULT '',
  faits      JSONB       NOT NULL DEFAULT '{}'::jsonb
);
-- The purge.
CREATE INDEX IF NOT EXISTS mesures_recue_le_idx ON mesures (recue_le);
CREATE INDEX IF NOT EXISTS mesures_compte_mesuree_idx ON mesures (compte_id, mesuree_le DESC);
COMMENT ON TABLE mesures IS
  'Journal de recette des appareils réels : mesures envoyées par les appareils, conservées 30 jours, sans contenu des vidéos.';
