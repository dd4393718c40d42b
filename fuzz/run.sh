#!/usr/bin/env bash
# Builds every fuzz target with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz/, then runs each one for the given time, seeded from fuzz/corpus/<target>/.
#   bash fuzz/run.sh 5                     five seconds per target (the test suite's smoke run)
#   bash fuzz/run.sh 0 1000000 [target…]   a number of executions instead of a time
# New inputs are kept in <build>/corpus/<target>/, not in the committed seeds. A finding stops
# the script with a failure status and leaves the reproducing input in <build>/trouvailles/.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
cd "$racine"

secondes=${1:?usage: fuzz/run.sh <secondes> [executions] [cible...]}
executions=${2:-0}
shift $(( $# >= 2 ? 2 : 1 ))

# libstdc++ 12's <expected> needs __cpp_concepts >= 202002L, which clang only announces from 19 on.
compilateur=clang++-19
command -v "$compilateur" >/dev/null || { echo "$compilateur absent : bash outils/installer.sh" >&2; exit 1; }

# VELKOR_FUZZ_DOSSIER: the build folder, build-fuzz/ by default. One configured already with
# -DVELKOR_FUZZ=ON (the sanitizer build of outils/tests.sh) keeps its own settings.
dossier=${VELKOR_FUZZ_DOSSIER:-build-fuzz}
mkdir -p "$dossier"
if ! grep -qs '^VELKOR_FUZZ:BOOL=ON' "$dossier/CMakeCache.txt"; then
  CXX=$compilateur cmake -S . -B "$dossier" -G Ninja -DVELKOR_FUZZ=ON -DVELKOR_TESTS=OFF -DVELKOR_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$dossier/cmake.log" 2>&1 || { cat "$dossier/cmake.log" >&2; exit 1; }
fi
cibles=("$@")
if [ ${#cibles[@]} -eq 0 ]; then
  mapfile -t cibles < <(sed -n 's/^velkor_fuzz(\([a-z_0-9]*\) .*/\1/p' fuzz/CMakeLists.txt)
fi
chrono=(); [ -x /usr/bin/time ] && chrono=(/usr/bin/time -f "temps compilation fuzz : %e s mur, %U s user, %S s sys")
"${chrono[@]}" ninja -C "$dossier" -j "${VELKOR_FUZZ_JOBS:-3}" "${cibles[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
symboliseur=$(ls /usr/lib/llvm-19/bin/llvm-symbolizer /usr/bin/llvm-symbolizer 2>/dev/null | head -1 || true)
[ -n "$symboliseur" ] && export ASAN_SYMBOLIZER_PATH="$symboliseur"
mkdir -p "$dossier/trouvailles"
echec=0
for c in "${cibles[@]}"; do
  travail="$dossier/corpus/$c"
  mkdir -p "$travail" "fuzz/corpus/$c"
  limite=(-max_total_time="$secondes")
  [ "$executions" -gt 0 ] && limite=(-runs="$executions")
  journal="$dossier/fuzz_$c.log"
  propres=()
  case "$c" in
    # The listener's threads allocate after the input's run has returned, so a per-input leak check
    # would only ever see noise; leaks are still checked when the run ends.
    http) propres=(-detect_leaks=0) ;;
  esac
  if "$dossier/fuzz/fuzz_$c" "${limite[@]}" "${propres[@]}" -max_len=8192 -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
       -artifact_prefix="$dossier/trouvailles/$c-" "$travail" "fuzz/corpus/$c" >"$journal" 2>&1; then
    faites=$(sed -n 's/^stat::number_of_executed_units: *//p' "$journal")
    echo "fuzz $c : ${faites:-?} exécutions, aucune trouvaille"
  else
    echo "fuzz $c : TROUVAILLE (voir $journal)" >&2
    tail -40 "$journal" >&2
    echec=1
  fi
done
exit $echec
