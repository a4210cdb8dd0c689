// The deploy command: reads its options and hands them to the deployer.
#include <unistd.h>

#include <chrono>
#include <iostream>

#include "cmd/audited.hpp"
#include "cmd/commands.hpp"
#include "cmd/target.hpp"
#include "internal/deployer/deployer.hpp"
#include "internal/fanout/fanout.hpp"
#include "internal/pipeline/pipeline.hpp"

namespace quarvel::cmd {

namespace {

// The long help of deploy. Its statements on governance, fan-out, waiting and pruning describe the
// deployer's behaviour and must follow it when that changes.
const char* const kDeployLong =
    "🚀 Deploy application to Kubernetes cluster\n"
    "\n"
    "Deploys your application to the specified environment with governance controls.\n"
    "\n"
    "Environment governance:\n"
    "  🟢 DEV: Direct deployment allowed\n"
    "  🟡 NONPROD: Must use pipeline\n"
    "  🔴 PROD: Must use pipeline with approval\n"
    "\n"
    "In a pipeline (CI=true, standard input not a terminal) a nonprod environment\n"
    "deploys, and a prod one with --approval REF, a change or approval reference that\n"
    "the release record keeps. Governance guards against accidents; access control\n"
    "belongs to the cluster's RBAC.\n"
    "\n"
    "An environment bound under environments in project-ci.yaml deploys to its\n"
    "context and namespace (a different --context is refused). One bound to\n"
    "several contexts deploys to each of them, at most --parallel at a time, after\n"
    "one confirmation: every line of a cluster's output starts with [context], a\n"
    "table of the results follows, and the exit status is 1 when any cluster\n"
    "failed, once all have finished.\n"
    "\n"
    "The wait follows kubectl rollout status for the Deployment and the DaemonSet,\n"
    "and looks at the application's pods every 2s: a pod that cannot recover (an\n"
    "invalid image name, an image that cannot be pulled for over 30s, a missing\n"
    "config or secret, a crash loop after 3 restarts) ends the wait early. A failed\n"
    "wait explains each failing pod: reason, message, last exit code and events.\n"
    "\n"
    "Each deploy is recorded as a revision in the namespace (see quarvel history).\n"
    "After a successful deploy, the objects that the last deployed revision listed\n"
    "and project-ci.yaml no longer renders are deleted (--prune=false keeps them);\n"
    "--dry-run and --diff show what would be pruned. Nothing that no revision lists\n"
    "is ever deleted.\n"
    "\n"
    "Examples:\n"
    "  quarvel deploy                    # Deploy to dev environment\n"
    "  quarvel deploy --env staging      # Will be blocked by governance\n"
    "  quarvel deploy --dry-run          # Show what would be deployed\n"
    "  quarvel deploy --force --no-wait  # Deploy without confirmation or waiting\n"
    "  quarvel deploy --force --set container.tag=$GIT_SHA  # Deploy one build from CI";

// The fields of deploy's options, with their defaults.
struct DeployFlags {
  // Holds the environment, the context and what OverridesOf turns into overrides; AddTargetFlags
  // registers its options.
  TargetOptions target;
  bool dryRun = false;
  bool wait = true;
  // Five minutes unless --timeout is given. Per the flag help, 0 removes the limit and also leaves
  // no deadline.
  duration::Duration timeout = std::chrono::minutes(5);
  bool force = false;
  bool diff = false;
  // Zero means the default: per the flag help, the timeout plus one minute.
  duration::Duration deadline = duration::Duration::zero();
  bool createNamespace = false;
  // Each --policy occurrence is kept in order; only its value reaches DeployOptions.
  std::vector<cli::Occurrence> policies;
  bool prune = true;
  std::string description;
  std::string approval;
  std::string auditConfig;
  std::int64_t parallel = 4;
};

// One deploy per context: this same program, with the same arguments, the
// context named and no question asked again.
Status fanOut(const std::vector<std::string>& contexts, const deployer::ContextArgs& extraOf,
              std::int64_t parallel, deployer::Streams streams) {
  // The child runs get --force added, so the confirmation already given in this process is not
  // asked again in each context. extraOf adds the arguments specific to each context.
  fanout::Again again{contexts, parallel, {"--force"}};
  again.extraOf = extraOf;
  // The output stream is passed for both the first and third streams, with the error stream for
  // the second.
  auto outcomes = fanout::RunAgain(again, streams.out, streams.err, streams.out);
  // An error here means the runs could not be carried out at all. Otherwise Judge turns the
  // per-context outcomes into one status, failing when any context failed.
  if (!outcomes) return outcomes.error();
  return fanout::Judge(*outcomes, "deploy");
}

Status runDeploy(const DeployFlags& flags, deployer::Streams streams) {
  // Checked before anything else, so a bad --parallel refuses even a single-context deploy.
  if (Status parallel = RequireParallel(flags.parallel); !parallel) return parallel;
  deployer::DeployOptions options;
  // The callback captures flags by reference and copies the streams. It stays valid only while the
  // caller's flags live, which covers the deployer::Deploy call below.
  options.FanOut = [&flags, streams](const std::vector<std::string>& contexts,
                                     const deployer::ContextArgs& extraOf) {
    return fanOut(contexts, extraOf, flags.parallel, streams);
  };
  options.OnRevision = fanout::ReportRevision;
  options.Environment = flags.target.env;
  options.DryRun = flags.dryRun;
  options.Wait = flags.wait;
  options.Timeout = flags.timeout;
  options.Force = flags.force;
  options.Context = flags.target.context;
  options.Approval = flags.approval;
  options.Pipeline = pipeline::Current();
  // Overrides are parsed before the rest of the options are filled in.
  Result<std::vector<overrides::Override>> given = OverridesOf(flags.target);
  // On a bad override, Diff, Policies, Prune, Rules and the other later options stay at their
  // defaults. AuditConfig is still set so the failed run is audited.
  if (!given) {
    // The deployer reports a refused environment first, then this error,
    // and audits the run as any other.
    options.OverridesError = given.error();
    options.AuditConfig = flags.auditConfig;
    return deployer::Deploy(ConfigPath(), options, streams);
  }
  options.Overrides = std::move(*given);
  options.Diff = flags.diff;
  options.Deadline = flags.deadline;
  options.CreateNamespace = flags.createNamespace;
  for (const cli::Occurrence& p : flags.policies) options.Policies.push_back(p.value);
  options.Prune = flags.prune;
  options.Description = flags.description;
  options.AuditConfig = flags.auditConfig;
  // Stop rules come from the process environment. If they cannot be read, deploy returns before
  // the deployer runs, so unlike an override error this one is not handed to the deployer.
  auto rules = rollout::StopRulesFromEnvironment();
  if (!rules) return rules.error();
  options.Rules = *rules;

  return deployer::Deploy(ConfigPath(), options, streams);
}

}  // namespace

std::unique_ptr<cli::Command> NewDeployCommand() {
  auto cmd = std::make_unique<cli::Command>("deploy", "🚀 Deploy application to Kubernetes cluster",
                                            kDeployLong);
  // Shared so the flags bound to its fields and the handler that reads them use the same object
  // after this builder returns.
  auto flags = std::make_shared<DeployFlags>();
  AddTargetFlags(*cmd, flags->target, "Target environment (dev, staging, prod)");
  cmd->AddBool("dry-run", 0, flags->dryRun, "Show what would be deployed without applying");
  cmd->AddBool("wait", 'w', flags->wait, "Wait for deployment to be ready");
  cmd->AddDuration("timeout", 0, flags->timeout, "Deployment timeout (0: no limit)");
  cmd->AddBool("force", 0, flags->force, "Skip confirmation prompts");
  cmd->AddBool("diff", 0, flags->diff, "Show the changes against the cluster before deploying");
  cmd->AddDuration("deadline", 0, flags->deadline,
                   "Limit for kubectl diff, and for kubectl apply and the rollout wait "
                   "together (default and 0: the timeout plus 1m0s; none with --timeout 0)");
  cmd->AddBool("create-namespace", 0, flags->createNamespace,
               "Create the target namespace when it does not exist");
  cmd->AddStringArray("policy", 0, flags->policies,
                      "Check a compliance standard (sox, pci, gdpr) or a policy file before "
                      "deploying; a deny violation refuses (repeatable)");
  cmd->AddBool("prune", 0, flags->prune,
               "Delete objects of the last deployed revision that are no longer rendered");
  cmd->AddString("description", 0, flags->description, "Description of this revision");
  cmd->AddString("approval", 0, flags->approval,
                 "Change or approval reference that a prod environment needs in a pipeline "
                 "(recorded)");
  AddAuditConfigFlag(*cmd, flags->auditConfig);
  AddParallelFlag(*cmd, flags->parallel);
  // Standard input and whether it is a terminal go to the deployer, which uses them for
  // confirmation; per the help text, a non-terminal input with CI=true counts as a pipeline.
  cmd->SetHandler([flags](cli::Command& self, const std::vector<std::string>&) {
    return runDeploy(
        *flags, deployer::Streams{self.Out(), self.Err(), std::cin, isatty(STDIN_FILENO) != 0});
  });
  return cmd;
}

}  // namespace quarvel::cmd
