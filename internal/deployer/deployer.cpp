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
#include "internal/validate/validate.hpp"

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

std::vector<std::string> KnownEnvironments() {
  std::vector<std::string> names;
  for (const auto& row : kGovernance) names.emplace_back(row.environment);
  return names;
}

Status validateEnvironmentGovernance(const std::string& environment, std::ostream& out) {
  for (const auto& row : kGovernance) {
    if (environment != row.environment) continue;
    if (environment == "dev") {
      fmt::print(out, "🟢 {}\n", row.message);
      return Ok();
    }
    return Error(fmt::format("❌ {}", row.message), ErrorKind::Refused);
  }
  return Ok();
}

Result<Rendered> Render(const std::string& config_path,
                        const std::vector<overrides::Override>& overrides) {
  return Render(config_path, overrides, "", "");
}

Result<Rendered> Render(const std::string& config_path,
                        const std::vector<overrides::Override>& overrides,
                        const std::string& environment, const std::string& context) {
  auto loaded = config::Load(config_path);
  if (!loaded) return loaded.error().wrap("failed to load config");
  if (Status set = overrides::ApplyAll(*loaded, overrides); !set) return set.error();
  // After the overrides, so that --set environments.dev.namespace=... counts.
  auto where = Bind(*loaded, environment, context);
  if (!where) return where.error();
  auto manifests = generator::GenerateManifests(*loaded);
  if (!manifests) return manifests.error().wrap("failed to generate manifests");
  return Rendered{std::move(*loaded), std::move(*manifests), std::move(*where)};
}

Result<Target> Bind(types::ProjectConfig& config, const std::string& environment,
                    const std::string& context) {
  Target where{context, "", false};
  if (const types::EnvironmentBinding* bound = types::BindingOf(config, environment)) {
    where.Bound = true;
    if (!bound->Context.empty()) {
      if (!context.empty() && context != bound->Context) {
        return Error(fmt::format("environment {} is bound to context {}, not {}", environment,
                                 bound->Context, context),
                     ErrorKind::Refused);
      }
      where.Context = bound->Context;
    }
    if (!bound->Namespace.empty()) config.App.Namespace = bound->Namespace;
  }
  where.Namespace = config.App.Namespace;
  return where;
}

std::string TargetLine(const Target& target) {
  std::string context =
      target.Context.empty() ? "kubectl's current context" : "context " + target.Context;
  std::string ns =
      target.Namespace.empty() ? "kubectl's current namespace" : "namespace " + target.Namespace;
  return fmt::format("🎯 Target: {}, {}\n", context, ns);
}

Status RequireManifests(const Rendered& rendered, const std::string& verb,
                        const std::string& config_path) {
  if (!rendered.Manifests.empty()) return Ok();
  return Error::Format("nothing to {}: no resource is enabled in {}", verb, config_path);
}

namespace {

// The diff of deploy --diff, under a heading; "no changes" when there are none.
Status showDiff(const kube::Client& client, const std::string& manifests,
                const process::Runner& runner, std::ostream& out) {
  auto diff = client.Diff(manifests, runner);
  if (!diff) return diff.error().wrap("failed to compare with the cluster");
  if (!diff->Changed) {
    fmt::print(out, "✅ No changes: the cluster matches the manifests\n");
    return Ok();
  }
  fmt::print(out, "📋 Changes against the cluster:\n{}", diff->Text);
  if (!diff->Text.empty() && diff->Text.back() != '\n') fmt::print(out, "\n");
  return Ok();
}

}  // namespace

Status Deploy(const std::string& config_path, const DeployOptions& options, Streams streams) {
  return Deploy(config_path, options, streams, process::SystemRunner());
}

Status Deploy(const std::string& config_path, const DeployOptions& options, Streams streams,
              const process::Runner& runner) {
  std::ostream& out = streams.out;
  // Governance comes first so a refused environment is refused even in a dry
  // run and without a project file.
  if (Status governed = validateEnvironmentGovernance(options.Environment, out); !governed) {
    return governed;
  }

  auto rendered = Render(config_path, options.Overrides, options.Environment, options.Context);
  if (!rendered) return rendered.error();
  const types::ProjectConfig& cfg = rendered->Config;
  const std::string& manifests = rendered->Manifests;
  // An empty text would reach kubectl as "error: no objects passed to apply".
  if (Status some = RequireManifests(*rendered, "deploy", config_path); !some) return some;
  // The checks of `quarvel validate`, after load and render failures have
  // had their own messages and before anything is shown, asked or applied.
  if (Status valid = validate::RefuseInvalid(config_path, streams.err); !valid) return valid;
  kube::Client client = kube::NewClient(rendered->Where.Context, rendered->Where.Namespace);
  if (rendered->Where.Bound) fmt::print(out, "{}", TargetLine(rendered->Where));

  // The limit of the diff, and of apply and the wait together: an API server
  // that never answers must not keep the run (and a pipeline) waiting for
  // ever. A timeout of 0 is kubectl's "no limit" and sets none.
  std::optional<duration::Duration> span;
  if (options.Deadline > duration::Duration::zero()) {
    span = options.Deadline;
  } else if (options.Timeout > duration::Duration::zero()) {
    span = options.Timeout + kDeadlineMargin;
  }
  auto within = [&span]() -> std::optional<process::Deadline> {
    if (!span) return std::nullopt;
    return process::Deadline{std::chrono::steady_clock::now() + *span, *span};
  };
  kube::Client differ = client;
  differ.Within = within();

  if (options.DryRun) {
    fmt::print(out, "🧪 DRY RUN - No changes will be applied\n{}\n", manifests);
    if (options.Diff) return showDiff(differ, manifests, runner, out);
    return Ok();
  }

  if (options.Diff) {
    if (Status shown = showDiff(differ, manifests, runner, out); !shown) return shown;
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
      fmt::print(out, "🛑 Deployment cancelled\n");
      return Ok();
    }
  }

  fmt::print(out, "🚀 Deploying {} to {}...\n", cfg.App.Name, cfg.App.Namespace);
  // One deadline for apply and the wait together, counted from here: the
  // time the question took is the user's.
  client.Within = within();
  if (Status applied = client.Apply(manifests, false, runner); !applied) {
    return applied.error().wrap("deployment failed");
  }

  if (options.Wait && (cfg.Deployment.Enabled || cfg.DaemonSet.Enabled)) {
    fmt::print(out, "⏳ Waiting for deployment to be ready...\n");
    rollout::WaitOptions wait{options.Timeout, options.LookEvery, options.Rules};
    // The pods of both workloads carry the app label.
    const std::string selector = "app=" + cfg.App.Name;
    std::vector<std::string> objects;
    if (cfg.Deployment.Enabled) objects.push_back("deployment/" + cfg.App.Name);
    if (cfg.DaemonSet.Enabled) objects.push_back("daemonset/" + cfg.App.Name + "-daemon");
    for (const std::string& object : objects) {
      if (Status ready = rollout::Wait(client, object, selector, wait, runner, streams.err);
          !ready) {
        return ready.error().wrap("deployment did not become ready");
      }
    }
  }

  fmt::print(out, "🎉 Deployment completed successfully!\n");
  if (cfg.Route.Enabled) fmt::print(out, "🌐 Application URL: https://{}\n", cfg.Route.Host);
  return Ok();
}

}  // namespace quarvel::deployer
