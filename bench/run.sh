#!/usr/bin/env bash
# The benchmarks, end to end: a release build in build-release/, then HTTP load with wrk on both
# stores against a throwaway PostgreSQL cluster, pgbench on the gallery's own statements (and on the five a page
# used to cost, bench/pgbench/galerie_avant.sql), the gallery page's database floor with no server
# (bench/plancher_galerie.cpp), a bare Beast baseline and the micro-benchmarks. Prints one table (also kept in build-release/bench-resultats.txt).
#   bash bench/run.sh [--videos 1000,1000000] [--comptes 100] [--memoire 10000] [--duree 5]
#                     [--connexions 1,16,64] [--tours 3] [--lieux 100000] [--sans-micro]
# --videos lists the PostgreSQL library sizes (each gets its own database); --memoire is the number of
# videos put into the memory store through the routes (fewer: each goes through HTTP, and a memory
# gallery sorts the whole account on every page). --tours is how many times each gallery run and its
# pgbench run are taken in turn; the table gives the median. --lieux is the size of the place referential
# each PostgreSQL database gets for the nearest-first list. Nothing here is asserted: the table reports.
# For a comparison of two builds: VELKOR_BENCH_BIN runs that server binary instead of building one,
# VELKOR_BENCH_ROUTES (an extended regular expression) measures only the routes it matches, and
# VELKOR_BENCH_PGBENCH_MODE is pgbench's protocol (prepared, as the server's pool runs its statements).
# VELKOR_BENCH_BIN_AVANT names the build to compare with: on each PostgreSQL library, before any
# write, both binaries answer the walk of bench/galerie_reponses.sh and the run stops at the first
# answer that differs by one byte (without it, the answers are only kept in $BUILD).
set -euo pipefail
trap 'echo "bench/run.sh : échec ligne $LINENO" >&2' ERR
racine=$(cd "$(dirname "$0")/.." && pwd)
cd "$racine"

TAILLES=1000,1000000
COMPTES=100
MEMOIRE=10000
DUREE=5
CONNEXIONS=1,16,64
TOURS=3
LIEUX=100000
MICRO=1
while [ $# -gt 0 ]; do
  case "$1" in
    --videos) TAILLES=$2; shift 2 ;;
    --comptes) COMPTES=$2; shift 2 ;;
    --memoire) MEMOIRE=$2; shift 2 ;;
    --duree) DUREE=$2; shift 2 ;;
    --connexions) CONNEXIONS=$2; shift 2 ;;
    --tours) TOURS=$2; shift 2 ;;
    --lieux) LIEUX=$2; shift 2 ;;
    --sans-micro) MICRO=0; shift ;;
    *) echo "option inconnue : $1" >&2; exit 2 ;;
  esac
done
IFS=, read -r -a TAILLES <<<"$TAILLES"
IFS=, read -r -a CONNEXIONS <<<"$CONNEXIONS"

BUILD=${VELKOR_BENCH_BUILD:-build-release}
PORT=${VELKOR_BENCH_PORT:-18481}
export VELKOR_TEST_PG_PORT=${VELKOR_BENCH_PG_PORT:-61707}
export VELKOR_TEST_PG_DIR=${VELKOR_BENCH_PG_DIR:-/tmp/velkor-bench-pg}
# Which statements a gallery page costs PostgreSQL, and how much of it is planning: the cluster
# loads pg_stat_statements, planning time included.
export VELKOR_TEST_PG_OPTIONS="${VELKOR_TEST_PG_OPTIONS:-} -c shared_preload_libraries=pg_stat_statements -c pg_stat_statements.track_planning=on"
TRAVAIL=$(mktemp -d /tmp/velkor-bench.XXXXXX)
RES=$TRAVAIL/mesures.tsv
export BENCH_WRK=$racine/bench/wrk
MDP=banc-d-essai-2026
FILS_RESEAU=$(nproc)  # what the listener takes: a network thread per CPU the process may use (taskset)
: >"$RES"

PID=""
arreter_serveur() {
  if [ -n "$PID" ]; then kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; fi
  PID=""
}
nettoyer() {
  arreter_serveur
  bash outils/pg-test-cluster.sh stop >/dev/null 2>&1 || true
  rm -rf "$TRAVAIL"  # what is worth keeping was copied to $BUILD
}
trap nettoyer EXIT

journal() { echo "== $*" >&2; }

# ---------------------------------------------------------------- build
journal "construction (release) dans $BUILD"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKOR_TESTS=OFF -DVELKOR_BENCH=ON \
  >"$TRAVAIL/cmake.log" 2>&1 || { cat "$TRAVAIL/cmake.log" >&2; exit 1; }
cibles=(bench_beast_nu bench_micro bench_plancher_galerie)
if [ -z "${VELKOR_BENCH_BIN:-}" ]; then cibles+=(velkor-api); fi
ninja -C "$BUILD" -j3 "${cibles[@]}" >"$TRAVAIL/ninja.log" 2>&1 ||
  { tail -n 40 "$TRAVAIL/ninja.log" >&2; exit 1; }
BIN=${VELKOR_BENCH_BIN:-$racine/$BUILD/velkor-api}

# ---------------------------------------------------------------- helpers
rss_kio() { awk "/^$1:/{print \$2}" "/proc/$PID/status"; }

