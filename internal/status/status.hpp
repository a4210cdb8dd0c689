// The state of a project's objects in the cluster: which rendered objects
// exist, how far their workloads have rolled out, a Route's admitted host and
// a Service's type and ports, told from one "kubectl get -o json" answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errors/error.hpp"

namespace quarvel::status {

// One object of the rendered manifests, as kubectl names it.
struct ObjectRef {
  std::string ApiVersion;
  std::string Kind;
  std::string Name;
  std::string Namespace;  // empty: kubectl's namespace for the call
};

// What the cluster says about one rendered object.
struct ObjectStatus {
  ObjectRef Ref;
  bool Present = false;
  // Present and, for a workload, fully rolled out and available. Only this
  // decides the exit status of `quarvel status`.
  bool Ready = false;
  bool Workload = false;  // Deployment or DaemonSet: the replica counts hold
  std::int64_t Desired = 0, ReadyReplicas = 0, Updated = 0, Available = 0;
  std::string Condition;  // the rollout condition's reason ("NewReplicaSetAvailable")
  bool Failed = false;    // the rollout gave up (ProgressDeadlineExceeded)
  std::string ServiceType;
  std::vector<std::string> Ports;  // "80/TCP", "80:30080/TCP"
  bool Route = false;
  bool Admitted = false;
  std::string Host;
};

// The objects of a multi-document manifest text (documents separated by
// "---" lines), in order; `ns` fills in a document without a namespace.
// Fails when a document is not YAML or lacks its kind or name.
Result<std::vector<ObjectRef>> ObjectsOf(std::string_view manifests, const std::string& ns);

// The images of the pod template of the object `kind`/`name` (the kind in
// any case: "deployment", "Deployment") in a manifest text, init containers
// first; none when no readable document is that object.
std::vector<std::string> TemplateImagesOf(std::string_view manifests, std::string_view kind,
                                          std::string_view name);

// Matches the objects against kubectl's answer (a List, or nothing when no
// object exists) and judges each. Fails when the answer is not such JSON.
Result<std::vector<ObjectStatus>> Evaluate(const std::vector<ObjectRef>& objects,
                                           std::string_view answer);

// True when every object is present and every workload fully available.
bool AllReady(const std::vector<ObjectStatus>& statuses);

// One line per object for people: an icon, Kind/name and what is known
// ("missing", "3/3 ready, 3/3 updated, 3/3 available (NewReplicaSetAvailable)",
// "ClusterIP 80/TCP", "admitted host shop.example.com", "present").
std::string FormatLines(const std::vector<ObjectStatus>& statuses);

// The closing line: "✅ Ready: ..." or "⏳ Not ready: ...".
std::string Summary(const std::vector<ObjectStatus>& statuses);

// The same as a JSON array, one object per entry, followed by a line break.
std::string FormatJson(const std::vector<ObjectStatus>& statuses);

}  // namespace quarvel::status
