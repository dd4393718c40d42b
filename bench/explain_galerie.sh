#!/usr/bin/env bash
# Prints the plans of the gallery's page statements on a generated library, to check that every
# order and every cursor position is an index range of ix_video_ajout or ix_video_prise (an "Index
# Cond" on the cursor, never a "Filter" that walks the account's rows up to it); and for a few
# pages the plan of the statement that reads the page's videos, sheets and teachers around it: the
# page must stay that range, the videos and sheets reached by their keys, the teachers by one scan
# of the page's links (video_id = ANY), each teacher they name by its key, and one sort.
#   VELKOR_TEST_PG="$(bash outils/pg-test-cluster.sh start)" bash bench/explain_galerie.sh [videos]
# It copies the test cluster's migrated template velkor_modele (built by the first PostgreSQL test)
# into a database of its own, fills it, prints the plans and drops it. The statements have the
# shapes internal/solo/depot_pg_galerie.cpp builds, with only the page's own columns selected.
set -euo pipefail

videos="${1:-200000}"
conninfo="${VELKOR_TEST_PG:?VELKOR_TEST_PG: conninfo of the test cluster (outils/pg-test-cluster.sh start)}"
base="velkor_explain_galerie_$$"
psql_() { psql "$conninfo dbname=$1" -X -q -v ON_ERROR_STOP=1 "${@:2}"; }

psql_ postgres -c "CREATE DATABASE $base TEMPLATE velkor_modele"
trap 'psql_ postgres -c "DROP DATABASE IF EXISTS $base" >/dev/null' EXIT

# A hundred accounts; a third of the videos undated, the others on forty days; creation times on
# five hundred instants, so many videos share one.
psql_ "$base" <<SQL
INSERT INTO compte (prenom, initiale_publique, email_principal)
SELECT 'Banc', 'Banc', 'explain-' || n || '@exemple.test' FROM generate_series(1, 100) n;
INSERT INTO video (compte_id, titre, source, cree_le, date_prise_saisie)
SELECT c.id, 'v' || g, 'fichier', timestamptz '2026-01-01' + (g % 500) * interval '1 minute',
       CASE WHEN g % 3 = 0 THEN NULL ELSE timestamptz '2025-01-01' + (g % 40) * interval '1 day' END
FROM (SELECT id FROM compte WHERE email_principal::text LIKE 'explain-%') c, generate_series(1, $videos / 100) g;
-- Sheets on four videos in seven, a teacher on four in eleven among twenty per account: on every
-- page, whatever its dates.
INSERT INTO prof (compte_id, nom)
SELECT c.id, 'Prof ' || n FROM compte c, generate_series(1, 20) n WHERE c.email_principal::text LIKE 'explain-%';
INSERT INTO qualification_video (video_id, compte_id, niveau, etiquettes)
SELECT id, compte_id, 'debutant', ARRAY['banc'] FROM video WHERE substring(titre from 2)::int % 7 < 4;
INSERT INTO video_prof (compte_id, video_id, prof_id)
SELECT v.compte_id, v.id, p.id FROM video v
JOIN prof p ON p.compte_id = v.compte_id AND p.nom = 'Prof ' || (1 + substring(v.titre from 2)::int % 20)
WHERE substring(v.titre from 2)::int % 11 < 4;
ANALYZE video;
ANALYZE prof;
ANALYZE qualification_video;
ANALYZE video_prof;
SQL

