# The frame of the benchmarks that measure one server on both stores. Sourced first, with a name for
# the throwaway database and the script's own arguments (BINAIRE [CONNINFO] [options…]): it sets BIN,
# CONNINFO, BASE, TRAVAIL (a folder dropped at exit) and OPTIONS (what follows for the script's flow),
# goes to the checkout's root, and at exit stops the server whose pid `mesurer` left in PID and
# drops the database. `sur_les_deux_magasins` then runs the script's `mesurer NAME OPTIONS…` on the
# memory store and, with CONNINFO, on a database $BASE made for it; `arreter` ends a measure's server.
BIN=$2
CONNINFO=
OPTIONS=("${@:3}")
if [ ${#OPTIONS[@]} -gt 0 ] && [ "${OPTIONS[0]#--}" = "${OPTIONS[0]}" ]; then
  CONNINFO=${OPTIONS[0]}
  OPTIONS=("${OPTIONS[@]:1}")
fi
cd "$(dirname "${BASH_SOURCE[0]}")/.."
BASE=$1_$$
TRAVAIL=$(mktemp -d)
PID=
fin() {
  [ -n "$PID" ] && kill "$PID" 2>/dev/null && wait "$PID" 2>/dev/null || true
  [ -n "$CONNINFO" ] && psql -q "$CONNINFO" -c "DROP DATABASE IF EXISTS $BASE" >/dev/null || true
  rm -rf "$TRAVAIL"
}
trap fin EXIT
arreter() {
  kill "$PID"
  wait "$PID" 2>/dev/null || true
  PID=
}
sur_les_deux_magasins() {
  ( unset DATABASE_URL; mesurer memoire "$@" )
  if [ -n "$CONNINFO" ]; then
    psql -q "$CONNINFO" -c "CREATE DATABASE $BASE" >/dev/null
    psql -q "$CONNINFO dbname=$BASE" -c "CREATE EXTENSION postgis" >/dev/null
    DATABASE_URL="$CONNINFO dbname=$BASE" mesurer pg "$@"
  fi
}