attendre_sonde() {
  for _ in $(seq 1 600); do
    if curl -sf -o /dev/null "http://127.0.0.1:$PORT/healthz"; then return 0; fi
    if ! kill -0 "$PID" 2>/dev/null; then echo "le serveur s'est arrêté :" >&2; tail -n 20 "$1" >&2; exit 1; fi
    sleep 0.1
  done
  echo "le serveur ne répond pas" >&2; exit 1
}

# demarrer_serveur LOG [DATABASE_URL]: the real binary, with a clean environment for the database.
demarrer_serveur() {
  local env_=(env -u PGHOST -u PGPORT -u PGUSER -u PGDATABASE -u PGPASSWORD -u DATABASE_URL
              "VELKOR_API_ADDR=127.0.0.1:$PORT" VELKOR_API_COOKIE_SECURE=0
              VELKOR_API_ARRET_PREAVIS_S=0)  # no balancer to warn: a stop between two runs drains at once
  if [ -n "${2:-}" ]; then env_+=("DATABASE_URL=$2"); fi
  "${env_[@]}" "$BIN" >"$1" 2>&1 &
  PID=$!
  attendre_sonde "$1"
}

# post PATH BODY: the JSON answer body, with the session cookie.
appel() {
  curl -s -X "$1" -H "Cookie: velkor_session=${BENCH_JETON:-}" -H 'Content-Type: application/json' \
    ${3:+--data-binary "$3"} "http://127.0.0.1:$PORT$2"
}

# The session cookie of a sign-up (first call) or a sign-in.
jeton_de() {
  curl -s -D - -o /dev/null -H 'Content-Type: application/json' --data-binary "$2" "http://127.0.0.1:$PORT$1" |
    tr -d '\r' | sed -n 's/^[Ss]et-[Cc]ookie: velkor_session=\([^;]*\);.*/\1/p' | awk 'NR == 1'
}

# sessions_de_banc FILE: as many sign-ins of the bench account as the most connections measured,
# one token a line; each wrk connection then works under a session of its own.
sessions_de_banc() {
  local n=${CONNEXIONS[-1]} i
  : >"$1"
  for i in $(seq 1 "$n"); do
    jeton_de /v0/auth/connexion "{\"email\":\"bench-0@exemple.test\",\"mot_de_passe\":\"$MDP\"}" >>"$1"
  done
  [ "$(grep -c . "$1")" -eq "$n" ] || { echo "connexions du banc : $(grep -c . "$1") jetons sur $n" >&2; exit 1; }
}

# The multiplexer's own 404 or 405 is plain text; a route's own answers are JSON.
route_presente() {
  local r
  r=$(curl -s -o /dev/null -w '%{http_code} %{content_type}' -X "$1" -H "Cookie: velkor_session=${BENCH_JETON:-}" \
    -H 'Content-Type: application/json' ${3:+--data-binary "$3"} "http://127.0.0.1:$PORT$2")
  case "$r" in 404\ text/plain* | 405\ *) return 1 ;; *) return 0 ;; esac
}

# cpu_arbre PID: the CPU time (user + system, clock ticks) of a process, all its threads and the
# children it has reaped, plus that of its living children. PostgreSQL's postmaster reaps each
# backend that ends: one that ends within a window counts first as a living child, then in the
# postmaster's reaped time, so that nothing it spent is lost or counted twice.
TOPS_PAR_S=$(getconf CLK_TCK)
cpu_arbre() {
  perl -e '
    my ($racine, $t) = (shift, 0);
    for my $f (glob "/proc/[0-9]*/stat") {
      open my $h, "<", $f or next;
      my $l = <$h>;
      close $h;
      next unless defined $l;
      my ($pid) = $l =~ /^(\d+)/;
      $l =~ s/^.*\) //s;  # the command name may hold spaces and parentheses
      my @c = split / /, $l;
      next unless $pid == $racine || $c[1] == $racine;
      $t += $c[11] + $c[12] + $c[13] + $c[14];
    }
    print "$t\n";' "$1"
}
# The cluster's CPU time: the postmaster and every process it started (backends, and the background
# workers whose share a request causes too), "-" while no cluster runs.
cpu_pg() {
  local f=$VELKOR_TEST_PG_DIR/data/postmaster.pid
  if [ -n "${PGCONN:-}" ] && [ -r "$f" ]; then cpu_arbre "$(head -n1 "$f")"; else echo -; fi
}
# ecart_us BEFORE AFTER: the CPU spent between two readings, in microseconds.
ecart_us() {
  if [ "$1" = - ] || [ "$2" = - ]; then echo -; else echo $(( ($2 - $1) * 1000000 / TOPS_PAR_S )); fi
}

# The gallery's statements over one measured run (INSTRUCTIONS set): reset just before it, read
# just after, one line per statement: its calls, plannings and times, and its first characters.
instructions_remises() { psql_ -At -c "SELECT pg_stat_statements_reset()" >/dev/null; }
instructions_lues() {
  local magasin=$1 route=$2 c=$3 n=$4
  printf '%s\t%s\t%s\tinstructions\t%s\n' "$magasin" "$route" "$c" "$n" >>"$RES"
  psql_ -At -F $'\t' -c "SELECT queryid, sum(calls), sum(plans), sum(total_plan_time), sum(total_exec_time),
        left(regexp_replace(min(query), '\s+', ' ', 'g'), 60)
      FROM pg_stat_statements
      WHERE dbid = (SELECT oid FROM pg_database WHERE datname = current_database())
        AND query NOT LIKE '%pg_stat_statements%'
      GROUP BY queryid ORDER BY sum(total_plan_time) + sum(total_exec_time) DESC" |
    while IFS= read -r l; do printf '%s\t%s\t%s\tinstruction\t%s\n' "$magasin" "$route" "$c" "$l"; done >>"$RES"
}

