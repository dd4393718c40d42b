-- A viewed order belongs to the account and the organisation its link joined, not to the link row:
-- after an unlink, a new link of the same organisation by the same account finds the orders already
-- handled, issues nothing for them again, and a later refund still reaches every invitation they
-- issued. The link column names the pair's current link, or is null while there is none.
-- retour: COMPATIBLE

ALTER TABLE commande_vue
  ADD COLUMN compte_id         UUID REFERENCES compte (id) ON DELETE CASCADE,
  ADD COLUMN organization_slug TEXT;

UPDATE commande_vue v
SET compte_id = l.compte_id, organization_slug = l.organization_slug
FROM liaison_helloasso l
WHERE l.id = v.liaison_id;

ALTER TABLE commande_vue
  ALTER COLUMN compte_id SET NOT NULL,
  ALTER COLUMN organization_slug SET NOT NULL,
  ALTER COLUMN liaison_id DROP NOT NULL,
  DROP CONSTRAINT commande_vue_liaison_id_fkey,
  ADD CONSTRAINT commande_vue_liaison_id_fkey
    FOREIGN KEY (liaison_id) REFERENCES liaison_helloasso (id) ON DELETE SET NULL,
  ADD CONSTRAINT commande_vue_compte_organisation_order_key UNIQUE (compte_id, organization_slug, order_id);

-- An older executable inserts a viewed order with its link alone: the pair is taken from the link.
CREATE FUNCTION velkor_commande_vue_du_compte() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF NEW.compte_id IS NULL OR NEW.organization_slug IS NULL THEN
    SELECT l.compte_id, l.organization_slug INTO NEW.compte_id, NEW.organization_slug
    FROM liaison_helloasso l WHERE l.id = NEW.liaison_id;
  END IF;
  RETURN NEW;
END
$$;

CREATE TRIGGER commande_vue_du_compte BEFORE INSERT ON commande_vue
  FOR EACH ROW EXECUTE FUNCTION velkor_commande_vue_du_compte();
