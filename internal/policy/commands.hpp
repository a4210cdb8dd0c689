// What the policy commands do: check the built-in policy sets or a policy
// file, write policy documents, apply a policy file (its placeholders filled
// for the cluster) and show the catalogue of policy templates. Each writes
// its lines to `out`.
#pragma once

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
  std::string enforcement = "warn";
  bool enforcementGiven = false;
  std::string format;
};
Status RunGenerate(std::ostream& out, const GenerateRequest& request);

// `policy apply`: a policy file sent to "kubectl apply" (or shown, in a dry
// run), its placeholders filled first: the namespace with `ns`, else the
// app.namespace of the project file at `configPath` (when it exists), else
// "default"; the name with `name`, else the project's app.name; the
// enforcement with `enforcement`. A namespace or name that is not a
// DNS-1123 label is refused before anything starts.
struct ApplyRequest {
  std::string file;
  bool dryRun = false;
  std::string context;
  std::string ns;
  std::string name;
  std::string enforcement = "warn";
  std::string configPath;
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
