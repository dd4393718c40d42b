-- Reports on shared videos, and the moderation state of a video.
-- Both are created only when absent. A report keeps no foreign key: it must survive the share, the
-- video and (with its reporter cleared) the reporting account. The moderation state has no CHECK:
-- the handlers admit only 'neutre', 'signalee' and 'restreinte'.
-- retour: COMPATIBLE

ALTER TABLE video ADD COLUMN IF NOT EXISTS moderation TEXT NOT NULL DEFAULT 'neutre';

CREATE TABLE IF NOT EXISTS signalement (
  id           UUID        PRIMARY KEY DEFAULT gen_random_uuid(),
  partage_id   UUID        NOT NULL,
  video_id     UUID        NOT NULL,
  signaleur_id UUID,
  motif        TEXT        NOT NULL,
  commentaire  TEXT,
  etat         TEXT        NOT NULL DEFAULT 'ouvert',
  cree_le      TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS ix_signalement_cree_le ON signalement (cree_le DESC);
