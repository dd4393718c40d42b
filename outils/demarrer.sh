#!/usr/bin/env bash
# Installs what is missing, builds, and starts the server in memory mode on :8481.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
cd "$racine"
bash outils/installer.sh
cmake -S . -B build -G Ninja >/dev/null
ninja -C build velkor-api
export VELKOR_MAGASIN_MEMOIRE="${VELKOR_MAGASIN_MEMOIRE:-1}"
exec ./build/velkor-api
