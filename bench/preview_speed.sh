#!/usr/bin/env bash
# Whole-process timing of `quarvel preview` on the default project, against
# the process start (`quarvel --version`) and against `kubectl kustomize` on a
# folder that holds the same two documents. Preview should stay within 2x of
# --version and at least 20x faster than kustomize. Needs hyperfine (Debian);
# the kustomize row is left out when kubectl is not installed.
# Usage: bench/preview_speed.sh [path/to/quarvel]
set -euo pipefail
quarvel=$(realpath "${1:-build/default/quarvel}")
example=$(realpath "$(dirname "$0")/../examples/shop/project-ci.yaml")
command -v hyperfine >/dev/null || { echo "hyperfine is not installed (apt-get install hyperfine)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$example" project-ci.yaml

# The same manifests as kustomize input: one file per document.
mkdir kustomize
"$quarvel" preview | awk '
  /^apiVersion:/ { doc = 1; n++; file = sprintf("kustomize/doc%d.yaml", n) }
  /^---$/ { doc = 0 }
  doc { print > file }'
{
  echo "resources:"
  for f in kustomize/doc*.yaml; do echo "- $(basename "$f")"; done
} >kustomize/kustomization.yaml

commands=("$quarvel --version" "$quarvel preview")
if command -v kubectl >/dev/null; then
  kubectl kustomize kustomize >/dev/null
  commands+=("kubectl kustomize $work/kustomize")
fi
hyperfine --shell=none --warmup 10 --runs 100 --export-markdown "$work/speed.md" "${commands[@]}"
cat "$work/speed.md"
