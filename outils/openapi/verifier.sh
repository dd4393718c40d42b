#!/usr/bin/env bash
# An OpenAPI document (docs/openapi.json when none is given) as front-end tools read it: valid against
# the official OpenAPI 3.1 schema, and clean under the linter's recommended rules, warnings included.
# Prints what either tool found; exit status 1 when either found anything.
set -uo pipefail
ici=$(cd "$(dirname "$0")" && pwd)
document=$(realpath "${1:-$ici/../../docs/openapi.json}")
cd "$ici" || exit 2
[ -x node_modules/.bin/validate-api ] || { echo "outils/openapi : paquets absents (bash outils/installer.sh)"; exit 2; }
statut=0
schema=$(node_modules/.bin/validate-api "$document")
if ! grep -q '"valid": true' <<<"$schema"; then echo "$schema"; statut=1; fi
# The linter neither reports its use nor looks for a newer release: the tests run offline.
if ! lint=$(REDOCLY_TELEMETRY=off REDOCLY_SUPPRESS_UPDATE_NOTICE=true \
           node_modules/.bin/redocly lint "$document" --format=stylish 2>&1); then
  # Less the banner of the linter's own release notices.
  grep -v '[║╔╚]' <<<"$lint"; statut=1
fi
exit $statut
