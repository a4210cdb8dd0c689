/*
 * Holds the steps shared by history, rollback and delete. Open runs governance and renders the
 * project for the environment. It then either hands back a target with several contexts for
 * fan-out, or it requires exactly one context. Audited opens the audit trail before the change
 * runs, fills in the common subject fields and turns the change's result and cancel flag into the
 * recorded outcome. Confirm and AskThenFanOut ask the single question, and AskThenFanOut starts
 * the operation before it asks. Prefix, Listed and Known format names for messages.
 */
#include "internal/lifecycle/scope.hpp"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "internal/prompt/prompt.hpp"
#include "internal/text/text.hpp"

namespace quarvel::lifecycle::detail {

Result<project::Rendered> Open(const Scope& scope, std::ostream& people) {
  auto project = deployer::Govern(scope.ConfigPath, scope.Environment, scope.Given, people);
  if (!project) return project.error();
  project::Request request{scope.ConfigPath, {}, scope.Environment, scope.Context};
  // When governance returns a loaded project, that project is rendered; otherwise Render gets only
  // the request.
  auto rendered =
      *project ? project::Render(std::move(**project), request) : project::Render(request);
  if (!rendered) return rendered.error();
  const project::Target& where = rendered->Where;
  // A target with several contexts returns before the one-context check and before the target
  // line, so the caller must pass its contexts to FanOut.
  if (!where.Contexts.empty() && scope.FanOut) return rendered;
  if (Status one = project::RequireOneContext(where, scope.Environment); !one) {
    return one.error();
  }
  // The target line is printed only for a bound environment or inside a pipeline.
  if (where.Bound || scope.Given.Pipeline.InPipeline) {
    fmt::print(people, "{}", deployer::TargetLine(where, scope.Given.Pipeline));
  }
  return rendered;
}

kube::Client ClientOf(const project::Rendered& rendered) {
  return kube::NewClient(rendered.Where.Context, rendered.Where.Namespace);
}

Status Audited(const Scope& scope, const char* name, const char* done,
               const deployer::Streams& streams, const Change& change) {
  // The trail is opened before anything changes, so a failure here reads, for example, "audit
  // trail unavailable: <cause>; nothing was deleted".
  auto trail = audit::Trail::Open({scope.ConfigPath, scope.AuditConfig}, streams.out);
  if (!trail) {
    return Error(
        fmt::format("audit trail unavailable: {}; nothing was {}", trail.error().what(), done));
  }
  audit::Operation op(*trail, name, done);
  op.What().Environment = scope.Environment;
  op.What().Context = scope.Context;
  op.What().Approval = scope.Given.Reference;
  bool cancelled = false;
  Status result = change(op, cancelled);
  audit::Outcome outcome = audit::Outcome::Success;
  // An error takes precedence over a cancel. A Refused error is recorded as refused and any other
  // error as failed, while success with `cancelled` set is recorded as cancelled.
  if (!result) {
    outcome = result.error().kind() == ErrorKind::Refused ? audit::Outcome::Refused
                                                          : audit::Outcome::Failed;
  } else if (cancelled) {
    outcome = audit::Outcome::Cancelled;
  }
  return op.Finish(outcome, std::move(result), streams.err);
}

Result<bool> Confirm(const deployer::Streams& streams, const Question& question) {
  auto confirmed = prompt::Prompter(streams.in, streams.out, streams.echoed)
                       .Confirm(question.Text, question.DefaultYes);
  if (!confirmed) {
    // A bare "EOF" does not tell a script what to do about it.
    if (prompt::IsEndOfInput(confirmed.error())) {
      return Error(fmt::format(
          "confirmation needed but input ended (use --force to {} without asking)", question.Verb));
    }
    return confirmed.error();
  }
  if (!*confirmed) fmt::print(streams.out, "{}\n", question.Cancelled);
  return *confirmed;
}

std::string Prefix(const std::string& context) {
  return fmt::format("[{}] ", text::ForTerminal(context));
}

std::string Listed(const std::vector<std::string>& contexts) {
  std::string listed;
  for (const std::string& c : contexts)
    listed += (listed.empty() ? "" : ", ") + text::ForTerminal(c);
  return listed;
}

Status AskThenFanOut(const Scope& scope, Fan fan, const std::optional<Question>& question,
                     const deployer::Streams& streams, audit::Operation& op, bool& cancelled) {
  // The start is recorded before the question, so a "no" still leaves a start and a cancelled
  // outcome, and a failed start asks nothing.
  if (Status started = op.Start(); !started) return started;
  if (question) {
    auto go = Confirm(streams, *question);
    if (!go) return go.error();
    if (!*go) {
      cancelled = true;
      return Ok();
    }
    // After a yes, every child gets --force so it does not ask again; with no question (a dry run
    // or --force), no --force is added.
    fan.Extra.emplace_back("--force");
  }
  return scope.FanOut(fan);
}

std::string Known(const release::History& history) {
  std::string known;
  for (const release::Record& r : history.Records()) {
    known += (known.empty() ? "" : ", ") + std::to_string(r.Revision);
  }
  // An empty history reads "none" in the "known revisions" messages.
  return known.empty() ? "none" : known;
}

}  // namespace quarvel::lifecycle::detail
