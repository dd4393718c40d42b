-- The one export per account at a time, as a lease rather than a lock of a transaction: the export
-- no longer holds a connection while its reader downloads it. A row is taken when the export
-- starts (or taken over once past its expiry), its expiry pushed back as the document's pieces are
-- read, and removed when the export ends; a process that died leaves a row that expires by itself.
-- The token tells one export's lease from the next one's.
-- retour: COMPATIBLE

CREATE TABLE export_en_cours (
  compte_id UUID        PRIMARY KEY REFERENCES compte (id) ON DELETE CASCADE,
  jeton     UUID        NOT NULL,
  expire_le TIMESTAMPTZ NOT NULL
);
