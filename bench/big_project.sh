#!/usr/bin/env bash
# Time and peak memory of `quarvel preview` and `quarvel policy list` on the
# default project and on projects whose config map holds 1, 10 and 100 MB
# (ten keys of block text), side by side with libyaml's parser alone over
# the same file (events only, bench/yaml_events.c), a Python load-and-dump
# (when python3 has yaml) and `kubectl kustomize` over the rendered manifests
# (when kubectl is installed). Goals, printed at the end: on 100 MB, preview
# within 1.3x of libyaml's time and at most 2x the input in peak memory, and
# policy list within 1.2x of libyaml's time. With BASELINE=path/to/quarvel
# the same runs of an older build are shown as ratios (no slower than
# before: at most 1.0).
# Usage: bench/big_project.sh [path/to/quarvel] [sizes in MB...]
# RUNS (default 5) runs per row, the median kept. Ratios are of CPU time
# (user and system), which other work on the machine disturbs less than the
# wall clock; both are shown.
set -euo pipefail
quarvel=$(realpath "${1:-build/default/quarvel}")
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 10 100)
base_runs=${RUNS:-5}
runs=$base_runs
baseline=${BASELINE:+$(realpath "$BASELINE")}
here=$(dirname "$(realpath "$0")")
example="$here/../examples/shop/project-ci.yaml"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/yaml_events" "$here/yaml_events.c" -lyaml
python_ok=0
python3 -c 'import yaml; yaml.CSafeLoader' 2>/dev/null && python_ok=1
kubectl_ok=0
command -v kubectl >/dev/null && kubectl_ok=1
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

# The rendered manifests as kustomize input: one file per document.
make_kustomization() {
  rm -rf kustomize && mkdir kustomize
  "$quarvel" preview -o yaml | awk '
    /^---$/ { n++; next }
    { print > sprintf("kustomize/doc%d.yaml", n) }'
  {
    echo "resources:"
    for f in kustomize/doc*.yaml; do echo "- $(basename "$f")"; done
  } >kustomize/kustomization.yaml
}

# Median wall milliseconds, CPU milliseconds (user and system) and peak
# kilobytes of `runs` runs of a command. On a machine shared with other work
# the CPU time is the steadier figure.
measure() { python3 "$here/rusage.py" "$runs" "$@"; }

cat >load_dump.py <<'PY'
import sys, yaml
data = yaml.load(open(sys.argv[1], "rb"), Loader=yaml.CSafeLoader)
sys.stdout.write(yaml.dump(data, Dumper=yaml.CSafeDumper))
PY

declare -A result
row() {  # row <input> <name> <command...>
  local input=$1 name=$2
  shift 2
  result["$input/$name"]=$(measure "$@")
}

inputs=(default)
for mb in "${sizes[@]}"; do inputs+=("${mb}MB"); done
for input in "${inputs[@]}"; do
  if [ "$input" = default ]; then cp "$example" project-ci.yaml; else make_project "${input%MB}"; fi
  bytes=$(stat -c %s project-ci.yaml)
  result["$input/bytes"]=$bytes
  runs=$base_runs
  [ "$input" = default ] && runs=$((base_runs * 4))
  row "$input" libyaml ./yaml_events project-ci.yaml
  row "$input" preview "$quarvel" preview
  row "$input" "policy list" "$quarvel" policy list
  if [ -n "$baseline" ]; then
    row "$input" "preview (baseline)" "$baseline" preview
    row "$input" "policy list (baseline)" "$baseline" policy list
  fi
  [ $python_ok = 1 ] && row "$input" "python load+dump" python3 load_dump.py project-ci.yaml
  if [ $kubectl_ok = 1 ]; then
    make_kustomization
    row "$input" "kubectl kustomize" kubectl kustomize kustomize
  fi
done

printf '%-8s %-24s %9s %9s %9s %10s %10s\n' input run wall-s cpu-s peak-MB cpu/libyaml peak/input
for input in "${inputs[@]}"; do
  bytes=${result["$input/bytes"]}
  read -r _ base_cpu _ <<<"${result["$input/libyaml"]}"
  for name in libyaml preview "policy list" "preview (baseline)" "policy list (baseline)" \
    "python load+dump" "kubectl kustomize"; do
    [ -n "${result["$input/$name"]:-}" ] || continue
    read -r wall cpu kb failed <<<"${result["$input/$name"]}"
    awk -v i="$input" -v n="$name" -v wall="$wall" -v cpu="$cpu" -v kb="$kb" -v base="$base_cpu" \
      -v bytes="$bytes" -v failed="$failed" 'BEGIN {
      printf "%-8s %-24s %9.3f %9.3f %9.1f %10.2f %10.2f%s\n", i, n, wall / 1000, cpu / 1000,
        kb / 1024, (base > 0 ? cpu / base : 0), kb * 1024 / bytes, (failed > 0 ? "  (failed)" : "") }'
  done
done

echo
ratio() {  # ratio <input> <row> <other row>: CPU time of the first over the second
  read -r _ a _ <<<"${result["$1/$2"]}"
  read -r _ b _ <<<"${result["$1/$3"]}"
  awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'
}
if [ -n "${result["100MB/preview"]:-}" ]; then
  read -r _ _ kb <<<"${result["100MB/preview"]}"
  peak=$(awk -v kb="$kb" -v bytes="${result["100MB/bytes"]}" 'BEGIN { printf "%.2f", kb * 1024 / bytes }')
  echo "goal: preview 100MB cpu / libyaml       = $(ratio 100MB preview libyaml) (at most 1.30)"
  echo "goal: preview 100MB peak / input        = $peak (at most 2.00)"
  echo "goal: policy list 100MB cpu / libyaml   = $(ratio 100MB "policy list" libyaml) (at most 1.20)"
fi
if [ -n "$baseline" ]; then
  for input in "${inputs[@]}"; do
    read -r _ _ _ failed <<<"${result["$input/preview (baseline)"]}"
    [ "$failed" = 0 ] || continue  # an older build may refuse a file this large
    echo "goal: preview $input cpu / baseline     = $(ratio "$input" preview "preview (baseline)") (at most 1.00)"
  done
fi
