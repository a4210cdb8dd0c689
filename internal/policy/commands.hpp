// What the policy commands do: check the built-in policy sets or a policy
// file, write policy documents, apply a policy file (its placeholders filled
// for the cluster) and show the catalogue of policy templates. Each writes
// its lines to `out`.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "internal/errors/error.hpp"
#include "internal/process/process.hpp"

namespace quarvel::policy {

// `policy validate`: the set of a compliance standard, else a policy file
// (of `type`, when given). Fails with "either --compliance or --file must be
// specified" when neither is given.
struct ValidateRequest {
  std::string compliance;
  std::string file;
  std::string type;
};
Status RunValidate(std::ostream& out, const ValidateRequest& request);

// `policy generate`: the document of a policy type, the bundle of a
// compliance standard, or with `format` "gatekeeper" their admission
// objects; printed, or written to `output`. `enforcement` fills the
// documents' enforcement; a standard's own enforcement stays unless
// `enforcementGiven`.
struct GenerateRequest {
  std::string type;
  std::string compliance;
  std::string output;
  bool force = false;  // an existing output file is replaced (a backup is kept)
  std::string enforcement = "warn";
  bool enforcementGiven = false;
  std::string format;
};
Status RunGenerate(std::ostream& out, const GenerateRequest& request);

// Where policy apply sends a bundle: the context, and the namespace its
// {{.Namespace}} defaults to (empty: the project's app.namespace decides).
struct ApplyTarget {
  std::string context;
  std::string ns;
};

struct ApplyRequest;

// Decides an ApplyRequest's target before its file is read, its lines (a
// governance line) on the stream.
using ApplyTargeting = std::function<Result<ApplyTarget>(const ApplyRequest&, std::ostream&)>;

// `policy apply`: a policy file sent to "kubectl apply" (or shown, in a dry
// run), its placeholders filled first: the namespace with `ns`, else the
// target's namespace, else the app.namespace of the project file at
// `configPath` (when it exists), else "default"; the name with `name`, else
// the project's app.name; the enforcement with `enforcement`. A namespace
// or name that is not a DNS-1123 label is refused before anything starts.
// kubectl apply may take at most 5 minutes.
struct ApplyRequest {
  std::string file;
  bool dryRun = false;
  std::string context;
  std::string ns;
  std::string name;
  std::string enforcement = "warn";
  std::string configPath;
  // The environment whose binding and governance apply; `envGiven` says
  // whether --env was on the command line.
  std::string env = "dev";
  bool envGiven = false;
  std::string approval;
  // Unset: the bundle goes to `context`, with no namespace of its own.
  ApplyTargeting target;
};
Status RunApply(std::ostream& out, const ApplyRequest& request);
Status RunApply(std::ostream& out, const ApplyRequest& request, const process::Runner& runner);

// `policy list`: the catalogue, each filter choosing among its own sections
// (an empty filter shows them all; a compliance filter that names no
// section is refused).
struct ListRequest {
  std::string compliance;
  std::string type;
};
Status RunList(std::ostream& out, const ListRequest& request);

// The filter values of `policy list`, for completion.
std::vector<std::string> ComplianceSectionKeys();
std::vector<std::string> TypeSectionKeys();

}  // namespace quarvel::policy
