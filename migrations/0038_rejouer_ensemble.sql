-- A community training session may replay an earlier one. Removing the original leaves its replays
-- without the reference; the index finds them without a full scan.
-- retour: COMPATIBLE

ALTER TABLE session_entrainement
  ADD COLUMN rejouee_de UUID REFERENCES session_entrainement (id) ON DELETE SET NULL;
CREATE INDEX ix_session_entrainement_rejouee_de ON session_entrainement (rejouee_de);
