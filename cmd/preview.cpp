// quarvel preview: loads the project configuration, renders its manifests
// and prints them under a header, without contacting a cluster.
#include <fmt/format.h>

#include <ostream>

#include "cmd/audited.hpp"
#include "cmd/commands.hpp"
#include "cmd/target.hpp"
#include "internal/output/output.hpp"
#include "internal/project/project.hpp"

namespace quarvel::cmd {

namespace {

const char* const kPreviewLong =
    "🔮 Preview generated Kubernetes manifests\n"
    "\n"
    "This command shows the Kubernetes manifests that would be generated \n"
    "from your project-ci.yaml configuration file without applying them \n"
    "to the cluster.\n"
    "\n"
    "Examples:\n"
    "  quarvel preview                    # Preview using default config\n"
    "  quarvel preview -c my-config.yaml  # Preview using custom config file\n"
    "  quarvel preview -o yaml | kubectl apply -f -        # Only the manifests, for a pipe\n"
    "  quarvel preview -o json --set container.tag=1.4.2   # One build's manifests as JSON";

// The fields of preview's options.
struct PreviewFlags {
  std::string output;
  TargetOptions target;
  std::string auditConfig;
};

Status runPreview(cli::Command& cmd, const PreviewFlags& flags) {
  // With -o, standard output carries the manifests and nothing else.
  const std::string& format = flags.output;
  std::ostream& out = cmd.Out();
  if (!format.empty() && format != "yaml" && format != "json") {
    return Error::Format("invalid output format {:?} (yaml, json)", format);
  }
  if (format.empty()) out << "🔮 Your wish is my command!\n" << std::flush;

  auto request = RequestOf(flags.target);
  if (!request) return request.error();
  const std::string& path = request->Path;
  auto project = project::Read(path);
  if (!project) return project.error().wrapf("failed to load config from {}: {}", path);
  auto rendered = project::Render(std::move(*project), *request);
  if (!rendered) return rendered.error();

  if (!format.empty()) {
    // What a pipeline applies passes deploy's checks first; warnings go aside.
    if (Status valid = validate::Refuse(rendered->Findings, cmd.Err(), true); !valid) return valid;
  }
  if (format == "yaml") {
    out << rendered->Manifests << std::flush;
    return Ok();
  }
  if (format == "json") {
    rendered->Config = types::ProjectConfig();  // the record is no longer needed
    Status written = output::WriteJSONList(std::move(rendered->Manifests), out);
    out << std::flush;
    return written;
  }

  // The rule is two "=" with the path's length plus 39 blanks between them.
  out << fmt::format("\n📋 Generated Kubernetes Manifests from {}:\n", path)
      << fmt::format("={:>{}}\n", "=", path.size() + 40) << rendered->Manifests << "\n"
      << "✅ Preview complete! Use 'quarvel deploy' to apply these manifests.\n";
  return Ok();
}

}  // namespace

std::unique_ptr<cli::Command> NewPreviewCommand() {
  auto cmd = std::make_unique<cli::Command>("preview", "🔮 Preview generated Kubernetes manifests",
                                            kPreviewLong);
  auto flags = std::make_shared<PreviewFlags>();
  cmd->AddString("output", 'o', flags->output, "Print only the manifests, as yaml or json")
      .Values({"yaml", "json"});
  AddTargetFlags(*cmd, flags->target,
                 "Environment whose namespace binding in project-ci.yaml to use", false);
  AddAuditConfigFlag(*cmd, flags->auditConfig);
  cmd->SetHandler([flags](cli::Command& self, const std::vector<std::string>&) {
    return RecordRead(self,
                      {"preview", flags->auditConfig, flags->target.env, !flags->output.empty()},
                      runPreview(self, *flags));
  });
  return cmd;
}

}  // namespace quarvel::cmd
