#!/usr/bin/env bash
# The typed client a front end generates from an OpenAPI document (docs/openapi.json when none is
# given), compiled under `tsc --strict` with client/appels.ts, a few typed calls that narrow and read
# the answers: a schema that generates types a front end cannot use fails here.
set -uo pipefail
ici=$(cd "$(dirname "$0")" && pwd)
document=$(realpath "${1:-$ici/../../docs/openapi.json}")
[ -x "$ici/node_modules/.bin/tsc" ] || { echo "outils/openapi : paquets absents (bash outils/installer.sh)"; exit 2; }
# Beside node_modules, so that the calls find openapi-fetch; one folder a run.
dossier=$(mktemp -d "$ici/.client-XXXXXX")
trap 'rm -rf "$dossier"' EXIT
cp "$ici/client/appels.ts" "$ici/client/tsconfig.json" "$dossier/"
# From that folder: the generator would otherwise take the linter's settings of this one as its own.
cd "$dossier" || exit 2
"$ici/node_modules/.bin/openapi-typescript" "$document" -o "$dossier/velkor.d.ts" --silent || exit 1
"$ici/node_modules/.bin/tsc" -p "$dossier/tsconfig.json"
