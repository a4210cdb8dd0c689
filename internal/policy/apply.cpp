// policy apply: a policy file sent to the cluster, a bundle's namespace
// filled in first.
#include <fmt/format.h>
#include <fmt/ostream.h>

#include "internal/config/config.hpp"
#include "internal/fsutil/fsutil.hpp"
#include "internal/kube/client.hpp"
#include "internal/policy/commands.hpp"
#include "internal/render/template.hpp"
#include "internal/validate/validate.hpp"

namespace quarvel::policy {

namespace {

constexpr std::string_view kNamespacePlaceholder = "{{.Namespace}}";

// What a bundle's template reads.
struct BundleData {
  std::string Namespace;

  static const reflect::Type& Reflect() {
    static const reflect::Type type =
        reflect::MakeRecord("policy.BundleData",
                            {reflect::MakeField<&BundleData::Namespace>("Namespace", "namespace")});
    return type;
  }
};

// The namespace for a bundle: `given`, else the project's app.namespace
// (when there is a project file), else "default". Checked as Kubernetes
// names a namespace, so that the text put in its place cannot change the
// document's structure.
Result<std::string> bundleNamespace(const std::string& given, const std::string& config_path) {
  std::string ns = given;
  if (ns.empty() && fsutil::Exists(config_path)) {
    auto project = config::Load(config_path);
    if (!project) return project.error().wrap("failed to load config");
    ns = project->App.Namespace;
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

}  // namespace

Result<std::string> FillNamespace(std::string_view text, const std::string& ns) {
  auto bundle = render::Template::Parse("bundle", text);
  if (!bundle) return bundle.error();
  std::string out;
  if (Status st = bundle->ExecuteRecord(BundleData{ns}, out); !st) return st.error();
  return out;
}

Status RunApply(std::ostream& out, const ApplyRequest& request) {
  return RunApply(out, request, process::SystemRunner());
}

Status RunApply(std::ostream& out, const ApplyRequest& request, const process::Runner& runner) {
  const std::string& file = request.file;
  if (file.empty()) return Error("policy file is required");
  auto content = fsutil::ReadFile(file);
  if (!content) return content.error().wrap("failed to read policy file");
  // A bundle of `policy generate` keeps the placeholder; kubectl cannot read
  // it ("yaml: invalid map key"), so it is filled here, as it would be sent.
  std::string where;
  if (content->find(kNamespacePlaceholder) != std::string::npos) {
    auto ns = bundleNamespace(request.ns, request.configPath);
    if (!ns) return ns.error();
    auto filled = FillNamespace(*content, *ns);
    if (!filled) return filled.error().wrapf("failed to fill the namespace of {}: {}", file);
    *content = std::move(*filled);
    where = " in namespace " + *ns;
  }

  if (request.dryRun) {
    fmt::print(out, "🔍 Dry run: would apply policy from {}{}\n", file, where);
    fmt::print(out, "Policy content:\n{}\n", *content);
    return Ok();
  }

  fmt::print(out, "🛡️ Applying policy from {}{}\n", file, where);
  // kubectl writes to the same terminal: our line must come out before its report.
  out.flush();
  kube::Client client = kube::NewClient(request.context, "");
  if (Status st = client.Apply(*content, false, runner); !st) {
    return st.error().wrap("failed to apply policy");
  }
  fmt::print(out, "✅ Policy applied from {}\n", file);
  return Ok();
}

}  // namespace quarvel::policy
