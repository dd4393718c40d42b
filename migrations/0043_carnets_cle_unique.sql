-- One personal place and one event per recall key and account, guarded by the database: two
-- creations of the same name arriving together then give one entry, the second insert failing
-- with a unique violation the repository reads as "name taken". Accounts that still hold two
-- entries with one key from before 0027 must merge them before this file can apply.
-- retour: COMPATIBLE

CREATE UNIQUE INDEX ux_lieu_perso_compte_cle ON lieu_perso (compte_id, nom_cle);
CREATE UNIQUE INDEX ux_evenement_compte_cle ON evenement (compte_id, nom_cle);
