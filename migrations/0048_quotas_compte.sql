-- What each account wrote within the bounds on its writes (places and zones a day, contact
-- proposals a day, measurement batches an hour, failed space codes a minute), one row a write,
-- counted here so that every server process sees one count. Rows older than their window are
-- removed as the same account and kind are counted again; they go with the account.
-- retour: COMPATIBLE

CREATE TABLE quota_compte (
  ticket   BIGSERIAL   PRIMARY KEY,
  compte_id UUID       NOT NULL REFERENCES compte (id) ON DELETE CASCADE,
  famille  TEXT        NOT NULL,
  note_le  TIMESTAMPTZ NOT NULL
);
CREATE INDEX ix_quota_compte ON quota_compte (compte_id, famille, note_le);
