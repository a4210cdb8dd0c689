/*
 * Runs each cluster operation as a kubectl child process through a process::Runner. The argument
 * list is built from the client's Context and Namespace, and the Within deadline is passed to
 * every run. Each overload without a runner uses SystemRunner, while the others let tests record
 * the command lines. Calls that read output are captured with OutputUntil and judged by exit code,
 * so a failing code becomes "exit status N". Apply and the rollout wait take their status straight
 * from RunUntil or RunWatched. Reads of cluster state and release-record calls add a request
 * timeout.
 */
#include "internal/kube/client.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

namespace quarvel::kube {

namespace {

constexpr const char* kKubectl = "kubectl";

// kubectl ended with `code`, which is not an answer of its own.
Error exitStatus(int code) { return Error(fmt::format("exit status {}", code)); }

// "-n" and "--context" in the order Apply passes them.
void addTarget(const Client& client, std::vector<std::string>& args) {
  if (!client.Namespace.empty()) {
    args.push_back("-n");
    args.push_back(client.Namespace);
  }
  if (!client.Context.empty()) {
    args.push_back("--context");
    args.push_back(client.Context);
  }
}

}  // namespace

Client NewClient(std::string context, std::string ns) {
  return Client{std::move(context), std::move(ns), std::nullopt};
}

Status Client::Apply(std::string_view manifests, bool dry_run) const {
  return Apply(manifests, dry_run, process::SystemRunner());
}

Status Client::Apply(std::string_view manifests, bool dry_run,
                     const process::Runner& runner) const {
  // "-f -" makes kubectl read the manifests from its standard input, where the runner writes them.
  std::vector<std::string> args = {"apply", "-f", "-"};
  if (!Namespace.empty()) {
    args.push_back("-n");
    args.push_back(Namespace);
  }
  if (!Context.empty()) {
    args.push_back("--context");
    args.push_back(Context);
  }
  // Appended after the target flags, so it is always the last argument.
  if (dry_run) args.push_back("--dry-run=client");
  return runner.RunUntil(kKubectl, args, manifests, Within);
}

Status Client::WaitForDeployment(const std::string& name, duration::Duration timeout) const {
  return WaitForDeployment(name, timeout, process::SystemRunner());
}

Status Client::WaitForDeployment(const std::string& name, duration::Duration timeout,
                                 const process::Runner& runner) const {
  return WaitForRollout("deployment/" + name, timeout, runner, process::Watch{});
}

Status Client::WaitForRollout(const std::string& object, duration::Duration timeout,
                              const process::Runner& runner, const process::Watch& watch) const {
  // Checked before any argument is built, so no child is started.
  if (Namespace.empty()) return Error("namespace required for wait");
  // The timeout is written as a duration string: 90 seconds becomes "--timeout=1m30s" and 5
  // minutes becomes "--timeout=5m0s".
  std::vector<std::string> args = {"rollout", "status",  object,
                                   "-n",      Namespace, "--timeout=" + duration::Format(timeout)};
  if (!Context.empty()) {
    args.push_back("--context");
    args.push_back(Context);
  }
  // WaitForDeployment passes a default-constructed Watch.
  if (watch.look) return runner.RunWatched(kKubectl, args, std::nullopt, Within, watch);
  return runner.RunUntil(kKubectl, args, std::nullopt, Within);
}

namespace {

// A look at the cluster while a rollout runs must not hold the wait when
// the API server stops answering.
constexpr const char* kLookTimeout = "--request-timeout=10s";

// The arguments are taken by value so --context can be appended without touching the caller's
// list. The child gets no input. A start failure is returned as it is, and any non-zero exit
// becomes "exit status N".
Result<std::string> capture(const process::Runner& runner, std::vector<std::string> args,
                            const std::string& context,
                            const std::optional<process::Deadline>& within) {
  if (!context.empty()) {
    args.push_back("--context");
    args.push_back(context);
  }
  auto got = runner.OutputUntil(kKubectl, args, std::nullopt, within);
  if (!got) return got.error();
  if (got->exitCode != 0) return exitStatus(got->exitCode);
  return std::move(got->out);
}

}  // namespace

Result<std::string> Client::Pods(const std::string& selector, const process::Runner& runner) const {
  return capture(runner,
                 {"get", "pods", "-n", Namespace, "-l", selector, "-o", "json", kLookTimeout},
                 Context, Within);
}

Result<std::string> Client::Events(const std::string& pod, const process::Runner& runner) const {
  return capture(runner,
                 {"get", "events", "-n", Namespace, "--field-selector",
                  "involvedObject.name=" + pod, "-o", "json", kLookTimeout},
                 Context, Within);
}

Result<std::string> Client::Object(const std::string& object, const process::Runner& runner) const {
  return capture(runner, {"get", object, "-n", Namespace, "-o", "json", kLookTimeout}, Context,
                 Within);
}

Result<std::string> Client::Get(std::string_view manifests) const {
  return Get(manifests, process::SystemRunner());
}

Result<std::string> Client::Get(std::string_view manifests, const process::Runner& runner) const {
  // --ignore-not-found: a missing object is an answer (left out of the
  // List), so a non-zero exit means the cluster could not be asked.
  std::vector<std::string> args = {"get", "-f", "-", "-o", "json", "--ignore-not-found"};
  // The target flags follow --ignore-not-found, as the argument tables in the tests expect.
  addTarget(*this, args);
  auto got = runner.OutputUntil(kKubectl, args, manifests, Within);
  if (!got) return got.error();
  if (got->exitCode != 0) return exitStatus(got->exitCode);
  return std::move(got->out);
}

Result<DiffResult> Client::Diff(std::string_view manifests) const {
  return Diff(manifests, process::SystemRunner());
}

Result<DiffResult> Client::Diff(std::string_view manifests, const process::Runner& runner) const {
  std::vector<std::string> args = {"diff", "-f", "-"};
  addTarget(*this, args);
  auto got = runner.OutputUntil(kKubectl, args, manifests, Within);
  if (!got) return got.error();
  // Exit 1 is a result rather than a failure: Changed is taken from the code alone, not from
  // whether the text is empty.
  if (got->exitCode > 1) return exitStatus(got->exitCode);
  return DiffResult{got->exitCode == 1, std::move(got->out)};
}

namespace {

// The release records are auxiliary: a call about them that the API server
// does not answer must not hold the deploy.
constexpr const char* kRecordTimeout = "--request-timeout=30s";

}  // namespace

Result<std::string> Client::Secrets(const std::string& selector,
                                    const process::Runner& runner) const {
  std::vector<std::string> args = {"get", "secrets", "-l", selector, "-o", "json"};
  // "-n" and "--context" come after the selector, and the request timeout is always last.
  addTarget(*this, args);
  args.push_back(kRecordTimeout);
  auto got = runner.OutputUntil(kKubectl, args, std::nullopt, Within);
  if (!got) return got.error();
  if (got->exitCode != 0) return exitStatus(got->exitCode);
  return std::move(got->out);
}

Status Client::ApplyQuietly(std::string_view manifests, const process::Runner& runner) const {
  std::vector<std::string> args = {"apply", "-f", "-"};
  addTarget(*this, args);
  args.push_back(kRecordTimeout);
  auto got = runner.OutputUntil(kKubectl, args, manifests, Within);
  if (!got) return got.error();
  if (got->exitCode != 0) return exitStatus(got->exitCode);
  return Ok();
}

Status Client::Delete(const std::string& type, const std::vector<std::string>& names, bool wait,
                      const process::Runner& runner) const {
  // Without a namespace kubectl would delete in whatever namespace it
  // defaults to, which is not necessarily where the objects were put.
  if (Namespace.empty()) return Error("namespace required for delete");
  std::vector<std::string> args = {"delete", type};
  // All names follow the type, so one kubectl call deletes every named object.
  args.insert(args.end(), names.begin(), names.end());
  addTarget(*this, args);
  args.push_back("--ignore-not-found");
  // --wait=false lets kubectl return without waiting for the objects to be gone.
  if (!wait) args.push_back("--wait=false");
  args.push_back(kRecordTimeout);
  auto got = runner.OutputUntil(kKubectl, args, std::nullopt, Within);
  if (!got) return got.error();
  if (got->exitCode != 0) return exitStatus(got->exitCode);
  return Ok();
}

Result<std::string> Client::CurrentContext(const process::Runner& runner) const {
  // Neither the namespace nor the client's Context is passed, because the question is about
  // kubectl's own current context.
  auto got = runner.OutputUntil(kKubectl, {"config", "current-context"}, std::nullopt, Within);
  if (!got) return got.error();
  if (got->exitCode != 0) return exitStatus(got->exitCode);
  std::string name = std::move(got->out);
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

}  // namespace quarvel::kube
