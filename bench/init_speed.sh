#!/usr/bin/env bash
# Whole-process timing of `quarvel init --force` over an existing project
# file (analysis, backup and write, each synced to the disk), against
# `quarvel --version`. Run it in a folder on the disk you care about (the
# default is a temporary folder under $TMPDIR). Needs hyperfine (Debian).
# Usage: bench/init_speed.sh [path/to/quarvel]
set -euo pipefail
quarvel=$(realpath "${1:-build/default/quarvel}")
command -v hyperfine >/dev/null || { echo "hyperfine is not installed (apt-get install hyperfine)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$quarvel" init shop -n shop >/dev/null

hyperfine --shell=none --warmup 10 --runs 200 --export-markdown "$work/init.md" \
  "$quarvel --version" \
  "$quarvel init shop -n shop --force"
cat "$work/init.md"
