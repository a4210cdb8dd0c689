/*
 * Decides whether a run may change an environment and prints the verdict. Govern checks the
 * approval reference, reads the project file and checks the environment's name. It then fills a
 * Governance from the environment's class and declaration and passes it to
 * validateEnvironmentGovernance, whose text and ErrorKind::Refused are what callers see.
 * PolicyApplyTarget runs Govern only when --env is given, then binds the project to the context
 * and namespace that policy apply uses.
 */
#include "internal/deployer/governance.hpp"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "internal/project/project.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::deployer {

namespace {

constexpr std::size_t kMaxReference = 200;

// How a person at a terminal gets an environment of this class deployed.
std::string pipelineRoad(const Governance& g) {
  // Only prod that still needs approval mentions --approval; nonprod and approval: false name the
  // pipeline alone.
  if (g.Class == types::kClassProd && g.ApprovalRequired) {
    return fmt::format(
        "ℹ️  {} deploys from a pipeline (CI=true, standard input not a terminal) with "
        "--approval REF, a change or approval reference",
        g.Environment);
  }
  return fmt::format("ℹ️  {} deploys from a pipeline (CI=true, standard input not a terminal)",
                     g.Environment);
}

// The refusal outside a pipeline: the same text for the same class as
// always, followed by the pipeline road.
Error refusedHere(const Governance& g) {
  // Prod reads "production"; other classes name the environment, so a nonprod eu-prod gives "Use
  // pipeline for eu-prod deployments".
  const std::string what = g.Class == types::kClassProd ? "production" : g.Environment;
  return Error(fmt::format("❌ Use pipeline for {} deployments\n{}", what, pipelineRoad(g)),
               ErrorKind::Refused);
}

}  // namespace

Status validateEnvironmentGovernance(const Governance& g, std::ostream& out) {
  if (g.Class == types::kClassDev) {
    fmt::print(out, "🟢 CLI deployment allowed\n");
    return Ok();
  }
  // Checked before prod's rules, so a terminal run of nonprod or prod is refused even with an
  // approval reference.
  if (!g.Given.Pipeline.InPipeline) return refusedHere(g);
  if (g.Class != types::kClassProd) {
    fmt::print(out, "🟡 Pipeline deployment allowed for {}\n", g.Environment);
    return Ok();
  }
  if (!g.Given.Reference.empty()) {
    fmt::print(out, "🔴 Pipeline deployment allowed for {} with approval {}\n", g.Environment,
               g.Given.Reference);
    return Ok();
  }
  if (!g.ApprovalRequired) {
    // Govern clears ApprovalRequired for read-only runs, so ReadOnly here only picks the wording;
    // prod history reads pass without a reference.
    fmt::print(out, "🔴 Pipeline deployment allowed for {} ({})\n", g.Environment,
               g.Given.ReadOnly ? "reading only" : "approval: false");
    return Ok();
  }
  return Error("❌ Use pipeline with approval for production deployments: pass --approval",
               ErrorKind::Refused);
}

Status CheckApprovalReference(const std::string& reference) {
  if (reference.size() > kMaxReference) {
    return Error(fmt::format("approval reference: longer than {} bytes", kMaxReference),
                 ErrorKind::InvalidInput);
  }
  // Tab and newline are below 0x20 too, which keeps the reference one printable line; bytes from
  // 0x80 up, as in UTF-8, pass, and so does an empty reference.
  for (unsigned char c : reference) {
    if (c < 0x20 || c == 0x7f) {
      return Error("approval reference: control characters are not allowed",
                   ErrorKind::InvalidInput);
    }
  }
  return Ok();
}

Result<std::optional<validate::Project>> Govern(const std::string& path,
                                                const std::string& environment,
                                                const Approval& given, std::ostream& out) {
  // Checked before the file is read, so a malformed reference fails even where governance would
  // refuse for another reason.
  if (Status checked = CheckApprovalReference(given.Reference); !checked) return checked.error();
  std::optional<validate::Project> project;
  if (auto read = project::Read(path)) project = std::move(*read);
  // Without the file only the built-in names are known, each in its own
  // class; the render reports why the file could not be read.
  const types::ProjectConfig none;
  const types::ProjectConfig& config = project ? project->config : none;
  // A missing or broken file is reported here only for a name that is not built in; a built-in
  // name goes on with the default config, and the render reports the file's error later.
  if (!project && !environment.empty() && !types::KnownEnvironment(config, environment)) {
    // The first read's error was dropped with its Result, so the file is read again to get the
    // error to wrap.
    auto read = project::Read(path);
    return read.error().wrap("failed to load config");
  }
  // Governance always asks about one environment: an empty name is no name.
  if (environment.empty()) return project::UnknownEnvironment(environment, path);
  if (Status known = project::RequireKnown(config, environment, path); !known) {
    return known.error();
  }
  Governance g;
  g.Environment = environment;
  g.Class = types::ClassOf(config, environment);
  const types::EnvironmentBinding* declared = types::DeclarationOf(config, environment);
  // Approval is needed unless the run only reads or the declaration says approval: false; an
  // undeclared built-in name, or a declaration without the key, needs one.
  g.ApprovalRequired =
      !given.ReadOnly && (declared == nullptr || declared->Approval.value_or(true));
  g.Given = given;
  if (Status allowed = validateEnvironmentGovernance(g, out); !allowed) return allowed.error();
  return project;
}

Result<policy::ApplyTarget> PolicyApplyTarget(const policy::ApplyRequest& request,
                                              std::ostream& out) {
  const std::string& path = request.configPath;
  std::optional<validate::Project> project;
  if (request.envGiven) {
    auto governed = Govern(path, request.env, {request.approval, pipeline::Current(), false}, out);
    if (!governed) return governed.error();
    project = std::move(*governed);
  } else if (auto read = project::Read(path)) {
    // Without --env a file that does not load binds nothing; the
    // placeholders that need it say so themselves.
    project = std::move(*read);
  }
  if (!project) return policy::ApplyTarget{request.context, ""};
  auto where = project::Bind(project->config, request.env, request.context);
  if (!where) return where.error();
  if (Status one = project::RequireOneContext(*where, request.env); !one) return one.error();
  // An environment the project leaves unbound keeps --context as given, with no namespace, as when
  // no project loads.
  if (!where->Bound) return policy::ApplyTarget{request.context, ""};
  return policy::ApplyTarget{where->Context, where->Namespace};
}

}  // namespace quarvel::deployer
