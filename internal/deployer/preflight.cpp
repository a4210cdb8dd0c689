/*
 * Looks at the cluster before deploy changes it: whether the image can be pulled, whether every
 * rendered kind is served, and whether the namespace exists or may be created. kKindSources turns
 * an unserved kind into a message naming the project key that leaves it out. SplitByServed and
 * ServedLooks handle later kubectl reads. When reading the whole manifest set fails, the documents
 * are split by what the cluster serves, unserved kinds are warned about once, and the read is
 * retried with the served documents alone.
 */
#include "internal/deployer/preflight.hpp"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "internal/imageref/imageref.hpp"

namespace quarvel::deployer {

namespace {

// What renders each kind, and what a cluster without it may offer instead.
// A new kind of the generator joins with a row. Service has two sources
// (service.enabled and a StatefulSet's headless Service); every cluster
// serves it, so its row names the common one.
struct KindSource {
  const char* kind;
  const char* remedy;       // how the project leaves the kind out
  const char* alternative;  // "" when there is none to suggest
};

// Looked up by exact kind name; a kind without a row still gets the base message, only with no
// remedy.
constexpr KindSource kKindSources[] = {
    {"Deployment", "set deployment.enabled: false", ""},
    {"Service", "set service.enabled: false", ""},
    {"Route", "set route.enabled: false", "use ingress"},
    {"ConfigMap", "set configmap.enabled: false", ""},
    {"DaemonSet", "set daemonset.enabled: false", ""},
    {"ServiceMonitor", "set monitoring.serviceMonitor.enabled: false",
     "install the Prometheus operator"},
    {"ServiceAccount", "set serviceAccount.create: false", ""},
    {"StatefulSet", "set statefulset.enabled: false", ""},
    {"CronJob", "set cronjob.enabled: false", ""},
    {"Ingress", "set ingress.enabled: false", ""},
    {"HorizontalPodAutoscaler", "set autoscaling.enabled: false", ""},
    {"PodDisruptionBudget", "set podDisruptionBudget.enabled: false", ""},
    {"PersistentVolumeClaim", "remove storage.claims", ""},
    {"NetworkPolicy", "set networkPolicy.enabled: false", ""},
};

// The documents of a manifest text ("---" lines between them), each with
// its line break.
std::vector<std::string_view> documents(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(pos, end - pos);
    // The separator stays with the document before it: "a\n---\nb\n" gives "a\n---\n" and "b\n"; a
    // last "---" without its line break also ends a document.
    if (line == "---\n" || line == "---") {
      out.push_back(text.substr(start, end - start));
      start = end;
    }
    pos = end;
  }
  // Text ending right after a separator adds nothing, so there is never an empty last document.
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

const char* const kCannotTell =
    "⚠️  cannot tell which kinds this cluster serves (kubectl api-resources: {}): applying "
    "without that check\n";

}  // namespace

std::string UnservedMessage(const UnservedKind& unserved) {
  std::string message =
      fmt::format("this cluster does not serve {} ({})", unserved.Kind, unserved.ApiVersion);
  // Each kind has one row, so at most one remedy is added: Route gets ": set route.enabled: false,
  // or use ingress".
  for (const KindSource& source : kKindSources) {
    if (unserved.Kind != source.kind) continue;
    message += fmt::format(": {}", source.remedy);
    if (*source.alternative != '\0') message += fmt::format(", or {}", source.alternative);
  }
  return message;
}

std::vector<UnservedKind> UnservedKinds(const std::vector<status::ObjectRef>& objects,
                                        const kube::ServedKinds& served) {
  std::vector<UnservedKind> out;
  // One entry per apiVersion and kind, in first-seen order: three v1 Services give one line, while
  // one kind under two apiVersions gives two.
  for (const status::ObjectRef& ref : objects) {
    if (served.Serves(ref.ApiVersion, ref.Kind)) continue;
    auto same = [&](const UnservedKind& u) {
      return u.ApiVersion == ref.ApiVersion && u.Kind == ref.Kind;
    };
    if (std::none_of(out.begin(), out.end(), same)) out.push_back({ref.ApiVersion, ref.Kind});
  }
  return out;
}

Status RequireServed(const std::string& manifests, const kube::Client& client,
                     const process::Runner& runner, std::ostream& err) {
  auto served = kube::Served(client, runner);
  if (!served) {
    // Never refuse on a guess: without an answer, apply as before. A kubectl
    // that cannot start is apply's to report.
    if (served.error().kind() == ErrorKind::NotFound) return Ok();
    fmt::print(err, fmt::runtime(kCannotTell), served.error().what());
    err.flush();
    return Ok();
  }
  auto objects = status::ObjectsOf(manifests, client.Namespace);
  if (!objects) return Ok();  // our own render: apply reports what it cannot read
  std::string text;
  for (const UnservedKind& u : UnservedKinds(*objects, *served)) {
    text += (text.empty() ? "" : "\n") + UnservedMessage(u);
  }
  if (text.empty()) return Ok();
  return Error(text, ErrorKind::Refused);
}

Result<bool> NamespaceToCreate(const kube::Client& client, bool create,
                               const process::Runner& runner) {
  if (client.Namespace.empty()) return false;
  auto exists = kube::NamespaceExists(client, runner);
  // A failed lookup counts as existing: only a definite "does not exist" can create or refuse.
  if (!exists || *exists) return false;
  if (create) return true;
  return Error(
      fmt::format("namespace \"{0}\" does not exist: deploy with --create-namespace (or set "
                  "createNamespace: true on the environment), or create it with kubectl create "
                  "namespace {0}",
                  client.Namespace),
      ErrorKind::NotFound);
}

Result<bool> LookBeforeChanges(const types::ProjectConfig& config, const std::string& manifests,
                               const std::vector<overrides::Override>& given,
                               const kube::Client& client, bool create,
                               const process::Runner& runner, std::ostream& err) {
  // The image is only pulled by a workload.
  if (config.Deployment.Enabled || config.DaemonSet.Enabled || config.StatefulSet.Enabled ||
      config.CronJob.Enabled) {
    // The image check needs no cluster, so it refuses before kubectl is asked anything.
    if (Status pullable = imageref::Check(config.Container, given); !pullable) {
      return pullable.error();
    }
  }
  if (Status served = RequireServed(manifests, client, runner, err); !served) {
    return served.error();
  }
  return NamespaceToCreate(client, create, runner);
}

std::optional<ServedSplit> SplitByServed(const std::string& manifests, const std::string& ns,
                                         const kube::Client& client,
                                         const process::Runner& runner) {
  auto served = kube::Served(client, runner);
  if (!served) return std::nullopt;
  ServedSplit split;
  for (std::string_view doc : documents(manifests)) {
    auto objects = status::ObjectsOf(doc, ns);
    if (!objects) return std::nullopt;
    const bool all_served = std::all_of(
        objects->begin(), objects->end(),
        [&](const status::ObjectRef& ref) { return served->Serves(ref.ApiVersion, ref.Kind); });
    // A document is kept whole or not at all: one unserved object sends all its objects to
    // Unserved and the document out of Manifests; a document with no objects is kept.
    if (all_served) {
      split.Manifests += doc;
    } else {
      split.Unserved.insert(split.Unserved.end(), objects->begin(), objects->end());
    }
  }
  // Nothing unserved cannot explain a failed read, so callers keep their first error.
  if (split.Unserved.empty()) return std::nullopt;
  return split;
}

namespace {

// One line per kind of `objects` on `err`: the kinds the cluster does not
// serve, with the project key that renders each.
void reportUnserved(const std::vector<status::ObjectRef>& objects, std::ostream& err) {
  kube::ServedKinds none;
  for (const UnservedKind& u : UnservedKinds(objects, none)) {
    err << fmt::format("⚠️  {}\n", UnservedMessage(u));
  }
  err.flush();
}

// Holds references only: client, manifests, ns, err and runner must outlive the function
// ServedLooks returns.
struct Asker {
  const kube::Client& client;
  const std::string& manifests;
  const std::string& ns;
  std::ostream& err;
  const process::Runner& runner;
  std::optional<ServedSplit> split{};
  bool discovered = false;

  Result<std::string> Look() {
    // After a split only the served documents are read; if none was served the read is empty and
    // kubectl is not called.
    const std::string& asked = split ? split->Manifests : manifests;
    auto answer = asked.empty() ? Result<std::string>(std::string()) : client.Get(asked, runner);
    // discovered limits the split to one attempt: a success, or any failure after that attempt, is
    // returned as is, which bounds the recursion below to one retry.
    if (answer || discovered) return answer;
    discovered = true;
    split = SplitByServed(manifests, ns, client, runner);
    // Without a split the first failure is returned, and later calls read the full set without
    // splitting again.
    if (!split) return answer;
    reportUnserved(split->Unserved, err);
    return Look();
  }
};

}  // namespace

std::function<Result<std::string>()> ServedLooks(const kube::Client& client,
                                                 const std::string& manifests,
                                                 const std::string& ns, std::ostream& err,
                                                 const process::Runner& runner) {
  // Shared so the std::function stays copyable and every copy sees the same split and flag.
  auto asker = std::make_shared<Asker>(Asker{client, manifests, ns, err, runner});
  return [asker] { return asker->Look(); };
}

}  // namespace quarvel::deployer
