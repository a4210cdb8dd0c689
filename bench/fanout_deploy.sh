#!/usr/bin/env bash
# Wall-clock time of a deploy to one context, to each of two contexts one
# after the other, and to an environment bound to both (one run that works on
# them at once), against the stand-in API server of tests/cluster. Each
# rollout takes --ready-after seconds, so two clusters at once should take
# about as long as one, not twice as long. Needs kubectl and python3.
# Usage: bench/fanout_deploy.sh [path/to/quarvel] [ready-after-seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quarvel=$(realpath "${1:-build/default/quarvel}")
ready_after=${2:-2}

work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

python3 "$root/tests/cluster/apiserver.py" --port-file "$work/port" --namespaces shop \
  --ready-after "$ready_after" >"$work/server.out" 2>&1 &
server=$!
for _ in $(seq 200); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")

cat >"$work/kubeconfig" <<YAML
apiVersion: v1
kind: Config
clusters:
- {name: test, cluster: {server: "http://127.0.0.1:$port"}}
- {name: other, cluster: {server: "http://127.0.0.1:$port/ctx/other"}}
users:
- {name: tester, user: {}}
contexts:
- {name: test, context: {cluster: test, user: tester}}
- {name: other, context: {cluster: other, user: tester}}
current-context: test
YAML
export KUBECONFIG="$work/kubeconfig" KUBECACHEDIR="$work/cache"

mkdir "$work/project" && cd "$work/project"
cat >project-ci.yaml <<'YAML'
app: {name: shop-api, namespace: shop}
container: {image: registry.example.com/shop-api, tag: "1.2", port: 8080}
deployment: {enabled: true, replicas: 2}
environments:
  one: {class: dev, context: test}
  both: {class: dev, contexts: [test, other]}
YAML

# Seconds taken by one command, all output discarded.
timed() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

for round in 1 2 3; do
  one=$(timed "$quarvel" deploy --env one --force --set "container.tag=1.$round.1")
  seq_test=$(timed "$quarvel" deploy --env both --context test --force --set "container.tag=1.$round.2")
  seq_other=$(timed "$quarvel" deploy --env both --context other --force --set "container.tag=1.$round.2")
  both=$(timed "$quarvel" deploy --env both --force --set "container.tag=1.$round.3")
  printf 'round %d: one context %.2fs; two one after the other %.2fs; two at once %.2fs\n' \
    "$round" "$one" "$(echo "$seq_test + $seq_other" | bc)" "$both"
done
