-- The free text each account stores, counted as it is written: 32 MiB in UTF-8 bytes at most over
-- every text a route bounds, so that no product of the lists' bounds makes an export of gigabytes.
-- One row per account holds its count, kept by triggers on the tables that hold those texts: each
-- statement adds what it wrote and takes off what it replaced or deleted, in its own transaction,
-- and a statement that takes an account past the bound fails with SQLSTATE VK507, which the server
-- answers 507 "32 Mio de texte par compte au plus": nothing of its transaction stays. A statement
-- that only gives bytes back never fails. The row goes with the account: the statements its erasure
-- cascades to leave it alone (an update of it then would no longer find its account).
-- The fields counted are listed below, table by table (texte_champs); the counts of the accounts
-- already there are computed here.
-- retour: COMPATIBLE

CREATE TABLE texte_compte (
  compte_id UUID   PRIMARY KEY REFERENCES compte (id) ON DELETE CASCADE,
  octets    BIGINT NOT NULL DEFAULT 0
);

-- One row per table: the account a row's text belongs to (over the row `t`), and its bytes.
-- Rows whose account is gone or empty (a place detached from an erased account) count for no one.
CREATE TEMPORARY TABLE texte_champs (nom TEXT, compte TEXT, octets TEXT) ON COMMIT DROP;
INSERT INTO texte_champs VALUES
  ('compte', 't.id', 'octet_length(t.prenom) + octet_length(t.email_principal::text)'),
  ('profil', 't.compte_id', 'octet_length(coalesce(t.presentation, '''')) + octet_length(coalesce(t.genre, ''''))'),
  ('profil_zone', 't.compte_id', 'octet_length(t.libelle) + octet_length(t.quartier)'),
  ('profil_danse', 't.compte_id', 'octet_length(t.danse) + octet_length(coalesce(t.ecoles, ''''))'),
  ('profil_materiel', 't.compte_id', 'octet_length(t.materiel)'),
  ('video', 't.compte_id',
   'octet_length(t.titre) + octet_length(coalesce(t.reference_externe, '''')) '
   '+ octet_length(coalesce(t.ref_locale, '''')) + octet_length(coalesce(t.danse, ''''))'),
  ('marqueur', '(SELECT v.compte_id FROM video v WHERE v.id = t.video_id)',
   'octet_length(coalesce(t.label, '''')) + octet_length(coalesce(t.genre, ''''))'),
  ('qualification_video', 't.compte_id', 'coalesce((SELECT sum(octet_length(e)) FROM unnest(t.etiquettes) e), 0)'),
  ('prof', 't.compte_id', 'octet_length(t.nom)'),
  ('prof_lien', 't.compte_id', 'octet_length(t.url)'),
  ('lieu_perso', 't.compte_id', 'octet_length(t.alias)'),
  ('evenement', 't.compte_id', 'octet_length(t.nom)'),
  ('carte', 't.compte_id', 'octet_length(coalesce(t.video_ref, '''')) + octet_length(coalesce(t.label, ''''))'),
  ('entrainement', 't.compte_id', 'octet_length(t.nom)'),
  ('playlist', 't.compte_id', 'octet_length(t.nom)'),
  ('piste', '(SELECT p.compte_id FROM playlist p WHERE p.id = t.playlist_id)',
   'octet_length(t.titre) + octet_length(coalesce(t.reference, ''''))'),
  ('seance_composee', 't.compte_id', 'octet_length(t.nom)'),
  ('passage_compose', '(SELECT s.compte_id FROM seance_composee s WHERE s.id = t.seance_composee_id)',
   'octet_length(t.video_ref) + octet_length(t.video_titre) + octet_length(coalesce(t.label, '''')) '
   '+ octet_length(coalesce(t.intention, ''''))'),
  ('espace', 't.animateur_id',
   'octet_length(t.nom) + octet_length(coalesce(t.danse, '''')) + octet_length(coalesce(t.niveau, '''')) '
   '+ octet_length(coalesce(t.saison, ''''))'),
  ('invitation_espace', '(SELECT e.animateur_id FROM espace e WHERE e.id = t.espace_id)',
   'octet_length(t.nom) + octet_length(t.prenom) + octet_length(t.email)'),
  ('projection_billetterie', '(SELECT l.compte_id FROM liaison_helloasso l WHERE l.id = t.liaison_id)',
   'octet_length(t.form_slug) + octet_length(t.tarif)'),
  ('lieu', 't.createur_id',
   'octet_length(t.nom) + octet_length(t.quartier) + octet_length(coalesce(t.adresse_exacte, '''')) '
   '+ octet_length(coalesce(t.sol, '''')) + octet_length(coalesce(t.surface, ''''))'),
  ('zone', 't.cree_par', 'octet_length(t.nom)'),
  ('annonce', 't.organisateur_id',
   'octet_length(t.declaration_contexte) + octet_length(t.danse) + octet_length(coalesce(t.niveau_vise, ''''))'),
  ('candidature', 't.candidat_id', 'octet_length(t.message)'),
  ('signalement', 't.signaleur_id', 'octet_length(coalesce(t.commentaire, ''''))');

-- The tables whose rows find their account through a parent: the parent's deletion gives back its
-- rows' bytes before its cascade takes them, when they can no longer find it.
CREATE TEMPORARY TABLE texte_enfants (parent TEXT, compte TEXT, enfant TEXT, cle TEXT) ON COMMIT DROP;
INSERT INTO texte_enfants VALUES
  ('video', 'compte_id', 'marqueur', 'video_id'),
  ('playlist', 'compte_id', 'piste', 'playlist_id'),
  ('seance_composee', 'compte_id', 'passage_compose', 'seance_composee_id'),
  ('espace', 'animateur_id', 'invitation_espace', 'espace_id'),
  ('liaison_helloasso', 'compte_id', 'projection_billetterie', 'liaison_id');

INSERT INTO texte_compte (compte_id) SELECT id FROM compte;

DO $migration$
DECLARE
  c RECORD;
  compter TEXT;
  corps TEXT;
BEGIN
  FOR c IN SELECT * FROM texte_champs LOOP
    EXECUTE format(
      'UPDATE texte_compte c SET octets = c.octets + x.n '
      'FROM (SELECT %s AS compte_id, sum(%s) AS n FROM %I t GROUP BY 1) x WHERE c.compte_id = x.compte_id',
      c.compte, c.octets, c.nom);

    -- One statement's rows in one pass: the bytes it wrote less those it replaced or removed, by
    -- account; `passe` when an account that gained bytes went past the bound.
    compter := 'WITH d (compte_id, n) AS (%s), '
               '     s AS (SELECT compte_id, sum(n) AS n FROM d WHERE compte_id IS NOT NULL GROUP BY compte_id '
               '           HAVING sum(n) <> 0), '
               '     m AS (UPDATE texte_compte c SET octets = c.octets + s.n FROM s WHERE c.compte_id = s.compte_id '
               '           AND EXISTS (SELECT FROM compte a WHERE a.id = c.compte_id) RETURNING c.octets, s.n) '
               'SELECT coalesce(bool_or(m.n > 0 AND m.octets > 33554432), false) INTO passe FROM m;';
    corps := format(
      'IF TG_OP = ''INSERT'' THEN %s '
      'ELSIF TG_OP = ''UPDATE'' THEN %s '
      'ELSE %s '
      'END IF; ',
      format(compter, format('SELECT %s, %s FROM nouv t', c.compte, c.octets)),
      format(compter, format('SELECT %1$s, %2$s FROM nouv t UNION ALL SELECT %1$s, -(%2$s) FROM anc t',
                             c.compte, c.octets)),
      format(compter, format('SELECT %s, -(%s) FROM anc t', c.compte, c.octets)));
    IF c.nom = 'compte' THEN
      -- A new account's own row, with the bytes of its first name and address.
      corps := format('IF TG_OP = ''INSERT'' THEN '
                      '  INSERT INTO texte_compte (compte_id, octets) SELECT t.id, %s FROM nouv t; '
                      '  RETURN NULL; '
                      'END IF; ', c.octets) || corps;
    END IF;
    EXECUTE format(
      'CREATE FUNCTION texte_compter_%1$s() RETURNS trigger LANGUAGE plpgsql AS $f$ '
      'DECLARE passe BOOLEAN; '
      'BEGIN '
      '  %2$s '
      '  IF passe THEN '
      '    RAISE EXCEPTION ''32 Mio de texte par compte au plus'' USING ERRCODE = ''VK507''; '
      '  END IF; '
      '  RETURN NULL; '
      'END $f$',
      c.nom, corps);
    EXECUTE format('CREATE TRIGGER texte_insertion AFTER INSERT ON %1$I REFERENCING NEW TABLE AS nouv '
                   'FOR EACH STATEMENT EXECUTE FUNCTION texte_compter_%1$s()', c.nom);
    EXECUTE format('CREATE TRIGGER texte_modification AFTER UPDATE ON %1$I REFERENCING NEW TABLE AS nouv '
                   'OLD TABLE AS anc FOR EACH STATEMENT EXECUTE FUNCTION texte_compter_%1$s()', c.nom);
    EXECUTE format('CREATE TRIGGER texte_suppression AFTER DELETE ON %1$I REFERENCING OLD TABLE AS anc '
                   'FOR EACH STATEMENT EXECUTE FUNCTION texte_compter_%1$s()', c.nom);
  END LOOP;

  FOR c IN SELECT e.*, f.octets FROM texte_enfants e JOIN texte_champs f ON f.nom = e.enfant LOOP
    EXECUTE format(
      'CREATE FUNCTION texte_rendre_%3$s() RETURNS trigger LANGUAGE plpgsql AS $f$ '
      'BEGIN '
      '  UPDATE texte_compte c SET octets = c.octets - x.n '
      '  FROM (SELECT sum(%5$s) AS n FROM %3$I t WHERE t.%4$I = OLD.id) x '
      '  WHERE c.compte_id = OLD.%2$I AND x.n > 0 AND EXISTS (SELECT FROM compte a WHERE a.id = c.compte_id); '
      '  RETURN OLD; '
      'END $f$',
      c.parent, c.compte, c.enfant, c.cle, c.octets);
    EXECUTE format('CREATE TRIGGER texte_rendre_%2$s BEFORE DELETE ON %1$I '
                   'FOR EACH ROW EXECUTE FUNCTION texte_rendre_%2$s()', c.parent, c.enfant);
  END LOOP;
END $migration$;
