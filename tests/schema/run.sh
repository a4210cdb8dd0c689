#!/usr/bin/env bash
# Installs the schema checker's packages from the lock file into WORK (once
# per lock file) and runs a checker: run.sh QUARVEL WORK [PROJECT-FILE...]
# runs the manifest check; CHECKER=check-policy-reports.mjs run.sh QUARVEL WORK
# runs that one.
set -euo pipefail
quarvel=$1
work=$2
shift 2
src=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
if [ ! -d "$work/node_modules" ] || ! cmp -s "$src/package-lock.json" "$work/package-lock.json"; then
  cp "$src/package.json" "$src/package-lock.json" "$work/"
  (cd "$work" && npm ci --no-audit --no-fund --loglevel=error)
fi
# The checker resolves its packages from where it stands.
cp "$src/check-manifests.mjs" "$src/check-policy-reports.mjs" "$src/route.schema.json" "$work/"
exec node "$work/${CHECKER:-check-manifests.mjs}" "$quarvel" "$@"
