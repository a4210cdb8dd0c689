#!/usr/bin/env bash
# Whole-process timings: quarvel --version and --help against /bin/true
# started the same way (bench/preview_speed.sh times preview). Needs
# hyperfine (Debian).
# Usage: bench/startup.sh [path/to/quarvel]
set -euo pipefail
quarvel=$(realpath "${1:-build/default/quarvel}")
command -v hyperfine >/dev/null || { echo "hyperfine is not installed (apt-get install hyperfine)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

hyperfine --shell=none --warmup 20 --runs 300 --export-markdown "$work/startup.md" \
  '/bin/true' \
  "$quarvel --version" \
  "$quarvel --help"
cat "$work/startup.md"
