# Sourced by the benchmarks that measure on both stores, once their `mesurer NAME OPTIONS…` is
# defined: on the memory store, then, with CONNINFO, on the throwaway database $BASE, which the
# caller's exit trap drops.
sur_les_deux_magasins() {
  ( unset DATABASE_URL; mesurer memoire "$@" )
  if [ -n "$CONNINFO" ]; then
    psql -q "$CONNINFO" -c "CREATE DATABASE $BASE" >/dev/null
    psql -q "$CONNINFO dbname=$BASE" -c "CREATE EXTENSION postgis" >/dev/null
    DATABASE_URL="$CONNINFO dbname=$BASE" mesurer pg "$@"
  fi
}
