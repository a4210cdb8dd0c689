// The cluster client: every operation runs kubectl as a child process and
// judges the outcome by its exit status alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/duration/duration.hpp"
#include "internal/errors/error.hpp"
#include "internal/process/process.hpp"

namespace quarvel::kube {

// What "kubectl diff" found: its unified diff, empty when nothing differs.
struct DiffResult {
  bool Changed = false;
  std::string Text;
};

// The kube context (empty: kubectl's current one) and the namespace to act in.
struct Client {
  std::string Context;
  std::string Namespace;
  // When set, a kubectl still running at this moment is stopped and the
  // operation fails with "timed out after <span>".
  std::optional<process::Deadline> Within;

  // Pipes `manifests` into "kubectl apply -f -" (with -n, --context and
  // --dry-run=client as set); fails with the child's start or exit error.
  Status Apply(std::string_view manifests, bool dry_run) const;
  Status Apply(std::string_view manifests, bool dry_run, const process::Runner& runner) const;

  // Runs "kubectl rollout status deployment/<name>" with the namespace and
  // the timeout; fails with "namespace required for wait" (starting nothing)
  // when the namespace is empty, else with the child's start or exit error.
  Status WaitForDeployment(const std::string& name, duration::Duration timeout) const;
  Status WaitForDeployment(const std::string& name, duration::Duration timeout,
                           const process::Runner& runner) const;

  // Runs "kubectl rollout status <object>" (object as "daemonset/shop-daemon")
  // with the namespace and the timeout, like WaitForDeployment, and takes
  // the looks of `watch` while it runs.
  Status WaitForRollout(const std::string& object, duration::Duration timeout,
                        const process::Runner& runner, const process::Watch& watch) const;

  // "kubectl get pods -n <ns> -l <selector> -o json --request-timeout=10s"
  // (with --context as set): the pods' List as kubectl printed it. Fails
  // with the child's start or exit error.
  Result<std::string> Pods(const std::string& selector, const process::Runner& runner) const;

  // "kubectl get events -n <ns> --field-selector involvedObject.name=<pod>
  // -o json --request-timeout=10s" (with --context as set): the List of the
  // pod's events. Fails with the child's start or exit error.
  Result<std::string> Events(const std::string& pod, const process::Runner& runner) const;

  // "kubectl get <object> -n <ns> -o json --request-timeout=10s" (object as
  // "deployment/shop"; with --context as set): the live object as kubectl
  // printed it. Fails with the child's start or exit error.
  Result<std::string> Object(const std::string& object, const process::Runner& runner) const;

  // Asks for the live state of every object in `manifests` in one call,
  // "kubectl get -f - -o json --ignore-not-found" (with -n and --context as
  // set), and returns what kubectl printed: one List of the objects that
  // exist, or nothing when none does. Fails with the child's start or exit
  // error (kubectl has then told why on standard error).
  Result<std::string> Get(std::string_view manifests) const;
  Result<std::string> Get(std::string_view manifests, const process::Runner& runner) const;

  // Runs "kubectl diff -f -" (with -n and --context as set) and returns its
  // diff: exit status 0 is no difference, 1 differences; anything else fails
  // with "exit status N" (kubectl has told why on standard error).
  Result<DiffResult> Diff(std::string_view manifests) const;
  Result<DiffResult> Diff(std::string_view manifests, const process::Runner& runner) const;

  // "kubectl get secrets -l <selector> -o json -n <ns>" (with --context as
  // set, and --request-timeout=30s as every call below): the List of the Secrets the selector
  // picks. Fails with the child's start or exit error (kubectl has told why on standard error).
  Result<std::string> Secrets(const std::string& selector, const process::Runner& runner) const;

  // "kubectl apply -f -" like Apply, with kubectl's report of each object
  // taken in rather than printed: for objects the user never named, such as
  // the release records.
  Status ApplyQuietly(std::string_view manifests, const process::Runner& runner) const;

  // "kubectl delete <type> <names...> -n <ns> --ignore-not-found" (with
  // --context as set, --wait=false unless `wait`, --request-timeout=30s), kubectl's report
  // taken in. `type` is a kind with its group ("route.route.openshift.io").
  // Fails with "namespace required for delete" (starting nothing) when the
  // namespace is empty, else with the child's start or exit error.
  Status Delete(const std::string& type, const std::vector<std::string>& names, bool wait,
                const process::Runner& runner) const;

  // "kubectl config current-context": the name of kubectl's current context.
  Result<std::string> CurrentContext(const process::Runner& runner) const;
};

// Builds a client from a context name and a namespace; checks and starts nothing.
Client NewClient(std::string context, std::string ns);

}  // namespace quarvel::kube
