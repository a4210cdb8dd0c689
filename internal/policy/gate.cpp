// The policy gate of deploy: the check after rendering, before anything is
// shown, asked or applied.
#include <fmt/format.h>
#include <fmt/ostream.h>

#include "internal/policy/run.hpp"

namespace quarvel::policy {

// Names that StandardName recognises go to Compliance; every other name is taken as a policy file.
// The given order is kept within each list.
void AddNamed(CheckRequest& request, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (StandardName(name)) {
      request.Compliance.push_back(name);
    } else {
      request.Files.push_back(name);
    }
  }
}

// An unconfigured request passes. A check that cannot run refuses the deploy instead of letting it
// through. The report is printed and flushed even when it passes, and only deny violations refuse;
// for example, two give "refused by policy: 2 deny violations".
Status Gate(const CheckRequest& request, std::ostream& err) {
  if (!Configured(request)) return Ok();
  auto report = RunCheck(request);
  if (!report)
    return report.error().wrap("policy check could not run").withKind(ErrorKind::Refused);
  fmt::print(err, "{}", TextReport(*report));
  err.flush();
  const std::size_t denied = report->Denied();
  if (denied == 0) return Ok();
  return Error(
      fmt::format("refused by policy: {} deny violation{}", denied, denied == 1 ? "" : "s"),
      ErrorKind::Refused);
}

}  // namespace quarvel::policy
