-- Sessions the account can see and close one by one: a public identifier (the token digest never
-- leaves the server) and a device label. Existing sessions get an identifier too.
-- retour: COMPATIBLE

ALTER TABLE session
  ADD COLUMN id       UUID NOT NULL DEFAULT gen_random_uuid(),
  ADD COLUMN appareil TEXT;

CREATE UNIQUE INDEX ux_session_id ON session (id);
