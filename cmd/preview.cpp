// quarvel preview: loads the project configuration, renders its manifests
// and prints them under a header, without contacting a cluster.
#include <fmt/format.h>

#include <ostream>

#include "cmd/commands.hpp"
#include "cmd/overrides.hpp"
#include "internal/config/config.hpp"
#include "internal/deployer/deployer.hpp"
#include "internal/generator/manifests.hpp"
#include "internal/output/output.hpp"
#include "internal/settings/settings.hpp"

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
  OverrideOptions overrides;
  std::string env = "dev";
};

Status runPreview(cli::Command& cmd, const PreviewFlags& flags) {
  // With -o, standard output carries the manifests and nothing else.
  const std::string& format = flags.output;
  std::ostream& out = cmd.Out();
  if (!format.empty() && format != "yaml" && format != "json") {
    return Error::Format("invalid output format {:?} (yaml, json)", format);
  }
  if (format.empty()) out << "🔮 Your wish is my command!\n" << std::flush;
  std::string path = settings::Global().GetString("config.file");
  if (path.empty()) path = "project-ci.yaml";

  Result<std::vector<overrides::Override>> given = OverridesOf(flags.overrides);
  if (!given) return given.error();
  Result<types::ProjectConfig> config = config::Load(path);
  if (!config) return config.error().wrapf("failed to load config from {}: {}", path);
  if (Status set = overrides::ApplyAll(*config, *given); !set) return set;
  // The namespace of a bound environment, as deploy renders it.
  if (auto bound = deployer::Bind(*config, flags.env, ""); !bound) return bound.error();
  Result<std::string> manifests = generator::GenerateManifests(*config);
  if (!manifests) return manifests.error().wrap("failed to generate manifests");

  if (format == "yaml") {
    out << *manifests << std::flush;
    return Ok();
  }
  if (format == "json") {
    *config = types::ProjectConfig();  // the record is no longer needed
    Status written = output::WriteJSONList(std::move(*manifests), out);
    out << std::flush;
    return written;
  }

  // The rule is two "=" with the path's length plus 39 blanks between them.
  out << fmt::format("\n📋 Generated Kubernetes Manifests from {}:\n", path)
      << fmt::format("={:>{}}\n", "=", path.size() + 40) << *manifests << "\n"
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
  AddOverrideFlags(*cmd, flags->overrides);
  cmd->AddString("env", 'e', flags->env,
                 "Environment whose namespace binding in project-ci.yaml to use")
      .ValuesFrom(deployer::KnownEnvironments);
  cmd->SetHandler([flags](cli::Command& self, const std::vector<std::string>&) {
    return runPreview(self, *flags);
  });
  return cmd;
}

}  // namespace quarvel::cmd
