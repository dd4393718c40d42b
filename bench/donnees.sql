-- Fills a freshly migrated database with a notebook library, straight into the tables, in one pass
-- of set statements (no row-by-row loop): :videos videos over :comptes accounts, the bench account
-- (e-mail :'modele', signed up through the server beforehand) holding half of them. Every video has
-- an arrived working copy and thumbnail, a capture date, two teachers, a place, an event, a level
-- and three tags; one in four has two markers. Three videos of the bench account are undated and
-- one is dated infinity.
--   psql -v videos=1000000 -v comptes=100 -v modele=bench-0@exemple.test -f bench/donnees.sql
\set ON_ERROR_STOP on
BEGIN;

-- The other accounts copy the bench account's password form, so any of them can sign in.
INSERT INTO compte (prenom, initiale_publique, email_principal, attestation_18, secret_local, statut,
                    conditions_version, conditions_acceptees_le)
SELECT 'Banc ' || n, 'Banc ' || n, 'bench-' || n || '@exemple.test', true, m.secret_local, 'cree',
       m.conditions_version, m.conditions_acceptees_le
FROM compte m, generate_series(1, :comptes - 1) n
WHERE m.email_principal = :'modele';

CREATE TEMP TABLE bc AS
SELECT id, (row_number() OVER (ORDER BY email_principal <> :'modele', id))::int - 1 AS rang
FROM compte WHERE email_principal::text LIKE 'bench-%@exemple.test';
CREATE UNIQUE INDEX ON bc (rang);

-- Eight teachers, four places and four events per account.
INSERT INTO prof (compte_id, nom, cree_le)
SELECT bc.id, (ARRAY['Camille', 'Dominique', 'Alex', 'Sacha', 'Maxime', 'Noa', 'Lou', 'Andréa'])[r] || ' ' || bc.rang,
       timestamptz '2025-09-01' + r * interval '1 day'
FROM bc, generate_series(1, 8) r;
INSERT INTO lieu_perso (compte_id, alias)
SELECT bc.id, (ARRAY['salle du mardi', 'le hangar', 'studio B', 'la péniche'])[r] FROM bc, generate_series(1, 4) r;
INSERT INTO evenement (compte_id, nom, debut_le, fin_le)
SELECT bc.id, 'Festival ' || r, date '2026-01-10' + r * 30, date '2026-01-12' + r * 30 FROM bc, generate_series(1, 4) r;

CREATE TEMP TABLE bp AS
SELECT compte_id, id, (row_number() OVER (PARTITION BY compte_id ORDER BY nom))::int - 1 AS r FROM prof
WHERE compte_id IN (SELECT id FROM bc);
CREATE TEMP TABLE bl AS
SELECT compte_id, id, (row_number() OVER (PARTITION BY compte_id ORDER BY alias))::int - 1 AS r FROM lieu_perso
WHERE compte_id IN (SELECT id FROM bc);
CREATE TEMP TABLE be AS
SELECT compte_id, id, (row_number() OVER (PARTITION BY compte_id ORDER BY nom))::int - 1 AS r FROM evenement
WHERE compte_id IN (SELECT id FROM bc);
CREATE UNIQUE INDEX ON bp (compte_id, r);
CREATE UNIQUE INDEX ON bl (compte_id, r);
CREATE UNIQUE INDEX ON be (compte_id, r);

-- The videos: the first half to the bench account, the rest dealt round the others. Creation
-- times come in threes, so that equal instants are common and the identifier breaks the ties.
CREATE TEMP TABLE bv AS
SELECT gen_random_uuid() AS id, bc.id AS compte_id, g
FROM generate_series(1, :videos) g
JOIN bc ON bc.rang = CASE WHEN g <= (:videos + 1) / 2 OR :comptes = 1 THEN 0 ELSE 1 + g % (:comptes - 1) END;

INSERT INTO video (id, compte_id, titre, source, reference_externe, duree_s, cree_le, maj_le,
                   objet_cle, objet_type, objet_taille_octets, objet_depose_le,
                   vignette_cle, vignette_type, vignette_taille_octets, vignette_depose_le,
                   ref_locale, danse, date_prise_deduite, date_prise_source, largeur_px, hauteur_px)
SELECT id, compte_id, 'Cours ' || g || ' — passe ' || (g % 17), 'fichier', 'IMG_' || g || '.MOV', 30 + g % 300,
       timestamptz '2026-06-01' - (g / 3) * interval '1 minute', timestamptz '2026-06-01',
       'u/' || compte_id || '/' || id || '/travail.mp4', 'video/mp4', 20000000 + g, timestamptz '2026-06-01',
       'u/' || compte_id || '/' || id || '/vignette.jpg', 'image/jpeg', 30000 + g % 9000, timestamptz '2026-06-01',
       'ph://' || id, (ARRAY['west coast swing', 'lindy hop', 'salsa', 'kizomba', 'bachata'])[1 + g % 5],
       CASE WHEN g NOT IN (2, 3, 4) THEN timestamptz '2026-05-01' - (g / 2) * interval '1 hour' END,
       CASE WHEN g NOT IN (2, 3, 4) THEN 'metadonnees' END, 1080, 1920
FROM bv;
-- Both ranges of the capture-date order and its far end on the bench account: three undated
-- videos, one dated at infinity.
UPDATE video SET date_prise_saisie = 'infinity' WHERE id = (SELECT id FROM bv WHERE g = 5);

INSERT INTO qualification_video (video_id, compte_id, niveau, lieu_perso_id, evenement_id, etiquettes)
SELECT bv.id, bv.compte_id, (ARRAY['debutant', 'intermediaire', 'avance'])[1 + bv.g % 3], bl.id, be.id,
       ARRAY[(ARRAY['sugar push', 'whip', 'tuck turn', 'swing out', 'musicalité', 'connexion'])[1 + bv.g % 6],
             'figure ' || (bv.g % 23), 'semaine ' || (bv.g % 52)]
FROM bv
JOIN bl ON bl.compte_id = bv.compte_id AND bl.r = bv.g % 4
JOIN be ON be.compte_id = bv.compte_id AND be.r = (bv.g / 4) % 4;

INSERT INTO video_prof (compte_id, video_id, prof_id)
SELECT bv.compte_id, bv.id, bp.id
FROM bv JOIN bp ON bp.compte_id = bv.compte_id AND bp.r IN (bv.g % 8, (bv.g + 3) % 8);

INSERT INTO marqueur (video_id, t, a, b, label, difficulte, genre)
SELECT bv.id, m * 12.5, m * 12.5, m * 12.5 + 8, 'passage ' || m, 1 + m % 3, 'explication'
FROM bv, generate_series(1, 2) m
WHERE bv.g % 4 = 0;

COMMIT;
ANALYZE;
