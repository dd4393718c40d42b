#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests, on 127.0.0.1 and a private port.
#   outils/pg-test-cluster.sh start   create it when missing, start it when stopped, print its conninfo
#   outils/pg-test-cluster.sh url     print its conninfo
#   outils/pg-test-cluster.sh stop    stop it and remove its folder
# Typical use:  export VELKOR_TEST_PG="$(bash outils/pg-test-cluster.sh start)"
# VELKOR_TEST_PG_PORT (default 61432, above the ephemeral range so no outgoing connection holds it when a test restarts the cluster) and VELKOR_TEST_PG_DIR (default /tmp/velkor-pg) move it.
# VELKOR_TEST_PG_OPTIONS adds server options at start ("-c name=value ..."), e.g. a preloaded library for the bench.
set -euo pipefail

port="${VELKOR_TEST_PG_PORT:-61432}"
dossier="${VELKOR_TEST_PG_DIR:-/tmp/velkor-pg}"
donnees="$dossier/data"

bindir=""
for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
  if [ -x "$d/initdb" ]; then bindir="$d"; break; fi
done
if [ -z "$bindir" ] && command -v pg_config >/dev/null 2>&1; then bindir="$(pg_config --bindir)"; fi
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  echo "pg-test-cluster: initdb introuvable (paquet postgresql absent ?)" >&2
  exit 1
fi

# initdb refuses to run as root: as root the cluster belongs to the postgres user; otherwise to the caller.
en_proprietaire() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

conninfo() {
  # The superuser is named postgres whoever owns the cluster (initdb -U), and trust needs no password.
  echo "host=$dossier port=$port user=postgres dbname=postgres"
}

en_marche() {
  [ -f "$donnees/PG_VERSION" ] && en_proprietaire "$bindir/pg_ctl" status -D "$donnees" >/dev/null 2>&1
}

demarrer() {
  if en_marche; then
    conninfo
    return
  fi
  mkdir -p "$dossier"
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dossier"; fi
  chmod 755 "$dossier"
  if [ ! -f "$donnees/PG_VERSION" ]; then
    rm -rf "$donnees"
    # A UTF-8 locale: text comparisons and case folding must behave as in production.
    en_proprietaire "$bindir/initdb" -D "$donnees" -U postgres -E UTF8 --locale=C.UTF-8 -A trust >"$dossier/initdb.log" 2>&1 ||
      { cat "$dossier/initdb.log" >&2; exit 1; }
  fi
  # Durability is worthless here; speed is not.
  en_proprietaire "$bindir/pg_ctl" start -w -t 60 -D "$donnees" -l "$dossier/postgres.log" \
    -o "-p $port -k $dossier -c listen_addresses=127.0.0.1 -c max_connections=300 -c fsync=off -c synchronous_commit=off -c full_page_writes=off ${VELKOR_TEST_PG_OPTIONS:-}" \
    >/dev/null ||
    { tail -n 30 "$dossier/postgres.log" >&2 || true; exit 1; }
  conninfo
}

arreter() {
  if en_marche; then
    en_proprietaire "$bindir/pg_ctl" stop -w -m fast -D "$donnees" >/dev/null
  fi
  rm -rf "$dossier"
}

case "${1:-}" in
  start) demarrer ;;
  stop) arreter ;;
  url) conninfo ;;
  *)
    echo "usage: $0 start|stop|url" >&2
    exit 2
    ;;
esac