compte=$(psql_ "$base" -At -c "SELECT id FROM compte WHERE email_principal = 'explain-1@exemple.test'")
milieu=$(psql_ "$base" -At -c "SELECT id FROM video WHERE compte_id = '$compte' AND date_prise IS NOT NULL
                               ORDER BY cree_le DESC, id DESC OFFSET ($videos / 200) LIMIT 1")
nondatee=$(psql_ "$base" -At -c "SELECT id FROM video WHERE compte_id = '$compte' AND date_prise IS NULL
                                 ORDER BY id DESC OFFSET ($videos / 600) LIMIT 1")
# The dated cursor of the capture-date order sits in the middle of that order, not of the other one.
milieuPrise=$(psql_ "$base" -At -c "SELECT id FROM video WHERE compte_id = '$compte' AND date_prise IS NOT NULL
                                   ORDER BY date_prise DESC, id DESC OFFSET ($videos / 300) LIMIT 1")
cree=$(psql_ "$base" -At -c "SELECT cree_le FROM video WHERE id = '$milieu'")
prise=$(psql_ "$base" -At -c "SELECT date_prise FROM video WHERE id = '$milieuPrise'")

ajout="ORDER BY video.cree_le DESC, video.id DESC"
ajoutArriere="ORDER BY video.cree_le, video.id"
parPrise="ORDER BY (video.date_prise IS NULL), video.date_prise DESC, video.id DESC"
parPriseArriere="ORDER BY (video.date_prise IS NULL) DESC, video.date_prise, video.id"
page="SELECT video.id, video.date_prise AS tri_date, video.id AS tri_id FROM video WHERE video.compte_id = '$compte'"
deux() {  # two index ranges merged in display order
  echo "SELECT * FROM (($page AND $1 $3 LIMIT 51) UNION ALL ($page AND $2 $3 LIMIT 51)) u $4 LIMIT 51"
}

# plan TITLE PAGE [CURSOR_TIME CURSOR_ID]: the plan of the page; then the same as the server's pool
# runs it, prepared with the account and the cursor as parameters (the limit is in the text), under
# the generic plan PostgreSQL settles on after five runs.
plan() {
  local sql=$2 t i
  echo "== $1"
  psql_ "$base" -c "EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) $sql"
  sql=${sql//"'$compte'"/'$1'}
  for t in "$cree" "$prise"; do sql=${sql//"'$t'::timestamptz"/'$2::timestamptz'}; done
  for i in "$milieu" "$milieuPrise" "$nondatee"; do sql=${sql//"'$i'::uuid"/'$3::uuid'}; done
  echo "== $1, generic plan"
  psql_ "$base" -c "SET plan_cache_mode = force_generic_plan" -c "PREPARE g (uuid, timestamptz, uuid) AS $sql" \
    -c "EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) EXECUTE g ('$compte', ${3:-NULL}, ${4:-NULL})"
}
# The page as the gallery reads it: in one statement, each video and its sheet by their keys, row
# after row, and on one of its rows the page's links in one scan (video_id = ANY) and each teacher
# they name once by its key, in one sort (only a few of the video's columns here).
qualifiee() {
  echo "WITH page AS MATERIALIZED ($1),
        liens AS MATERIALIZED (SELECT video_id, prof_id FROM video_prof WHERE video_id = ANY (ARRAY(SELECT id FROM page)))
        SELECT video.id, video.titre, qualification_video.niveau, profs.videos, profs.liees, profs.ids, profs.noms, profs.crees
        FROM page
        CROSS JOIN LATERAL (SELECT * FROM video WHERE video.id = page.id OFFSET 0) video
        LEFT JOIN LATERAL (SELECT * FROM qualification_video WHERE qualification_video.video_id = page.id OFFSET 0)
          qualification_video ON true
        LEFT JOIN (SELECT (SELECT array_agg(video_id) FROM liens) AS videos, (SELECT array_agg(prof_id) FROM liens) AS liees,
          array_agg(prof.id) AS ids, array_agg(prof.nom) AS noms, array_agg(prof.cree_le) AS crees FROM (
          SELECT prof.id, prof.nom, prof.cree_le FROM (SELECT DISTINCT prof_id FROM liens) nomme
          CROSS JOIN LATERAL (SELECT id, nom, cree_le FROM prof WHERE prof.id = nomme.prof_id OFFSET 0) prof
          ORDER BY lower(prof.nom), prof.id) prof) profs
          ON page.id = (SELECT id FROM page LIMIT 1)"
}
# avecFiches TITLE PAGE [CURSOR_TIME CURSOR_ID]: the plans of the page, then of the page with its
# videos, sheets and teachers.
avecFiches() {
  plan "$1" "$2" "${@:3}"
  plan "$1: videos, sheets and teachers" "$(qualifiee "$2")" "${@:3}"
}
avecFiches "ajout, first page" "$page $ajout LIMIT 51"
avecFiches "ajout, forward from a cursor" \
  "$page AND (video.cree_le, video.id) < ('$cree'::timestamptz, '$milieu'::uuid) $ajout LIMIT 51" "'$cree'" "'$milieu'"
plan "ajout, backward from a cursor" \
  "$page AND (video.cree_le, video.id) > ('$cree'::timestamptz, '$milieu'::uuid) $ajoutArriere LIMIT 51" "'$cree'" "'$milieu'"
plan "prise, first page" "$page $parPrise LIMIT 51"
avecFiches "prise, forward from a dated cursor" "$(deux \
  "video.date_prise IS NOT NULL AND (video.date_prise, video.id) < ('$prise'::timestamptz, '$milieuPrise'::uuid)" \
  "video.date_prise IS NULL" "$parPrise" "ORDER BY (u.tri_date IS NULL), u.tri_date DESC, u.tri_id DESC")" \
  "'$prise'" "'$milieuPrise'"
plan "prise, backward from a dated cursor" \
  "$page AND video.date_prise IS NOT NULL AND (video.date_prise, video.id) > ('$prise'::timestamptz, '$milieuPrise'::uuid) $parPriseArriere LIMIT 51" \
  "'$prise'" "'$milieuPrise'"
plan "prise, forward from an undated cursor" \
  "$page AND video.date_prise IS NULL AND video.id < '$nondatee'::uuid $parPrise LIMIT 51" NULL "'$nondatee'"
plan "prise, backward from an undated cursor" "$(deux \
  "video.date_prise IS NULL AND video.id > '$nondatee'::uuid" "video.date_prise IS NOT NULL" \
  "$parPriseArriere" "ORDER BY (u.tri_date IS NULL) DESC, u.tri_date, u.tri_id")" NULL "'$nondatee'"
