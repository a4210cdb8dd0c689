// What the policy commands do: check the built-in policy sets or a policy
// file, write policy documents, apply a policy file (filling a bundle's
// namespace) and show the catalogue of policy templates. Each writes its
// lines to `out`.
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

// `policy generate`: the document of a policy type, or the bundle of a
// compliance standard; printed, or written to `output`.
struct GenerateRequest {
  std::string type;
  std::string compliance;
  std::string output;
  std::string enforcement;
};
Status RunGenerate(std::ostream& out, const GenerateRequest& request);

// `policy apply`: a policy file sent to "kubectl apply" (or shown, in a dry
// run). A bundle's namespace placeholder is filled with `ns`, else the
// app.namespace of the project file at `configPath` (when it exists), else
// "default"; a name that is not a DNS-1123 label is refused.
struct ApplyRequest {
  std::string file;
  bool dryRun = false;
  std::string context;
  std::string ns;
  std::string configPath;
};
Status RunApply(std::ostream& out, const ApplyRequest& request);
Status RunApply(std::ostream& out, const ApplyRequest& request, const process::Runner& runner);

// `policy list`: the catalogue, each filter choosing among its own sections
// (an empty filter shows them all).
struct ListRequest {
  std::string compliance;
  std::string type;
};
Status RunList(std::ostream& out, const ListRequest& request);

// The filter values of `policy list`, for completion.
std::vector<std::string> ComplianceSectionKeys();
std::vector<std::string> TypeSectionKeys();

// A text's namespace placeholders ({{.Namespace}}) filled with `ns`
// through the template engine; the rest of the text is kept as it is.
// Fails for a text the engine cannot render with a namespace alone.
Result<std::string> FillNamespace(std::string_view text, const std::string& ns);

}  // namespace quarvel::policy
