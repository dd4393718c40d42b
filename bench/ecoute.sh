#!/usr/bin/env bash
# Clients that never take their answers, then clients that trickle their bodies, against the others;
# then one slow reader of a 62 MB list; then 1,000 sockets taking lists and exports at 1 KB/s beside
# two readers at 1 MB/s, and a 200 MB export at full speed; then crowds of 8 and 60 readers of ten 62 MB
# lists at full speed, and one reader alone. On the memory store, and on PostgreSQL.
#   bash bench/ecoute.sh BINAIRE [CONNINFO] [options of bench/flots/ecoute.py]
# BINAIRE: a velkor-api build; CONNINFO: a PostgreSQL server where a throwaway database is made and
# dropped (without it, the memory store only). The server gets a temporary folder of its own, so that
# the bytes its answers hold on disk can be told from any other's; VELKOR_API_REPONSES_OCTETS_MAX, when
# set, is passed on and the held bytes are weighed against it. Nothing is asserted; figures on a
# shared machine are noisy.
set -euo pipefail
. "$(dirname "$0")/deux_magasins.sh" bench_ecoute "$@"
BORNE=${VELKOR_API_REPONSES_OCTETS_MAX:-1073741824}
# A thousand sockets and the probes beside them need more than the usual 1,024 files, here and in the server.
ulimit -n "$(ulimit -Hn)"
mesurer() {  # $1: the store's name, then the script's options; DATABASE_URL as set for it
  local nom=$1 port
  shift
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  mkdir -p "$TRAVAIL/tmp-$nom"
  TMPDIR=$TRAVAIL/tmp-$nom VELKOR_API_REPONSES_OCTETS_MAX=$BORNE VELKOR_API_ADDR=127.0.0.1:$port \
    VELKOR_API_COOKIE_SECURE=false "$BIN" >"$TRAVAIL/serveur-$nom.log" 2>&1 &
  PID=$!
  for _ in $(seq 1 1200); do curl -s -o /dev/null "http://127.0.0.1:$port/healthz" && break; sleep 0.1; done
  echo "== $nom"
  python3 bench/flots/ecoute.py --port "$port" --pid "$PID" --tmpdir "$TRAVAIL/tmp-$nom" --borne "$BORNE" "$@"
  grep -c "échec d'accept" "$TRAVAIL/serveur-$nom.log" | sed 's/^/lignes « échec d’accept » : /' || true
  # What the server says of the held answers: those cut to make room, those refused at the bound
  # (the rest of the 503s seen were refused at the connection bound, before their request was read).
  awk '/trop lentement coupée/ { c += $4 } /au plafond/ { r += $(NF - 4) }
       END { printf "journal : %d réponse(s) lentes coupées, au moins %d refusée(s) au plafond des octets", c, r
             print " (ses lignes d’une minute)" }' "$TRAVAIL/serveur-$nom.log"
  arreter
}
sur_les_deux_magasins "${OPTIONS[@]}"
