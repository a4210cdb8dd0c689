// The look at the cluster before deploy changes anything: the kinds it
// serves (one discovery call) and the target namespace; and, for status and
// diff, the rendered manifests split into what the cluster serves and what
// it does not.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "internal/errors/error.hpp"
#include "internal/kube/client.hpp"
#include "internal/kube/discovery.hpp"
#include "internal/overrides/overrides.hpp"
#include "internal/process/process.hpp"
#include "internal/status/status.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::deployer {

// A kind of the rendered manifests that the cluster does not serve.
struct UnservedKind {
  std::string ApiVersion;
  std::string Kind;
};

// "this cluster does not serve Route (route.openshift.io/v1): set
// route.enabled: false, or use ingress": the kind, its group/version and
// the project key that renders it (from a table of kinds; a kind without a
// row gets no hint).
std::string UnservedMessage(const UnservedKind& unserved);

// The kinds of `objects` that `served` lacks, each once, in manifest order.
std::vector<UnservedKind> UnservedKinds(const std::vector<status::ObjectRef>& objects,
                                        const kube::ServedKinds& served);

// Deploy's look at the kinds before anything runs: asks the cluster once
// which kinds it serves and fails, naming each rendered kind it lacks
// (UnservedMessage, one per line), when one is missing. When the answer
// cannot be read it writes one warning line on `err` and goes on: it never
// refuses on a guess.
Status RequireServed(const std::string& manifests, const kube::Client& client,
                     const process::Runner& runner, std::ostream& err);

// Whether the client's namespace has to be created before apply: true when
// it is missing and `create` is set; a missing one without `create` fails
// with `namespace "shop-dev" does not exist: ...` and the hint. A namespace
// that cannot be looked at (no right to read namespaces) counts as present:
// apply will tell.
Result<bool> NamespaceToCreate(const kube::Client& client, bool create,
                               const process::Runner& runner);

// Every look deploy takes before anything changes, in order: the image
// rule (imageref::Check, when a workload is rendered), RequireServed, then
// NamespaceToCreate with `create`. Fails with the first refusal; else
// whether the namespace is to be created before apply.
Result<bool> LookBeforeChanges(const types::ProjectConfig& config, const std::string& manifests,
                               const std::vector<overrides::Override>& given,
                               const kube::Client& client, bool create,
                               const process::Runner& runner, std::ostream& err);

// The rendered manifests split by what the cluster serves: the documents
// of served kinds, and the objects of the rest.
struct ServedSplit {
  std::string Manifests;
  std::vector<status::ObjectRef> Unserved;
};

// Asks the cluster which kinds it serves and splits `manifests` by it
// (`ns` fills in a document without a namespace). Nothing when the answer
// cannot be read, or when every kind is served: then the question that
// failed had another cause.
std::optional<ServedSplit> SplitByServed(const std::string& manifests, const std::string& ns,
                                         const kube::Client& client, const process::Runner& runner);

}  // namespace quarvel::deployer
