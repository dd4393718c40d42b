-- An account's cards are listed by creation time, then id: an index in that order gives a long
-- list's start the account's cards already sorted, read from the index alone, rather than every
-- card fetched and sorted. It serves whatever the index on the account alone served.
-- retour: COMPATIBLE

CREATE INDEX ix_carte_compte_ordre ON carte (compte_id, cree_le, id);
DROP INDEX ix_carte_compte;
