#!/usr/bin/env bash
# Whole-process timings: quarvel --version, --help and preview of the default
# project against /bin/true started the same way. Needs hyperfine (Debian).
# Usage: bench/startup.sh [path/to/quarvel]
set -euo pipefail
quarvel=$(realpath "${1:-build/default/quarvel}")
command -v hyperfine >/dev/null || { echo "hyperfine is not installed (apt-get install hyperfine)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$quarvel" init shop -n shop >/dev/null 2>&1

hyperfine --shell=none --warmup 20 --runs 300 --export-markdown "$work/startup.md" \
  '/bin/true' \
  "$quarvel --version" \
  "$quarvel --help" \
  "$quarvel preview"
cat "$work/startup.md"
