// policy apply: a policy file sent to the cluster, its placeholders filled
// in first.
#include <chrono>
#include <utility>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "internal/config/config.hpp"
#include "internal/duration/duration.hpp"
#include "internal/fsutil/fsutil.hpp"
#include "internal/kube/client.hpp"
#include "internal/policy/commands.hpp"
#include "internal/policy/fill.hpp"
#include "internal/policy/opa.hpp"
#include "internal/validate/validate.hpp"

namespace quarvel::policy {

namespace {

// The app section of the project file, read at most once and only when a
// placeholder's default needs it; empty when there is no project file.
class ProjectApp {
 public:
  explicit ProjectApp(std::string path) : path_(std::move(path)) {}

  Result<const types::AppConfig*> Get() {
    if (!read_) {
      read_ = true;
      if (fsutil::Exists(path_)) {
        auto project = config::Load(path_);
        if (!project) return project.error().wrap("failed to load config");
        app_ = std::move(project->App);
      }
    }
    return &app_;
  }

 private:
  std::string path_;
  bool read_ = false;
  types::AppConfig app_;
};

// The namespace for a bundle's placeholder: --namespace, else the project's
// app.namespace, else "default". A DNS-1123 label, so that the text put in
// place of the placeholder cannot change the document's structure.
Result<std::string> bundleNamespace(const std::string& given, ProjectApp& project) {
  std::string ns = given;
  if (ns.empty()) {
    auto app = project.Get();
    if (!app) return app.error();
    ns = (*app)->Namespace;
  }
  if (ns.empty()) ns = "default";
  if (!validate::IsDNSLabel(ns)) {
    return Error::Format(
        "invalid namespace \"{}\": a namespace is at most 63 lower-case letters, digits and "
        "'-', and starts and ends with a letter or digit",
        ns);
  }
  return ns;
}

// The name for a document's {{.Name}}: --name, else the project's app.name.
Result<std::string> documentName(const std::string& given, ProjectApp& project) {
  std::string name = given;
  if (name.empty()) {
    auto app = project.Get();
    if (!app) return app.error();
    name = (*app)->Name;
  }
  if (name.empty()) return Error("the policy file has {{.Name}}: give --name");
  // The name becomes metadata.name, and its title form a kind.
  if (!validate::IsDNSLabel(name)) {
    return Error::Format(
        "invalid name \"{}\": a name is at most 63 lower-case letters, digits and '-', and "
        "starts and ends with a letter or digit",
        name);
  }
  return name;
}

}  // namespace

Status RunApply(std::ostream& out, const ApplyRequest& request) {
  return RunApply(out, request, process::SystemRunner());
}

Status RunApply(std::ostream& out, const ApplyRequest& request, const process::Runner& runner) {
  const std::string& file = request.file;
  if (file.empty()) return Error("policy file is required");
  auto target = request.target ? request.target(request, out)
                               : Result<ApplyTarget>(ApplyTarget{request.context, ""});
  if (!target) return target.error();
  auto content = fsutil::ReadFile(file);
  if (!content) return content.error().wrap("failed to read policy file");
  // Documents of `policy generate` keep placeholders; kubectl cannot read
  // them ("yaml: invalid map key"), so they are filled here, as they would be sent.
  std::string where;
  const PlaceholderUse use = PlaceholdersIn(*content);
  Placeholders values;
  ProjectApp project(request.configPath);
  if (use.Namespace) {
    auto ns = bundleNamespace(request.ns.empty() ? target->ns : request.ns, project);
    if (!ns) return ns.error();
    values.Namespace = *ns;
    where = " in namespace " + *ns;
  }
  if (use.Name) {
    auto name = documentName(request.name, project);
    if (!name) return name.error();
    values.Name = *name;
  }
  if (use.Enforcement) {
    if (Status valid = ValidatePolicy({"apply", "apply", request.enforcement, {}, {}}); !valid) {
      return valid;
    }
    values.Enforcement = request.enforcement;
  }
  *content = FillPlaceholders(std::move(*content), values);

  if (request.dryRun) {
    fmt::print(out, "🔍 Dry run: would apply policy from {}{}\n", file, where);
    fmt::print(out, "Policy content:\n{}\n", *content);
    return Ok();
  }

  fmt::print(out, "🛡️ Applying policy from {}{}\n", file, where);
  // kubectl writes to the same terminal: our line must come out before its report.
  out.flush();
  kube::Client client = kube::NewClient(target->context, "");
  // A kubectl that waits (for a login, for a server that never answers) must
  // not keep the run for ever.
  constexpr duration::Duration kApplyLimit = std::chrono::minutes(5);
  client.Within = process::Deadline{std::chrono::steady_clock::now() + kApplyLimit, kApplyLimit};
  if (Status st = client.Apply(*content, false, runner); !st) {
    return st.error().wrap("failed to apply policy");
  }
  fmt::print(out, "✅ Policy applied from {}\n", file);
  return Ok();
}

}  // namespace quarvel::policy
