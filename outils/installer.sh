#!/usr/bin/env bash
# Installs what is missing to build, run and test the server on a Debian 12 machine. Idempotent:
# when every package is already there it asks no registry at all.
set -euo pipefail

paquets=(
  g++ cmake ninja-build pkg-config ccache
  # The linker (CMakeLists.txt says why).
  lld
  # GNU time: each CI step's wall and CPU time.
  time
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libssl-dev libargon2-dev argon2 libcurl4-openssl-dev libfmt-dev libpq-dev
  # The server binary's allocator.
  libjemalloc-dev
  postgresql-15 postgresql-15-postgis-3 postgresql-contrib
  googletest libgtest-dev libgmock-dev libbenchmark-dev wrk
  # The fuzz targets: libstdc++ 12's <expected> needs a clang of 19 or later, with libFuzzer.
  clang-19 libclang-rt-19-dev
  # The format check of CI (outils/format.sh) against .clang-format.
  clang-format-19
  nodejs npm
  # The browser test: Debian's Chromium, driven headless by playwright-core (tests/pairs); Playwright's
  # own browser download is never used, as it reaches outside the package registries.
  chromium
  # The check of the answers against docs/openapi.json (JSON Schema 2020-12), with its "uri" format.
  python3-jsonschema python3-rfc3987
  # The balancer of the rolling-restart test, which runs its own with its own configuration.
  haproxy
)
# Node.js may come from elsewhere than Debian; then its npm is there too.
if command -v node >/dev/null && command -v npm >/dev/null; then
  paquets=("${paquets[@]/nodejs}"); paquets=("${paquets[@]/npm}")
fi

manquants=()
for p in "${paquets[@]}"; do
  [ -n "$p" ] || continue
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    manquants+=("$p")
  fi
done
if [ ${#manquants[@]} -gt 0 ]; then
  echo "installation : ${manquants[*]}"
  sudo_=""; [ "$(id -u)" -eq 0 ] || sudo_="sudo"
  $sudo_ apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -qq --no-install-recommends "${manquants[@]}"
  # The package starts a service of its own where systemd runs; installed here for the tests alone,
  # it is not left running. A haproxy the machine had before is left as it was.
  if [[ " ${manquants[*]} " == *" haproxy "* ]] && command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
    $sudo_ systemctl disable --now haproxy.service >/dev/null 2>&1 || true
  fi
fi

# The npm packages of the tests, each folder installed again when its lock file changed since its last
# install: the local peers (object store, SMTP relay, identity provider) and the browser's driver in
# tests/pairs, and the checks of the API reference (official schema, linter, generated client) in
# outils/openapi.
racine=$(cd "$(dirname "$0")/.." && pwd)
for dossier in "$racine/tests/pairs" "$racine/outils/openapi"; do
  if [ -f "$dossier/package.json" ] &&
     { [ ! -f "$dossier/node_modules/.package-lock.json" ] || [ "$dossier/package-lock.json" -nt "$dossier/node_modules/.package-lock.json" ]; }; then
    (cd "$dossier" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
