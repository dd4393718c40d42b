-- One teacher per recall key and account, guarded by the database as places and events are: two
-- creations of the same name arriving together then give one teacher, the second insert failing
-- with a unique violation the repository reads as "name taken". Accounts that still hold two
-- teachers with one key from before 0027 must merge them before this file can apply.
-- retour: COMPATIBLE

CREATE UNIQUE INDEX ux_prof_compte_cle ON prof (compte_id, nom_cle);
