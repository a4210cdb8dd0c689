#!/usr/bin/env bash
# Time and peak memory of `preview`, `preview -o yaml` and `preview -o json`
# on projects whose config map holds 1, 10 and 100 MB (ten keys of block
# text). Goals: -o yaml no slower than preview; -o json linear in the input
# (the time per MB stays flat) and its peak memory within 3x the input.
# Usage: bench/preview_output.sh [path/to/quarvel] [sizes in MB...]
set -euo pipefail
quarvel=$(realpath "${1:-build/default/quarvel}")
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 10 100)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A project whose config map holds `mb` megabytes in ten block texts.
make_project() {
  local mb=$1
  {
    printf 'app:\n  name: big\n  namespace: big\ncontainer:\n  image: big\n  port: 8080\n'
    printf 'configmap:\n  enabled: true\n  data:\n'
    for k in 0 1 2 3 4 5 6 7 8 9; do
      printf '    key%d: |\n' "$k"
      # lines of 99 characters plus the line break
      head -c $((mb * 1024 * 1024 / 10)) < <(yes "      $(printf 'x%.0s' {1..93})")
      printf '\n'
    done
  } >project-ci.yaml
}

# seconds and peak kilobytes of one run, output discarded
measure() {
  /usr/bin/time -f '%e %M' "$quarvel" "$@" 2>&1 >/dev/null | tail -1
}

printf '%-6s %-14s %8s %8s %10s %10s\n' MB run seconds s/MB peak-MB peak/input
for mb in "${sizes[@]}"; do
  make_project "$mb"
  input=$(stat -c %s project-ci.yaml)
  for run in "preview" "preview -o yaml" "preview -o json"; do
    # shellcheck disable=SC2086
    read -r secs kb < <(measure $run)
    awk -v mb="$mb" -v run="$run" -v s="$secs" -v kb="$kb" -v input="$input" 'BEGIN {
      printf "%-6s %-14s %8.2f %8.4f %10.1f %10.2f\n", mb, run, s, s / mb, kb / 1024, kb * 1024 / input }'
  done
done
