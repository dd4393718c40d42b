#!/usr/bin/env bash
# Installs what the tests need, builds, starts a throwaway PostgreSQL cluster and runs every test.
#   bash outils/tests.sh              normal build in build/
#   bash outils/tests.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
cd "$racine"

dossier=build
options=(-DVELKOR_WERROR=ON)
# VELKOR_DEBUG_LIGNES=1: debug info in line tables only (CMakeLists.txt says what it costs and saves).
[ "${VELKOR_DEBUG_LIGNES:-0}" = 1 ] && options+=(-DVELKOR_DEBUG_LIGNES=ON)
if [ "${1:-}" = "--sanitize" ]; then
  dossier=build-asan
  # The benchmarks keep compiling in the normal build; nothing runs them under the sanitizers.
  options+=(-DVELKOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DVELKOR_BENCH=OFF)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

# Each step's wall and CPU time, in the log.
# (GNU time comes with the installer; before it, the step runs untimed.)
etape() {
  local nom=$1; shift
  if [ -x /usr/bin/time ]; then /usr/bin/time -f "temps $nom : %e s mur, %U s user, %S s sys" "$@"; else "$@"; fi
}

etape installation bash outils/installer.sh
etape configuration cmake -S . -B "$dossier" -G Ninja "${options[@]}" >/dev/null
etape compilation ninja -C "$dossier"

VELKOR_TEST_PG="$(bash outils/pg-test-cluster.sh start)"
export VELKOR_TEST_PG
trap 'bash outils/pg-test-cluster.sh stop >/dev/null 2>&1 || true' EXIT
etape tests ctest --test-dir "$dossier" --output-on-failure -j "$(nproc)"

# A short run of every fuzz target (its own clang build in build-fuzz/, shared by both modes);
# VELKOR_TESTS_FUZZ=0 leaves it out, for a caller that has just run it on that same build.
if [ "${VELKOR_TESTS_FUZZ:-1}" != 0 ]; then
  etape fuzz bash fuzz/run.sh "${VELKOR_FUZZ_SECONDES:-3}"
fi
