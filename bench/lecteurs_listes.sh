#!/usr/bin/env bash
# The memory a crowd of readers of the community lists costs the server, and the time of one read.
#   bash bench/lecteurs_listes.sh BINAIRE CONNINFO [--lieux 10000] [--lecteurs 16] [--tours 5] [--annonces 900]
# BINAIRE: a velkor-api build (one of another commit included); CONNINFO: a PostgreSQL server where
# a throwaway database is made and dropped. Prints the server's peak RSS (VmHWM) after 16 readers
# read the place list `--tours` times together, its RSS ten seconds after that burst, then the time of one board read with `--annonces`
# posts at their text bounds. Nothing is asserted; figures on a shared machine are noisy.
set -euo pipefail
BIN=$1 CONNINFO=$2
shift 2
LIEUX=10000 LECTEURS=16 TOURS=5 ANNONCES=900
while [ $# -gt 0 ]; do
  case $1 in
    --lieux) LIEUX=$2; shift 2 ;;
    --lecteurs) LECTEURS=$2; shift 2 ;;
    --tours) TOURS=$2; shift 2 ;;
    --annonces) ANNONCES=$2; shift 2 ;;
    *) echo "option inconnue : $1" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
BASE=bench_listes_$$
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
psql -q "$CONNINFO" -c "CREATE DATABASE $BASE" >/dev/null
DB="$CONNINFO dbname=$BASE"
# The server's role need not be a superuser: PostGIS is made here, as a deployment's operator would.
psql -q "$DB" -c "CREATE EXTENSION postgis" >/dev/null
TRAVAIL=$(mktemp -d)
PID=
fin() {
  [ -n "$PID" ] && kill "$PID" 2>/dev/null && wait "$PID" 2>/dev/null || true
  psql -q "$CONNINFO" -c "DROP DATABASE IF EXISTS $BASE" >/dev/null || true
  rm -rf "$TRAVAIL"
}
trap fin EXIT
DATABASE_URL="$DB" VELKOR_API_ADDR=127.0.0.1:$PORT VELKOR_API_COOKIE_SECURE=false "$BIN" >"$TRAVAIL/serveur.log" 2>&1 &
PID=$!
for _ in $(seq 1 1200); do curl -sf "http://127.0.0.1:$PORT/readyz" >/dev/null && break; sleep 0.1; done
jeton=$(curl -s -D - -o /dev/null -H 'Content-Type: application/json' --data-binary \
  '{"email":"bench-0@exemple.test","mot_de_passe":"motdepasse-du-banc","prenom":"Banc","attestation_18":true,"conditions_version":"2026-12"}' \
  "http://127.0.0.1:$PORT/v0/auth/inscription" | tr -d '\r' | sed -n 's/^[Ss]et-[Cc]ookie: velkor_session=\([^;]*\);.*/\1/p' | head -1)
[ -n "$jeton" ] || { echo "inscription impossible" >&2; cat "$TRAVAIL/serveur.log" >&2; exit 1; }
psql -q "$DB" -c "UPDATE compte SET email_verifie = true, telephone_verifie = true" >/dev/null
psql -q "$DB" -v lieux="$LIEUX" -v createur=bench-0@exemple.test -f bench/lieux.sql >/dev/null
rss() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$PID/status"; }
echo "RSS au repos : $(rss VmRSS) kio"
lire() { curl -s -o /dev/null -H "Cookie: velkor_session=$jeton" "http://127.0.0.1:$PORT$1"; }
octets=$(curl -s -H "Cookie: velkor_session=$jeton" "http://127.0.0.1:$PORT/v0/lieux" | wc -c)
for _ in $(seq 1 "$TOURS"); do
  for _ in $(seq 1 "$LECTEURS"); do lire /v0/lieux & done
  wait %% 2>/dev/null || true
  while [ "$(jobs -rp | grep -vc "^$PID$")" -gt 0 ]; do sleep 0.05; done
done
echo "lieux : $LIEUX, corps de $octets octets ; $LECTEURS lecteurs × $TOURS tours : pic RSS (VmHWM) $(rss VmHWM) kio, RSS après $(rss VmRSS) kio"
# What the allocator gives back to the system once the burst is over: the server sits idle meanwhile.
sleep 10
echo "RSS 10 s après la rafale : $(rss VmRSS) kio"
# The board: posts at the text bounds (context 2,000 code points, labels 80, 20 slots), straight in SQL, from
# one video and one zone per organiser account.
psql -q "$DB" -v n="$ANNONCES" >/dev/null <<'SQL'
INSERT INTO zone (nom, cree_par) SELECT 'zone du banc', id FROM compte LIMIT 1;
INSERT INTO video (compte_id, titre, source) SELECT id, 'cours', 'fichier' FROM compte LIMIT 1;
INSERT INTO annonce (organisateur_id, video_id, declaration_contexte, tiers_informes, danse, niveau_vise, ambiance,
                     places_leader, places_follower, places_indifferent, zone_id, zone_quartier, expire_le)
SELECT c.id, v.id, repeat('é', 2000), true, repeat('d', 80), repeat('n', 80), 'on_decouvre_ensemble', 1, 1, 0, z.id,
       repeat('q', 80), now() + interval '7 days'
FROM compte c, video v, zone z, generate_series(1, :n);
-- 20 slots each, the most an announcement holds.
INSERT INTO creneau_annonce (annonce_id, debut, duree_min, rang)
SELECT a.id, now() + r * interval '1 day', 90, r - 1 FROM annonce a, generate_series(1, 20) r;
SQL
echo "tableau : $(psql -qtA "$DB" -c "SELECT count(*) FROM annonce") annonces"
for i in 1 2 3; do
  curl -s -o /dev/null -w "lecture du tableau $i : %{time_total} s, %{size_download} octets, statut %{http_code}\n" \
    -H "Cookie: velkor_session=$jeton" "http://127.0.0.1:$PORT/v0/annonces"
done
