-- The verification mails sent in the last hour, counted per account and per address so that every
-- server process sees one count. No reference to the account: the count of an address outlives an
-- erased account. Rows older than an hour are removed as new ones are counted.
-- retour: COMPATIBLE

CREATE TABLE envoi_verification_email (
  compte_id uuid NOT NULL,
  email text NOT NULL,
  envoye_le timestamptz NOT NULL
);
CREATE INDEX ix_envoi_verification_email_compte ON envoi_verification_email (compte_id, envoye_le);
CREATE INDEX ix_envoi_verification_email_email ON envoi_verification_email (email, envoye_le);
