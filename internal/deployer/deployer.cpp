#include "internal/deployer/deployer.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "internal/config/config.hpp"
#include "internal/generator/manifests.hpp"
#include "internal/kube/client.hpp"
#include "internal/prompt/prompt.hpp"

namespace quarvel::deployer {

namespace {

struct Governance {
  const char* environment;
  const char* message;
};

// Only the development environment may be deployed from the command line;
// the others go through a pipeline. Names match exactly, case included.
constexpr Governance kGovernance[] = {
    {"dev", "CLI deployment allowed"},
    {"staging", "Use pipeline for staging deployments"},
    {"prod", "Use pipeline for production deployments"},
};

}  // namespace

Status validateEnvironmentGovernance(const std::string& environment) {
  for (const auto& row : kGovernance) {
    if (environment != row.environment) continue;
    if (environment == "dev") {
      fmt::print(std::cout, "🟢 {}\n", row.message);
      return Ok();
    }
    return Error::Format("❌ {}", row.message);
  }
  return Ok();
}

Status Deploy(const std::string& config_path, const DeployOptions& options) {
  return Deploy(config_path, options, kube::SystemRunner());
}

Status Deploy(const std::string& config_path, const DeployOptions& options,
              const kube::Runner& runner) {
  // Governance comes first so a refused environment is refused even in a dry
  // run and without a project file.
  if (Status governed = validateEnvironmentGovernance(options.Environment); !governed) {
    return governed;
  }

  auto loaded = config::Load(config_path);
  if (!loaded) return loaded.error().wrap("failed to load config");
  const types::ProjectConfig& cfg = *loaded;

  auto manifests = generator::GenerateManifests(cfg);
  if (!manifests) return manifests.error().wrap("failed to generate manifests");

  if (options.DryRun) {
    fmt::print(std::cout, "🧪 DRY RUN - No changes will be applied\n{}\n", *manifests);
    return Ok();
  }

  if (!options.Force) {
    auto confirmed = prompt::Confirm(
        fmt::format("Deploy {} to {} namespace?", cfg.App.Name, cfg.App.Namespace), true);
    if (!confirmed) {
      // A bare "EOF" does not tell a script what to do about it.
      if (prompt::IsEndOfInput(confirmed.error())) {
        return Error("confirmation needed but input ended (use --force to deploy without asking)");
      }
      return confirmed.error();
    }
    if (!*confirmed) {
      fmt::print(std::cout, "🛑 Deployment cancelled\n");
      return Ok();
    }
  }

  fmt::print(std::cout, "🚀 Deploying {} to {}...\n", cfg.App.Name, cfg.App.Namespace);
  kube::Client client = kube::NewClient(options.Context, cfg.App.Namespace);
  // One deadline for apply and the wait together: an API server that never
  // answers must not keep the run (and a pipeline) waiting for ever.
  duration::Duration span =
      options.Deadline > duration::Duration::zero()
          ? options.Deadline
          : std::max(options.Timeout, duration::Duration::zero()) + kDeadlineMargin;
  client.Within = kube::Deadline{std::chrono::steady_clock::now() + span, span};
  if (Status applied = client.Apply(*manifests, false, runner); !applied) {
    return applied.error().wrap("deployment failed");
  }

  if (options.Wait && cfg.Deployment.Enabled) {
    fmt::print(std::cout, "⏳ Waiting for deployment to be ready...\n");
    if (Status ready = client.WaitForDeployment(cfg.App.Name, options.Timeout, runner); !ready) {
      return ready.error().wrap("deployment did not become ready");
    }
  }

  fmt::print(std::cout, "🎉 Deployment completed successfully!\n");
  if (cfg.Route.Enabled) fmt::print(std::cout, "🌐 Application URL: https://{}\n", cfg.Route.Host);
  return Ok();
}

}  // namespace quarvel::deployer