# Requests wrk left queued (sign-ins wait for a derivation slot) still run once it stops: the next
# run starts when the server has gone quiet, so that it measures nothing of them.
temps_cpu() { awk '{print $14 + $15}' "/proc/$PID/stat"; }
attendre_repos() {
  local avant apres
  for _ in $(seq 1 150); do
    avant=$(temps_cpu); sleep 0.2; apres=$(temps_cpu)
    [ $((apres - avant)) -le 2 ] && return 0
  done
}

# charge STORE ROUTE CONNECTIONS SCRIPT PATH: one wrk run; one line of the measures file.
charge() {
  local magasin=$1 route=$2 c=$3 script=$4 chemin=$5 t ligne
  [[ -z "${VELKOR_BENCH_ROUTES:-}" || "$route" =~ $VELKOR_BENCH_ROUTES ]] || return 0
  t=$(( c < 4 ? c : 4 ))
  attendre_repos
  # One unmeasured second first: the pool opens its connections and each new backend loads its
  # catalog caches on its first statements, the workers their allocator arenas; measured, that
  # start-up showed as a p99 of hundreds of milliseconds on an otherwise steady run.
  BENCH_FILS=$t wrk -t"$t" -c"$c" -d1s --timeout 30s -s "$BENCH_WRK/$script" "http://127.0.0.1:$PORT$chemin" >/dev/null 2>&1 || true
  attendre_repos
  echo 5 >"/proc/$PID/clear_refs"  # the peak RSS is measured per run
  if [ -n "${INSTRUCTIONS:-}" ]; then instructions_remises; fi
  # The CPU the server and the cluster spent over the measured run alone, for the requests it completed.
  local srv0 pg0 srv1 pg1 n
  srv0=$(cpu_arbre "$PID"); pg0=$(cpu_pg)
  ligne=$(BENCH_FILS=$t wrk -t"$t" -c"$c" -d"${DUREE}s" --timeout 30s -s "$BENCH_WRK/$script" "http://127.0.0.1:$PORT$chemin" 2>&1 |
    grep '^RESULTAT' || echo "RESULTAT 0 0 0 0 0 0")
  srv1=$(cpu_arbre "$PID"); pg1=$(cpu_pg)
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$magasin" "$route" "$c" "$(tr ' ' '\t' <<<"${ligne#RESULTAT }")" \
    "$(rss_kio VmHWM)" "$(rss_kio VmRSS)" "$(ecart_us "$srv0" "$srv1")" "$(ecart_us "$pg0" "$pg1")" >>"$RES"
  read -r _ _ _ n _ <<<"${ligne#RESULTAT }"
  if [ -n "${INSTRUCTIONS:-}" ]; then instructions_lues "$magasin" "$route" "$c" "$n"; fi
}

# The session rows rewritten so far (every update, then the HOT ones among them).
maj_session() {
  psql_ -At -F ' ' -c "SELECT n_tup_upd, n_tup_hot_upd FROM pg_stat_user_tables WHERE relname = 'session'"
}
# charge_galerie as charge: on PostgreSQL, also the session rows the run rewrote, against the number
# of sessions its connections use. A backend reports its counts up to ten seconds after its last
# statement: each reading waits that long.
charge_galerie() {
  if [ -z "${PGBENCH_PAGE:-}" ]; then charge "$@"; return; fi
  local u0 h0 u1 h1
  sleep 11; read -r u0 h0 <<<"$(maj_session)"
  INSTRUCTIONS=${STATS_INSTRUCTIONS:-} charge "$@"
  sleep 11; read -r u1 h1 <<<"$(maj_session)"
  printf '%s\t%s\t%s\tsessions\t%s\t%s\t%s\n' "$1" "$2" "$3" $((u1 - u0)) $((h1 - h0)) "$(grep -c . "$BENCH_JETONS")" >>"$RES"
}

absente() { printf '%s\t%s\t-\tabsente\n' "$1" "$2" >>"$RES"; }
note() { printf '%s\t%s\t-\tnote\t%s\n' "$1" "$2" "$3" >>"$RES"; }

