-- The organiser no longer has to attest that the people filmed are informed: the check that forced
-- it is dropped and the column defaults to false. The column stays as history.
-- retour: COMPATIBLE

ALTER TABLE annonce DROP CONSTRAINT IF EXISTS annonce_tiers_informes_check;
ALTER TABLE annonce ALTER COLUMN tiers_informes SET DEFAULT false;
COMMENT ON COLUMN annonce.tiers_informes IS
  'Historique : vrai sur les annonces publiées quand l''attestation était exigée, faux depuis.';
