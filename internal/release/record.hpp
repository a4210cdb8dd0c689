// Release records: what one deploy (or rollback) put on the cluster, kept as
// a Secret in the application's namespace so that prune, history, rollback
// and delete know what the tool created there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errors/error.hpp"

namespace quarvel::release {

// One object a revision applied.
struct Object {
  std::string ApiVersion;
  std::string Kind;
  std::string Name;
  bool operator==(const Object&) const = default;
};

// The label values of a record's state. A deployed revision becomes
// superseded when a later one is deployed; a failed one stays failed.
inline constexpr const char* kDeployed = "deployed";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kSuperseded = "superseded";

// One revision of an application.
struct Record {
  std::int64_t Revision = 0;
  std::string Time;  // UTC, RFC 3339 ("2026-12-14T18:55:00Z")
  std::string User;
  std::string Host;
  std::string Environment;
  std::string Context;
  std::string Namespace;
  std::string ProjectSha256;  // of the project file's bytes; empty for a rollback
  std::string Manifests;      // the applied text, as rollback applies it again
  std::vector<Object> Objects;
  std::vector<std::string> Images;
  std::string Description;
  std::string Approval;  // the change or approval reference a prod deploy was given
  std::string Pipeline;  // the pipeline run that deployed ("run 42 by alice ..."), if any
  std::string Outcome;   // kDeployed or kFailed: how the run ended
  std::string Status;    // the label: kDeployed, kFailed or kSuperseded
  bool operator==(const Record&) const = default;
};

// The Secret name of a revision: "<app>.quarvel.v<revision>".
std::string SecretName(const std::string& app, std::int64_t revision);

// The label selector of an application's records: "owner=quarvel,app=<app>".
std::string Selector(const std::string& app);

// The record as a Secret (JSON, type quarvel/release.v1, labels owner, app,
// revision and status), its content compressed and base64-encoded under
// data.release.
std::string ToSecret(const Record& record, const std::string& app);

// The records in kubectl's List of Secrets, oldest revision first. A Secret
// that is not a readable record is left out (it is not ours to judge), so
// nothing it names is ever pruned. Fails when the answer is not a List.
Result<std::vector<Record>> FromSecretList(std::string_view answer);

// The kubectl type of an object's kind ("route.route.openshift.io",
// "deployment.apps", "service"), as kubectl names objects in its reports.
std::string TypeOf(const Object& object);

// The images of the containers in a manifest text, in order, each once.
std::vector<std::string> ImagesOf(std::string_view manifests);

// The hex SHA-256 of `bytes`.
std::string Sha256Hex(std::string_view bytes);

}  // namespace quarvel::release
