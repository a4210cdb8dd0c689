#include "internal/kube/client.hpp"

#include <utility>
#include <vector>

namespace quarvel::kube {

namespace {

constexpr const char* kKubectl = "kubectl";

}  // namespace

Client NewClient(std::string context, std::string ns) {
  return Client{std::move(context), std::move(ns), std::nullopt};
}

Status Client::Apply(std::string_view manifests, bool dry_run) const {
  return Apply(manifests, dry_run, SystemRunner());
}

Status Client::Apply(std::string_view manifests, bool dry_run, const Runner& runner) const {
  std::vector<std::string> args = {"apply", "-f", "-"};
  if (!Namespace.empty()) {
    args.push_back("-n");
    args.push_back(Namespace);
  }
  if (!Context.empty()) {
    args.push_back("--context");
    args.push_back(Context);
  }
  if (dry_run) args.push_back("--dry-run=client");
  return runner.RunUntil(kKubectl, args, manifests, Within);
}

Status Client::WaitForDeployment(const std::string& name, duration::Duration timeout) const {
  return WaitForDeployment(name, timeout, SystemRunner());
}

Status Client::WaitForDeployment(const std::string& name, duration::Duration timeout,
                                 const Runner& runner) const {
  if (Namespace.empty()) return Error("namespace required for wait");
  std::vector<std::string> args = {"rollout", "status",  "deployment/" + name,
                                   "-n",      Namespace, "--timeout=" + duration::Format(timeout)};
  if (!Context.empty()) {
    args.push_back("--context");
    args.push_back(Context);
  }
  return runner.RunUntil(kKubectl, args, std::nullopt, Within);
}

}  // namespace quarvel::kube
