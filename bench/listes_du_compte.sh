#!/usr/bin/env bash
# One account's whole card list against the others, on the memory store and on PostgreSQL.
#   bash bench/listes_du_compte.sh BINAIRE [CONNINFO] [options of bench/flots/listes_du_compte.py]
# With --comptes 10 --foules 8,60 --duree 6: crowds of 8 then 60 readers of ten 62 MB lists (the server's
# RSS and how the answers came), then one reader alone timed on such a list.
# BINAIRE: a velkor-api build; CONNINFO: a PostgreSQL server where a throwaway database is made and
# dropped (without it, the memory store only). Nothing is asserted; figures on a shared machine are noisy.
set -euo pipefail
. "$(dirname "$0")/deux_magasins.sh" bench_listes_compte "$@"
mesurer() {  # $1: the store's name, then the script's options; DATABASE_URL as set for it
  local nom=$1 port
  shift
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  VELKOR_API_ADDR=127.0.0.1:$port VELKOR_API_COOKIE_SECURE=false "$BIN" >"$TRAVAIL/serveur-$nom.log" 2>&1 &
  PID=$!
  for _ in $(seq 1 1200); do curl -s -o /dev/null "http://127.0.0.1:$port/healthz" && break; sleep 0.1; done
  echo "== $nom"
  python3 bench/flots/listes_du_compte.py --port "$port" --pid "$PID" "$@"
  arreter
}
sur_les_deux_magasins "${OPTIONS[@]}"
