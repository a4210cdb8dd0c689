// The cluster client: every operation runs kubectl as a child process and
// judges the outcome by its exit status alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/duration/duration.hpp"
#include "internal/errors/error.hpp"
#include "internal/kube/process.hpp"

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
  std::optional<Deadline> Within;

  // Pipes `manifests` into "kubectl apply -f -" (with -n, --context and
  // --dry-run=client as set); fails with the child's start or exit error.
  Status Apply(std::string_view manifests, bool dry_run) const;
  Status Apply(std::string_view manifests, bool dry_run, const Runner& runner) const;

  // Runs "kubectl rollout status deployment/<name>" with the namespace and
  // the timeout; fails with "namespace required for wait" (starting nothing)
  // when the namespace is empty, else with the child's start or exit error.
  Status WaitForDeployment(const std::string& name, duration::Duration timeout) const;
  Status WaitForDeployment(const std::string& name, duration::Duration timeout,
                           const Runner& runner) const;

  // Runs "kubectl rollout status <object>" (object as "daemonset/shop-daemon")
  // with the namespace and the timeout, like WaitForDeployment, and takes
  // the looks of `watch` while it runs.
  Status WaitForRollout(const std::string& object, duration::Duration timeout, const Runner& runner,
                        const Watch& watch) const;

  // "kubectl get pods -n <ns> -l <selector> -o json --request-timeout=10s"
  // (with --context as set): the pods' List as kubectl printed it. Fails
  // with the child's start or exit error.
  Result<std::string> Pods(const std::string& selector, const Runner& runner) const;

  // "kubectl get events -n <ns> --field-selector involvedObject.name=<pod>
  // -o json --request-timeout=10s" (with --context as set): the List of the
  // pod's events. Fails with the child's start or exit error.
  Result<std::string> Events(const std::string& pod, const Runner& runner) const;

  // Asks for the live state of every object in `manifests` in one call,
  // "kubectl get -f - -o json --ignore-not-found" (with -n and --context as
  // set), and returns what kubectl printed: one List of the objects that
  // exist, or nothing when none does. Fails with the child's start or exit
  // error (kubectl has then told why on standard error).
  Result<std::string> Get(std::string_view manifests) const;
  Result<std::string> Get(std::string_view manifests, const Runner& runner) const;

  // Runs "kubectl diff -f -" (with -n and --context as set) and returns its
  // diff: exit status 0 is no difference, 1 differences; anything else fails
  // with "exit status N" (kubectl has told why on standard error).
  Result<DiffResult> Diff(std::string_view manifests) const;
  Result<DiffResult> Diff(std::string_view manifests, const Runner& runner) const;
};

// Builds a client from a context name and a namespace; checks and starts nothing.
Client NewClient(std::string context, std::string ns);

}  // namespace quarvel::kube
