-- Traces of the analysis jobs asked of the job service, keyed by the service's own job identifier.
-- The table is not called `analyse`, a reserved word of PostgreSQL.
-- retour: COMPATIBLE

CREATE TABLE analyse_video (
  id        TEXT        PRIMARY KEY,
  compte_id UUID        NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  video_id  UUID        NOT NULL REFERENCES video (id) ON DELETE CASCADE,
  lanes     TEXT[]      NOT NULL,
  cree_le   TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX ix_analyse_video ON analyse_video (video_id, cree_le DESC);
