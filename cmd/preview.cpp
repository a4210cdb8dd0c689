// quarvel preview: loads the project configuration, renders its manifests
// and prints them under a header, without contacting a cluster.
#include <fmt/format.h>

#include <iostream>

#include "cmd/commands.hpp"
#include "internal/config/config.hpp"
#include "internal/generator/manifests.hpp"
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
    "  quarvel preview -c my-config.yaml  # Preview using custom config file";

Status runPreview(cli::Command&, const std::vector<std::string>&) {
  std::cout << "🔮 Your wish is my command!\n" << std::flush;
  std::string path = settings::Global().GetString("config.file");
  if (path.empty()) path = "project-ci.yaml";

  Result<types::ProjectConfig> config = config::Load(path);
  if (!config) return config.error().wrapf("failed to load config from {}: {}", path);
  Result<std::string> manifests = generator::GenerateManifests(*config);
  if (!manifests) return manifests.error().wrap("failed to generate manifests");

  // The rule is two "=" with the path's length plus 39 blanks between them.
  std::cout << fmt::format("\n📋 Generated Kubernetes Manifests from {}:\n", path)
            << fmt::format("={:>{}}\n", "=", path.size() + 40) << *manifests << "\n"
            << "✅ Preview complete! Use 'quarvel deploy' to apply these manifests.\n";
  return Ok();
}

}  // namespace

std::unique_ptr<cli::Command> NewPreviewCommand() {
  auto cmd = std::make_unique<cli::Command>("preview", "🔮 Preview generated Kubernetes manifests",
                                            kPreviewLong);
  cmd->SetHandler(runPreview);
  return cmd;
}

}  // namespace quarvel::cmd
