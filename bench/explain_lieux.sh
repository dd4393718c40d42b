#!/usr/bin/env bash
# Prints the plans of the nearest-first place list on a generated referential: the whole list as the
# server sends it, and the nearest places read from the GiST index ix_lieu_point in distance order
# (an "Index Scan using ix_lieu_point" with an "Order By" on the distance, no sort).
#   VELKOR_TEST_PG="$(bash outils/pg-test-cluster.sh start)" bash bench/explain_lieux.sh [places]
# It copies the test cluster's migrated template velkor_modele (built by the first PostgreSQL test)
# into a database of its own, fills it, prints the plans and drops it. The statement has the shape
# internal/coeur/depot_pg_lieux.cpp sends, the starting point written in place of $1 and $2.
set -euo pipefail

lieux="${1:-100000}"
conninfo="${VELKOR_TEST_PG:?VELKOR_TEST_PG: conninfo of the test cluster (outils/pg-test-cluster.sh start)}"
base="velkor_explain_lieux_$$"
psql_() { psql "$conninfo dbname=$1" -X -q -v ON_ERROR_STOP=1 "${@:2}"; }

psql_ postgres -c "CREATE DATABASE $base TEMPLATE velkor_modele"
trap 'psql_ postgres -c "DROP DATABASE IF EXISTS $base" >/dev/null' EXIT

psql_ "$base" -c "INSERT INTO compte (prenom, initiale_publique, email_principal) VALUES ('Banc', 'Banc', 'explain-lieux@exemple.test')"
psql_ "$base" -v lieux="$lieux" -v createur=explain-lieux@exemple.test -f "$(dirname "$0")/lieux.sql"

depart="ST_SetSRID(ST_MakePoint(4.832::double precision, 45.7578::double precision), 4326)::geography"
liste="SELECT id::text, COALESCE(createur_id::text, ''), type, nom, quartier, COALESCE(adresse_exacte, ''), \
COALESCE(sol, ''), COALESCE(surface, ''), couvert, miroir, sono, statut_verif, cree_le, latitude, longitude, \
point <-> $depart AS d FROM lieu ORDER BY d NULLS LAST, cree_le, id"

plan() {
  echo "== $1"
  psql_ "$base" -c "EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF) $2"
}
plan "the whole nearest-first list of $lieux places, as the server sends it" "$liste"
plan "the nearest fifty places with a point" \
  "SELECT id, point <-> $depart AS d FROM lieu WHERE point IS NOT NULL ORDER BY point <-> $depart LIMIT 50"
