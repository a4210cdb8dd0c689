#!/usr/bin/env bash
# Whole-process timing of `quarvel policy check` on the default project (every
# compliance set and a pod-security policy file), against `quarvel preview`
# of the same project. The check renders what preview renders and then
# parses and judges the manifests: it should stay within 2x of preview.
# Needs hyperfine (Debian).
# Usage: bench/policy_check_speed.sh [path/to/quarvel]
set -euo pipefail
quarvel=$(realpath "${1:-build/default/quarvel}")
command -v hyperfine >/dev/null || { echo "hyperfine is not installed (apt-get install hyperfine)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$quarvel" init demo --namespace demo >/dev/null
printf 'name: pod-security-standards\ntype: security\nenforcement: warn\nparameters:\n  level: restricted\n' >pss.yaml

# A violated deny policy ends with status 1: the timing keeps going.
hyperfine --shell=none --warmup 10 --runs 100 -i --export-markdown "$work/speed.md" \
  "$quarvel preview" \
  "$quarvel policy check --compliance sox --compliance pci --compliance gdpr --file pss.yaml"
cat "$work/speed.md"
