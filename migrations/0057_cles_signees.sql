-- What deleting a video and erasing an account must reach in the object store, without asking it
-- about keys that never held a byte. Every key a video's working copy or thumbnail has named, for
-- the video's whole life: each is named before an upload address is signed for it, so no other key
-- of the video can hold bytes. A trigger keeps the list whichever statement, or executable, writes
-- a key. Rows recorded before this column existed keep NULL: what their lanes held is not known,
-- and emptying them lists their prefix in the store instead.
-- And the orphan journal's entries that stand for every key under a prefix (the store could not
-- list it, or there was none), which the purge lists again.
-- retour: COMPATIBLE

ALTER TABLE video ADD COLUMN cles_signees TEXT[];
ALTER TABLE video ALTER COLUMN cles_signees SET DEFAULT '{}';

CREATE FUNCTION velkor_cles_signees() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF NEW.cles_signees IS NOT NULL THEN
    IF NEW.objet_cle IS NOT NULL AND NOT NEW.objet_cle = ANY (NEW.cles_signees) THEN
      NEW.cles_signees := array_append(NEW.cles_signees, NEW.objet_cle);
    END IF;
    IF NEW.vignette_cle IS NOT NULL AND NOT NEW.vignette_cle = ANY (NEW.cles_signees) THEN
      NEW.cles_signees := array_append(NEW.cles_signees, NEW.vignette_cle);
    END IF;
  END IF;
  RETURN NEW;
END
$$;

CREATE TRIGGER video_cles_signees BEFORE INSERT OR UPDATE OF objet_cle, vignette_cle ON video
  FOR EACH ROW EXECUTE FUNCTION velkor_cles_signees();

ALTER TABLE objet_orphelin ADD COLUMN prefixe BOOLEAN NOT NULL DEFAULT false;
