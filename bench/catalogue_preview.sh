#!/usr/bin/env bash
# Whole-process timing of `quarvel preview` on the largest catalogue project
# (eks-optimized: service account, Deployment with affinity and tolerations,
# Service, Ingress, autoscaler, disruption budget) against the default
# project. The catalogue project should stay within 1.5x of the default one.
# Needs hyperfine (Debian). Usage: bench/catalogue_preview.sh [path/to/quarvel]
set -euo pipefail
quarvel=$(realpath "${1:-build/default/quarvel}")
command -v hyperfine >/dev/null || { echo "hyperfine is not installed (apt-get install hyperfine)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/default" "$work/largest"
(cd "$work/default" && "$quarvel" init demo --namespace demo >/dev/null)
(cd "$work/largest" && "$quarvel" init demo --namespace demo --template eks-optimized >/dev/null)

hyperfine --shell=none --warmup 10 --runs 100 --export-json "$work/speed.json" \
  -n default "$quarvel preview --config $work/default/project-ci.yaml" \
  -n eks-optimized "$quarvel preview --config $work/largest/project-ci.yaml"
python3 - "$work/speed.json" <<'PY'
import json, sys
runs = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
ratio = runs["eks-optimized"] / runs["default"]
print(f"eks-optimized preview: {ratio:.2f}x the default project's (goal: at most 1.5x)")
sys.exit(0 if ratio <= 1.5 else 1)
PY