# Every route of the table, in an order where writes come after the reads they would change.
routes_sous_charge() {
  local magasin=$1 c
  reference_beast "$magasin"
  for c in "${CONNEXIONS[@]}"; do charge "$magasin" "GET /healthz" "$c" commun.lua /healthz; done
  for c in "${CONNEXIONS[@]}"; do BENCH_EMAIL=bench-0@exemple.test BENCH_MDP=$MDP charge "$magasin" "connexion" "$c" connexion.lua /; done
  if route_presente GET "/v0/videos?limite=20"; then
    # On PostgreSQL each run follows pgbench of the same statements over as many connections: on a
    # shared machine a ratio is only worth something between two figures taken together. pgbench's
    # own rate moved by a factor of two between runs minutes apart, so the pair is taken TOURS times.
    local tour curseur
    for c in "${CONNEXIONS[@]}"; do
      for tour in $(seq 1 "$TOURS"); do
        [ -n "${PGBENCH_PAGE:-}" ] && pgbench_ "pgbench ${magasin#pg }" "galerie 1re page" "$c" "$PGBENCH_PAGE"
        [ -n "${PGBENCH_PAGE:-}" ] && pgbench_ "pgbench avant ${magasin#pg }" "galerie 1re page" "$c" "$PGBENCH_PAGE_AVANT"
        charge_galerie "$magasin" "galerie 1re page" "$c" galerie.lua /
      done
    done
    curseur=$(appel GET "/v0/videos?limite=20" | jq -r '.curseur_avant // empty')
    for c in "${CONNEXIONS[@]}"; do
      for tour in $(seq 1 "$TOURS"); do
        [ -n "${PGBENCH_CURSEUR:-}" ] && pgbench_ "pgbench ${magasin#pg }" "galerie curseur" "$c" "$PGBENCH_CURSEUR"
        [ -n "${PGBENCH_CURSEUR:-}" ] && pgbench_ "pgbench avant ${magasin#pg }" "galerie curseur" "$c" "$PGBENCH_CURSEUR_AVANT"
        BENCH_CURSEUR=$curseur charge_galerie "$magasin" "galerie curseur" "$c" galerie.lua /
      done
    done
  else
    absente "$magasin" "galerie 1re page"; absente "$magasin" "galerie curseur"
  fi
  for c in "${CONNEXIONS[@]}"; do charge "$magasin" "vidéo (marqueurs)" "$c" video.lua /; done
  # Three times the requests over as many connections: the peak must not follow the requests.
  DUREE=$((DUREE * 3)) charge "$magasin" "vidéo (marqueurs) 3× plus long" "${CONNEXIONS[-1]}" video.lua /
  if route_presente PUT "/v0/videos/$(head -n1 "$BENCH_IDS")/qualification" '{}'; then
    for c in "${CONNEXIONS[@]}"; do charge "$magasin" "qualification" "$c" qualification.lua /; done
  else
    absente "$magasin" "qualification"
  fi
  if [ -s "${BENCH_SEANCES:-}" ]; then
    for c in "${CONNEXIONS[@]}"; do
      [ -n "${PGBENCH_RESULTAT:-}" ] && pgbench_ "pgbench ${magasin#pg }" "résultat d'entraînement" "$c" "$PGBENCH_RESULTAT"
      charge "$magasin" "résultat d'entraînement" "$c" resultat.lua /
    done
  else
    absente "$magasin" "résultat d'entraînement"
  fi
  if [ -n "${PGBENCH_LIEUX:-}" ]; then
    for c in "${CONNEXIONS[@]}"; do
      pgbench_ "pgbench ${magasin#pg }" "lieux, plus proches d'abord" "$c" "$PGBENCH_LIEUX"
      charge "$magasin" "lieux, plus proches d'abord" "$c" lieux.lua /
    done
  else
    absente "$magasin" "lieux, plus proches d'abord"
  fi
  for c in "${CONNEXIONS[@]}"; do charge "$magasin" "création" "$c" creation.lua /; done
}

# preparer_entrainements DIR: 500 cards imported at once, then one training and its session per
# four connections of the most measured; their identifiers in DIR/cartes and DIR/seances.
preparer_entrainements() {
  local n=$(( (CONNEXIONS[-1] + 3) / 4 )) i e cartes
  : >"$1/cartes"; : >"$1/seances"
  route_presente POST /v0/cartes/import '{"cartes":[]}' || return 0
  cartes=$(seq 1 500 | awk '{printf "%s{\"video_ref\":\"banc\",\"t\":%d,\"boite\":1,\"statut\":\"en_cours\"}", (NR > 1 ? "," : ""), $1}')
  appel POST /v0/cartes/import "{\"cartes\":[$cartes]}" >/dev/null
  appel GET /v0/cartes | jq -r '.cartes[].id' >"$1/cartes"
  for i in $(seq 1 "$n"); do
    e=$(appel POST /v0/entrainements "{\"nom\":\"banc $i\",\"taille_lot\":10,\"strategie\":\"mix\"}" | jq -r '.id // empty')
    [ -n "$e" ] && appel POST "/v0/entrainements/$e/seances" | jq -r '.id // empty' >>"$1/seances"
  done
}

# The baseline, measured just before each store's probe: on a shared machine the rate drifts over a
# run, and a ratio is only worth something between two figures taken together.
reference_beast() {
  local serveur=$PID port=$PORT c
  PORT=$((port + 1))
  "$racine/$BUILD/bench/bench_beast_nu" "$PORT" "$FILS_RESEAU" &
  PID=$!
  attendre_sonde /dev/null
  for c in "${CONNEXIONS[@]}"; do charge "beast nu" "GET /healthz · $1" "$c" commun.lua /healthz; done
  arreter_serveur
  PID=$serveur PORT=$port
}

# ---------------------------------------------------------------- memory store
journal "magasin mémoire : $MEMOIRE vidéos par les routes"
demarrer_serveur "$TRAVAIL/memoire.log"
note "mémoire" "RSS au repos" "$(rss_kio VmRSS)"
BENCH_JETON=$(jeton_de /v0/auth/inscription \
  "{\"email\":\"bench-0@exemple.test\",\"mot_de_passe\":\"$MDP\",\"prenom\":\"Banc\",\"attestation_18\":true,\"conditions_version\":\"2026-12\"}")
export BENCH_JETON
sessions_de_banc "$TRAVAIL/jetons-memoire"
export BENCH_JETONS=$TRAVAIL/jetons-memoire
mkdir -p "$TRAVAIL/entrainements-memoire"
preparer_entrainements "$TRAVAIL/entrainements-memoire"
export BENCH_CARTES=$TRAVAIL/entrainements-memoire/cartes BENCH_SEANCES=$TRAVAIL/entrainements-memoire/seances
# The notebook entries the sheets point at, when their routes exist.
fiche='"niveau":"intermediaire","etiquettes":["sugar push","whip","musicalité"]'
profs=()
for nom in Camille Dominique; do
  id=$(appel POST /v0/profs "{\"nom\":\"$nom\"}" | jq -r '.id // empty' 2>/dev/null || true)
  [ -n "$id" ] && profs+=("\"$id\"")
