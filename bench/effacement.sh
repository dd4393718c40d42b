#!/usr/bin/env bash
# What erasing an account and deleting a video cost the object store: the S3 test peer (which checks
# every signature) behind a relay holding each request 10 ms, PostgreSQL for the records.
#   bash bench/effacement.sh BINAIRE CONNINFO [--videos 10000] [--avant BINAIRE_AVANT] [--videos-avant 300]
# BINAIRE: a velkor-api build; CONNINFO: a PostgreSQL server where throwaway databases are made and
# dropped. With --avant, an earlier build is measured the same way on --videos-avant videos and its
# figures scaled to --videos (it calls the store per video: a full-size run would take many minutes).
# Needs node and tests/pairs' node_modules (npm ci there). Nothing is asserted.
set -euo pipefail
BIN=$1
CONNINFO=$2
shift 2
VIDEOS=10000
AVANT=
VIDEOS_AVANT=300
while [ $# -gt 0 ]; do
  case $1 in
    --videos) VIDEOS=$2; shift 2 ;;
    --avant) AVANT=$2; shift 2 ;;
    --videos-avant) VIDEOS_AVANT=$2; shift 2 ;;
    *) echo "option inconnue : $1" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
TRAVAIL=$(mktemp -d)
PIDS=()
BASES=()
fin() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for b in "${BASES[@]}"; do psql -q "$CONNINFO" -c "DROP DATABASE IF EXISTS $b" >/dev/null || true; done
  rm -rf "$TRAVAIL"
}
trap fin EXIT

port_libre() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
# Starts a node script that prints "pret <port>" and leaves when its input closes; sets PORT.
lancer_node() {  # $1: name, then the script and its arguments
  local nom=$1
  shift
  mkfifo "$TRAVAIL/$nom.entree"
  node "$@" <"$TRAVAIL/$nom.entree" >"$TRAVAIL/$nom.sortie" 2>"$TRAVAIL/$nom.log" &
  PIDS+=($!)
  exec {garde}>"$TRAVAIL/$nom.entree"  # kept open: the script stays up
  for _ in $(seq 1 600); do grep -q '^pret ' "$TRAVAIL/$nom.sortie" 2>/dev/null && break; sleep 0.1; done
  PORT=$(awk '/^pret /{print $2}' "$TRAVAIL/$nom.sortie")
  [ -n "$PORT" ] || { cat "$TRAVAIL/$nom.log" >&2; exit 1; }
}

mesurer() {  # $1: name, $2: binary, $3: videos, then the driver's options
  local nom=$1 bin=$2 videos=$3 base=bench_effacement_${1}_$$ port pid
  shift 3
  psql -q "$CONNINFO" -c "CREATE DATABASE $base" >/dev/null
  BASES+=("$base")
  psql -q "$CONNINFO dbname=$base" -c "CREATE EXTENSION postgis" >/dev/null
  mkdir -p "$TRAVAIL/s3-$nom"
  lancer_node "pair-$nom" tests/pairs/s3.js 0 "$TRAVAIL/s3-$nom"
  local pair=$PORT
  lancer_node "relais-$nom" bench/retard_s3.js "$pair" 10
  local relais=$PORT
  port=$(port_libre)
  DATABASE_URL="$CONNINFO dbname=$base" VELKOR_API_ADDR=127.0.0.1:$port VELKOR_API_COOKIE_SECURE=false \
    MINIO_ENDPOINT=http://127.0.0.1:$relais MINIO_ACCESS_KEY=S3RVER MINIO_SECRET_KEY=S3RVER \
    "$bin" >"$TRAVAIL/serveur-$nom.log" 2>&1 &
  pid=$!
  PIDS+=($pid)
  for _ in $(seq 1 1200); do curl -s -o /dev/null "http://127.0.0.1:$port/readyz" && break; sleep 0.1; done
  echo "== $nom ($bin)"
  python3 bench/flots/effacement.py --port "$port" --pair "$pair" --relais "$relais" \
    --conninfo "$CONNINFO dbname=$base" --videos "$videos" "$@"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

mesurer apres "$BIN" "$VIDEOS"
if [ -n "$AVANT" ]; then mesurer avant "$AVANT" "$VIDEOS_AVANT" --projeter "$VIDEOS"; fi
