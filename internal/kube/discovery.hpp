// What a cluster serves and holds before deploy changes anything: the kinds
// of its API (one discovery call) and the target namespace.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "internal/errors/error.hpp"
#include "internal/kube/client.hpp"
#include "internal/process/process.hpp"

namespace quarvel::kube {

// The kinds a cluster serves, each with the group/version it is served in
// ("apps/v1", "v1").
class ServedKinds {
 public:
  void Add(std::string api_version, std::string kind);
  bool Serves(const std::string& api_version, const std::string& kind) const;
  bool Empty() const { return kinds_.empty(); }

 private:
  std::set<std::pair<std::string, std::string>> kinds_;
};

// Reads the table of "kubectl api-resources --no-headers": per line the
// name, the short names (when there are any), the API version, true or
// false for namespaced, and the kind. Fails with "not a resource list" for
// any other text, an empty one included.
Result<ServedKinds> ParseAPIResources(std::string_view text);

// Asks the cluster which kinds it serves, in one call:
// "kubectl api-resources --no-headers --request-timeout=10s" (with --context
// as set). Fails with the child's exit error ("exit status 1"), when what
// kubectl printed is not a resource list, or with the start error as kind
// NotFound when kubectl could not be started (or was killed).
Result<ServedKinds> Served(const Client& client, const process::Runner& runner);

// Whether the client's namespace exists, asked with "kubectl get namespace
// <ns> -o name --ignore-not-found --request-timeout=10s" (with --context as
// set). Fails with the child's exit error (no right to read namespaces, no
// cluster) or when kubectl prints anything but the namespace or nothing.
Result<bool> NamespaceExists(const Client& client, const process::Runner& runner);

// The Namespace object called `name`, as one line of JSON.
std::string NamespaceManifest(const std::string& name);

// "kubectl create -f -" (with --context as set) fed NamespaceManifest of the
// client's namespace, under the client's deadline; kubectl's line
// ("namespace/shop created") is shown.
Status CreateNamespace(const Client& client, const process::Runner& runner);

}  // namespace quarvel::kube
