#!/usr/bin/env bash
# Whole-process timing of `quarvel validate` against `quarvel preview` on the
# example project: validate should take at most 1.2 times as long. Uses
# hyperfine (Debian) when it is installed, otherwise a loop of runs timed by
# the shell. Exits 1 when the ratio is above 1.2.
# Usage: bench/validate_speed.sh [path/to/quarvel]
set -euo pipefail
quarvel=$(realpath "${1:-build/default/quarvel}")
example=$(realpath "$(dirname "$0")/../examples/shop/project-ci.yaml")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$example" project-ci.yaml

if command -v hyperfine >/dev/null; then
  hyperfine --shell=none --warmup 20 --runs 300 --export-json "$work/speed.json" \
    "$quarvel preview" "$quarvel validate"
  ratio=$(python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print(r[1]["mean"]/r[0]["mean"])' "$work/speed.json")
else
  runs=500
  time_of() {
    local start end
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do "$quarvel" "$1" >/dev/null; done
    end=$(date +%s%N)
    echo $((end - start))
  }
  time_of preview >/dev/null  # warm-up
  preview=$(time_of preview)
  validate=$(time_of validate)
  echo "preview:  $((preview / runs / 1000)) µs per run"
  echo "validate: $((validate / runs / 1000)) µs per run"
  ratio=$(awk -v a="$validate" -v b="$preview" 'BEGIN { print a / b }')
fi
echo "validate / preview = $ratio (limit 1.2)"
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.2) }'
