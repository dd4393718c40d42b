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
fuzz=build-fuzz
if [ "${1:-}" = "--sanitize" ]; then
  dossier=build-asan
  # clang 19, the fuzz targets' compiler, with the fuzz targets in the same build: it compiles the
  # tree under both sanitizers in less time than g++ (its precompiled header is read lazily), and the
  # fuzz run after the tests needs no build of its own.
  # The benchmarks keep compiling in the normal build; nothing runs them under the sanitizers.
  export CXX=clang++-19
  options+=(-DVELKOR_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_BENCH=OFF)
  # CMake keeps the compiler a folder was first configured with: one made by g++ starts afresh.
  if [ -f "$dossier/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:FILEPATH=.*clang++-19$' "$dossier/CMakeCache.txt"; then
    rm -rf "$dossier"
  fi
  fuzz=$dossier
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # The stacks of a report with their functions, files and lines.
  [ -x /usr/lib/llvm-19/bin/llvm-symbolizer ] && export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-19/bin/llvm-symbolizer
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

# A short run of every fuzz target: from the sanitizer build itself, or from a clang build of their
# own in build-fuzz/ after the normal build. VELKOR_TESTS_FUZZ=0 leaves it out (CI runs it once, in
# the sanitizer pass).
if [ "${VELKOR_TESTS_FUZZ:-1}" != 0 ]; then
  VELKOR_FUZZ_DOSSIER=$fuzz etape fuzz bash fuzz/run.sh "${VELKOR_FUZZ_SECONDES:-3}"
fi