done
[ ${#profs[@]} -gt 0 ] && fiche+=",\"prof_ids\":[$(IFS=,; echo "${profs[*]}")]"
lieu=$(appel POST /v0/lieux-perso '{"alias":"salle du mardi"}' | jq -r '.id // empty' 2>/dev/null || true)
[ -n "$lieu" ] && fiche+=",\"lieu_perso_id\":\"$lieu\""
evenement=$(appel POST /v0/evenements '{"nom":"Festival 1"}' | jq -r '.id // empty' 2>/dev/null || true)
[ -n "$evenement" ] && fiche+=",\"evenement_id\":\"$evenement\""
export BENCH_FICHE="{$fiche}"
qualifier=""
premiere=$(appel POST /v0/videos '{"titre":"sonde","source":"fichier"}' | jq -r .id)
if route_presente PUT "/v0/videos/$premiere/qualification" '{}'; then qualifier=$BENCH_FICHE; fi
# wrk runs for its whole duration even once every thread has stopped: it is interrupted once the
# identifiers are all written.
BENCH_QUOTA=$(( (MEMOIRE + 3) / 4 )) BENCH_SORTIE=$TRAVAIL/ids-memoire BENCH_FICHE=$qualifier \
  wrk -t4 -c4 -d3600s --timeout 30s -s "$BENCH_WRK/remplir.lua" "http://127.0.0.1:$PORT/" >/dev/null &
remplissage=$!
while kill -0 "$remplissage" 2>/dev/null && [ "$(cat "$TRAVAIL"/ids-memoire.* 2>/dev/null | wc -l)" -lt "$MEMOIRE" ]; do
  sleep 0.5
done
kill -INT "$remplissage" 2>/dev/null || true
wait "$remplissage" 2>/dev/null || true
cat "$TRAVAIL"/ids-memoire.* | awk 'NR <= 1000' >"$TRAVAIL/ids-memoire"  # head would break the pipe
export BENCH_IDS=$TRAVAIL/ids-memoire
n=$(cat "$TRAVAIL"/ids-memoire.* | wc -l)
note "mémoire" "contenu" "$n vidéos d'un compte par les routes ; fiches : $([ -n "$qualifier" ] && echo oui || echo "non (route absente)") ; profs : $([ ${#profs[@]} -gt 0 ] && echo oui || echo "non (route absente)") ; lieu : $([ -n "$lieu" ] && echo oui || echo "non (route absente)") ; événement : $([ -n "$evenement" ] && echo oui || echo "non (route absente)") ; vignettes : non (dépôt par les routes non mesuré)"
note "mémoire" "RSS rempli" "$(rss_kio VmRSS)"
note "mémoire" "entraînements" "$(grep -c . "$BENCH_CARTES") cartes, $(grep -c . "$BENCH_SEANCES") séances ; lieux : aucun (sans géocodeur, le magasin mémoire n'a de lieux situés que par les routes)"
routes_sous_charge "mémoire"
arreter_serveur
unset BENCH_JETON BENCH_JETONS BENCH_FICHE BENCH_CARTES BENCH_SEANCES

# ---------------------------------------------------------------- PostgreSQL
journal "grappe PostgreSQL jetable"
PGCONN=$(bash outils/pg-test-cluster.sh start)
psql_() { psql -X -q -v ON_ERROR_STOP=1 "$PGCONN dbname=$BASE" "$@"; }
LOGPG=$VELKOR_TEST_PG_DIR/postgres.log

# capturer_requete PATH OUT [METHOD BODY]: the statements one request issues, as the server sent them (parameters
# written in place as literals), taken from the server log of the cluster.
capturer_requete() {
  local avant
  psql -X -q "$PGCONN dbname=postgres" -c "ALTER SYSTEM SET log_statement = 'all'" -c "SELECT pg_reload_conf()" >/dev/null
  sleep 0.5
  avant=$(stat -c %s "$LOGPG")
  appel "${3:-GET}" "$1" "${4:-}" >/dev/null
  sleep 0.5
  psql -X -q "$PGCONN dbname=postgres" -c "ALTER SYSTEM RESET log_statement" -c "SELECT pg_reload_conf()" >/dev/null
  tail -c +"$((avant + 1))" "$LOGPG" | perl "$racine/bench/pgbench/capturer.pl" >"$2"
  grep -q ';$' "$2" || { echo "aucune instruction de $1 dans $LOGPG" >&2; exit 1; }
}

# pgbench_ STORE ROUTE CONNECTIONS SCRIPT: as the server sees its clients, under the sessions wrk
# uses (their digests in HACHES). The script carries the digest of BENCH_JETON; each pgbench client
# keeps one bench session of its own instead (chosen by its client_id), as wrk's connections never
# share one: two clients drawing the same session would queue on its row lock, which the server's
# figures do not pay. One pgbench process: one window for every client.
pgbench_() {
  local magasin=$1 route=$2 c=$3 script=$4 t hache sortie tps lat p99 pg0 pg1 n
  [[ -z "${VELKOR_BENCH_ROUTES:-}" || "$route" =~ $VELKOR_BENCH_ROUTES ]] || return 0
  t=$(( c < 4 ? c : 4 ))
  hache=$(sed -n "s/.*WHERE jeton_hash = '\([0-9a-f]*\)'.*/\1/p" "$script" | head -n1)
  awk -v hache="$hache" -v haches="$HACHES" '
    BEGIN { while ((getline h < haches) > 0) { n++; h_[n] = h } }
    index($0, hache) == 0 { print; next }
    {
      for (k = 1; k <= n; k++) {
        l = $0; gsub(hache, h_[k], l)
        print (k == 1 ? "\\if" : "\\elif") " :client_id = " (k - 1)
        print l
      }
      print "\\endif"
    }' "$script" >"$TRAVAIL/pgbench-sessions.sql"
  rm -f "$TRAVAIL"/pgbench-journal.*
  pg0=$(cpu_pg)
  # The per-transaction log gives pgbench's own p99, the database's share of the server's tail.
  sortie=$(pgbench -n -M "${VELKOR_BENCH_PGBENCH_MODE:-prepared}" -c "$c" -j "$t" -T "$DUREE" -l --log-prefix="$TRAVAIL/pgbench-journal" \
    -f "$TRAVAIL/pgbench-sessions.sql" "$PGCONN dbname=$BASE" 2>&1 || true)
  # Read at once, as pgbench's backends end, the cluster's time missed most of their run (17 µs of
  # CPU a page where a second later it read 600): it is read once every pgbench backend is gone.
  for _ in $(seq 1 50); do
    [ "$(psql_ -At -c "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'pgbench'")" = 0 ] && break
    sleep 0.1
  done
  sleep 0.2
  pg1=$(cpu_pg)
  n=$(sed -n 's/^number of transactions actually processed: \([0-9]*\).*/\1/p' <<<"$sortie")
  tps=$(sed -n 's/^tps = \([0-9.]*\) (without initial connection time)/\1/p' <<<"$sortie")
  lat=$(sed -n 's/^latency average = \([0-9.]*\) ms/\1/p' <<<"$sortie" | head -n1)
  if [ -z "$tps" ]; then echo "$sortie" | tail -n 5 >&2; tps=0; lat=0; fi
  p99=$(cat "$TRAVAIL"/pgbench-journal.* 2>/dev/null | awk '{print $3}' | sort -n |
    awk '{v[NR] = $1} END {if (NR) print v[int(NR * 0.99 + 0.999)]; else print "-"}')
  # The transactions pgbench completed stand where wrk's requests do; no server in the way, only the cluster's CPU.
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t-\t-\t-\t-\t-\t%s\n' "$magasin" "$route" "$c" "$tps" "$(awk "BEGIN{printf \"%d\", $lat * 1000}")" \
    "$p99" "${n:-0}" "$(ecart_us "$pg0" "$pg1")" >>"$RES"
}

# plancher_ STORE: what the gallery's first page costs the cluster with no server in the way, its
# statements sent by the server's own pool (bench/plancher_galerie.cpp), then the floor of today's
# tables: the page's videos by the ordered range, with their sheets, with their teachers' links.
# As many clients as cores, one live session of the bench account; the variants taken in turn,
# TOURS times.
plancher_() {
  local magasin=$1 v tour pg0 pg1 n
  [[ -z "${VELKOR_BENCH_ROUTES:-}" || "galerie 1re page · plancher" =~ $VELKOR_BENCH_ROUTES ]] || return 0
  for tour in $(seq 1 "$TOURS"); do
    for v in vide session page requete videos fiches liens; do
      pg0=$(cpu_pg)
      n=$("$racine/$BUILD/bench/bench_plancher_galerie" "$PGCONN dbname=$BASE" "$(head -n1 "$HACHES")" "$v" \
        "$FILS_RESEAU" "$DUREE")
      sleep 0.2  # the backends' last ticks
      pg1=$(cpu_pg)
      printf '%s\t%s\t%s\t%s\t-\t-\t%s\t-\t-\t-\t-\t-\t%s\n' "$magasin" "galerie 1re page · plancher $v" "$FILS_RESEAU" \
        "$(( n / DUREE ))" "$n" "$(ecart_us "$pg0" "$pg1")" >>"$RES"
    done
  done
}

for N in "${TAILLES[@]}"; do
  BASE=velkor_bench_$N
  magasin="pg $N"
  journal "PostgreSQL : $N vidéos"
  psql -X -q "$PGCONN dbname=postgres" -c "DROP DATABASE IF EXISTS $BASE" -c "CREATE DATABASE $BASE" >/dev/null
  psql_ -c "CREATE EXTENSION postgis" >/dev/null
  # Loaded at the cluster's start only: a cluster left running by an earlier run may lack it.
  STATS_INSTRUCTIONS=""
  if psql_ -At -c "SHOW shared_preload_libraries" | grep -qw pg_stat_statements &&
     psql_ -c "CREATE EXTENSION pg_stat_statements" >/dev/null 2>&1; then
    STATS_INSTRUCTIONS=1
  else
    note "$magasin" "instructions" "pg_stat_statements non chargé par la grappe : pas de relevé des instructions"
  fi
  demarrer_serveur "$TRAVAIL/pg-$N.log" "$PGCONN dbname=$BASE"
  note "$magasin" "RSS au repos" "$(rss_kio VmRSS)"
  jeton_de /v0/auth/inscription \
    "{\"email\":\"bench-0@exemple.test\",\"mot_de_passe\":\"$MDP\",\"prenom\":\"Banc\",\"attestation_18\":true,\"conditions_version\":\"2026-12\"}" >/dev/null
  debut=$(date +%s)
  psql_ -v videos="$N" -v comptes="$COMPTES" -v modele=bench-0@exemple.test -f bench/donnees.sql >/dev/null
  # Vacuumed at once: otherwise the first reads set hint bits page by page and autovacuum wakes up
  # on the fresh rows in the middle of the measures, and both show as tail latency.
  psql_ -c "VACUUM (ANALYZE)" -c "CHECKPOINT" >/dev/null
  note "$magasin" "contenu" "$N vidéos en SQL sur $COMPTES comptes, dont $(( (N + 1) / 2 )) au compte mesuré ; fiches, profs, lieux, événements, vignettes : oui ; $(( $(date +%s) - debut )) s"
  BENCH_JETON=$(jeton_de /v0/auth/connexion "{\"email\":\"bench-0@exemple.test\",\"mot_de_passe\":\"$MDP\"}")
  export BENCH_JETON
  sessions_de_banc "$TRAVAIL/jetons-$N"
  export BENCH_JETONS=$TRAVAIL/jetons-$N
  compte=$(psql_ -At -c "SELECT id FROM compte WHERE email_principal = 'bench-0@exemple.test'")
  # The digests of those sessions, for pgbench: the newest sessions of the account, before the
  # sign-in runs add more.
  psql_ -At -c "SELECT jeton_hash FROM session WHERE compte_id = '$compte' ORDER BY cree_le DESC LIMIT ${CONNEXIONS[-1]}" \
    >"$TRAVAIL/haches-$N"
  HACHES=$TRAVAIL/haches-$N
  psql_ -At -c "SELECT 'vid_' || id FROM video WHERE compte_id = '$compte' ORDER BY random() LIMIT 1000" >"$TRAVAIL/ids-$N"
  export BENCH_IDS=$TRAVAIL/ids-$N
  export BENCH_FICHE
  BENCH_FICHE=$(psql_ -At -c "SELECT json_build_object('niveau', 'avance', 'etiquettes', json_build_array('sugar push', 'whip', 'musicalité'),
      'prof_ids', (SELECT json_agg('prof_' || id) FROM (SELECT id FROM prof WHERE compte_id = '$compte' ORDER BY nom LIMIT 2) p),
      'lieu_perso_id', (SELECT 'lieupers_' || id FROM lieu_perso WHERE compte_id = '$compte' LIMIT 1),
      'evenement_id', (SELECT 'even_' || id FROM evenement WHERE compte_id = '$compte' LIMIT 1))")

  # The place referential, and the bench account a verified member in a zone at its centre.
  psql_ -v lieux="$LIEUX" -v createur=bench-0@exemple.test -f bench/lieux.sql >/dev/null
  psql_ -c "UPDATE compte SET email_verifie = true, telephone_verifie = true WHERE id = '$compte'" >/dev/null
  zone=$(appel POST /v0/zones '{"nom":"Lyon","latitude":45.7578,"longitude":4.832}' | jq -r '.id // empty')
  appel PUT /v0/profil/zone "{\"zone_id\":\"$zone\"}" >/dev/null
  mkdir -p "$TRAVAIL/entrainements-$N"
  preparer_entrainements "$TRAVAIL/entrainements-$N"
  export BENCH_CARTES=$TRAVAIL/entrainements-$N/cartes BENCH_SEANCES=$TRAVAIL/entrainements-$N/seances
  capturer_requete "/v0/lieux" "$TRAVAIL/lieux-$N.sql"
  grep -q '<->' "$TRAVAIL/lieux-$N.sql" && proximite="oui" || proximite="NON"
  capturer_requete "/v0/seances/$(head -n1 "$BENCH_SEANCES")/resultat" "$TRAVAIL/resultat-$N.sql" POST \
    "{\"carte_id\":\"$(head -n1 "$BENCH_CARTES")\",\"resultat\":\"presque\"}"
  cp "$TRAVAIL/lieux-$N.sql" "$racine/$BUILD/bench-pgbench-lieux-$N.sql"
  cp "$TRAVAIL/resultat-$N.sql" "$racine/$BUILD/bench-pgbench-resultat-$N.sql"
  note "$magasin" "lieux et entraînements" "$LIEUX lieux en SQL, tri par distance dans la liste : $proximite ; $(grep -c . "$BENCH_CARTES") cartes, $(grep -c . "$BENCH_SEANCES") séances ; résultat : $(grep -c ';$' "$TRAVAIL/resultat-$N.sql") instructions ; fichiers $BUILD/bench-pgbench-{lieux,resultat}-$N.sql"

  # The gallery's answers, before any write changes them: those of the build compared with, when
  # one is named, then this one's, on the same library and the same session.
  reponses=$racine/$BUILD/bench-reponses-$N
  rm -rf "$reponses" "$reponses-avant"
  if [ -n "${VELKOR_BENCH_BIN_AVANT:-}" ]; then
    arreter_serveur
    BIN_MESURE=$BIN BIN=$VELKOR_BENCH_BIN_AVANT
    demarrer_serveur "$TRAVAIL/pg-$N-avant.log" "$PGCONN dbname=$BASE"
    bash bench/galerie_reponses.sh "http://127.0.0.1:$PORT" "$BENCH_JETON" "$reponses-avant" >/dev/null
    arreter_serveur
    BIN=$BIN_MESURE
    demarrer_serveur "$TRAVAIL/pg-$N.log" "$PGCONN dbname=$BASE"
  fi
  requetes=$(bash bench/galerie_reponses.sh "http://127.0.0.1:$PORT" "$BENCH_JETON" "$reponses")
  if [ -n "${VELKOR_BENCH_BIN_AVANT:-}" ]; then
    if ! diff -r "$reponses-avant" "$reponses" >"$TRAVAIL/reponses.diff"; then
      echo "réponses de la galerie différentes de celles de $VELKOR_BENCH_BIN_AVANT ($N vidéos) :" >&2
      head -c 4000 "$TRAVAIL/reponses.diff" >&2
      exit 1
    fi
    note "$magasin" "réponses de la galerie" "$requetes requêtes, identiques octet pour octet à celles de $VELKOR_BENCH_BIN_AVANT ; $BUILD/bench-reponses-$N{,-avant}"
  else
    note "$magasin" "réponses de la galerie" "$requetes requêtes gardées dans $BUILD/bench-reponses-$N"
  fi

  # The limit: pgbench running the gallery's own statements, captured before any write changes the page.
  curseur=$(appel GET "/v0/videos?limite=20" | jq -r '.curseur_avant // empty')
  capturer_requete "/v0/videos?limite=20" "$TRAVAIL/galerie-$N.sql"
  capturer_requete "/v0/videos?limite=20&curseur=$curseur" "$TRAVAIL/galerie-curseur-$N.sql"
  # Kept beside the table; the note names each statement by its first words and checks that the
  # cursor page really carries its keyset condition.
  cp "$TRAVAIL/galerie-$N.sql" "$racine/$BUILD/bench-pgbench-galerie-$N.sql"
  cp "$TRAVAIL/galerie-curseur-$N.sql" "$racine/$BUILD/bench-pgbench-galerie-curseur-$N.sql"
  sortes=$(perl -ne 'print "$1 $2\n" if /^(UPDATE|SELECT|WITH) (?:.*? FROM )?([a-z_]+)/' "$TRAVAIL/galerie-$N.sql" | paste -sd, -)
  grep -q '(video.cree_le, video.id) <' "$TRAVAIL/galerie-curseur-$N.sql" && cond="oui" || cond="NON"
  note "$magasin" "pgbench" "instructions capturées du serveur, $(grep -c ';$' "$TRAVAIL/galerie-$N.sql") par page ($sortes) ; condition du curseur dans la page suivante : $cond ; une session par connexion ; fichiers $BUILD/bench-pgbench-galerie*-$N.sql"
  # The five statements a page cost before (bench/pgbench/galerie_avant.sql) on the same two pages:
  # the server of today against what the server used to ask of PostgreSQL.
  ordre_ajout="FROM video WHERE compte_id = '$compte' ORDER BY cree_le DESC, id DESC"
  ids_page() { psql_ -At -c "SELECT '{' || string_agg(id::text, ',') || '}' FROM (SELECT id $ordre_ajout OFFSET $1 LIMIT 20) p"; }
  IFS='|' read -r borne_cree borne_id <<<"$(psql_ -At -F '|' -c "SELECT cree_le, id $ordre_ajout OFFSET 19 LIMIT 1")"
  avant_() {
    sed -e '/^--/d' -e "s|@HACHE@|$(printf %s "$BENCH_JETON" | sha256sum | cut -d' ' -f1)|g" -e "s|@COMPTE@|$compte|g" \
      -e "s|@CURSEUR@|$2|g" -e "s|@IDS@|$3|g" bench/pgbench/galerie_avant.sql >"$1"
  }
  avant_ "$TRAVAIL/galerie-avant-$N.sql" "" "$(ids_page 0)"
  avant_ "$TRAVAIL/galerie-curseur-avant-$N.sql" \
    " AND (video.cree_le, video.id) < ('$borne_cree'::timestamptz, '$borne_id'::uuid)" "$(ids_page 20)"
  plancher_ "plancher ${magasin#pg }"
  PGBENCH_PAGE=$TRAVAIL/galerie-$N.sql PGBENCH_CURSEUR=$TRAVAIL/galerie-curseur-$N.sql \
    PGBENCH_PAGE_AVANT=$TRAVAIL/galerie-avant-$N.sql PGBENCH_CURSEUR_AVANT=$TRAVAIL/galerie-curseur-avant-$N.sql \
    PGBENCH_LIEUX=$TRAVAIL/lieux-$N.sql PGBENCH_RESULTAT=$TRAVAIL/resultat-$N.sql routes_sous_charge "$magasin"
  arreter_serveur
  unset BENCH_JETON BENCH_JETONS BENCH_CARTES BENCH_SEANCES
done

# ---------------------------------------------------------------- micro-benchmarks
if [ "$MICRO" = 1 ]; then
  journal "micro-benchmarks"
  "$racine/$BUILD/bench/bench_micro" --benchmark_min_time=0.5 --benchmark_format=csv 2>/dev/null |
    awk -F, 'NR > 1 && $1 !~ /^name/ {gsub(/"/, "", $1); gsub(/"/, "", $8); printf "micro\t%s %s\t-\tmicro\t%.0f\t%.0f\n", $1, $8, $3, $4}' >>"$RES"
fi

# ---------------------------------------------------------------- table
perl "$racine/bench/tableau.pl" "$RES" "${CONNEXIONS[*]}" "${TAILLES[*]}" | tee "$racine/$BUILD/bench-resultats.txt"
