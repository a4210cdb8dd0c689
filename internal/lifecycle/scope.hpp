// What history, rollback and delete share: governance, the project's render
// for the environment and the history read from its namespace.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "internal/audit/trail.hpp"
#include "internal/deployer/deployer.hpp"
#include "internal/lifecycle/lifecycle.hpp"
#include "internal/project/project.hpp"
#include "internal/release/history.hpp"

namespace quarvel::lifecycle::detail {

// Governance (its line on `people`), then the render for the environment;
// a bound environment prints its target line on `people` too. An
// environment bound to several contexts is refused unless the scope can fan
// out: then the caller finds the contexts in the render's target.
Result<project::Rendered> Open(const Scope& scope, std::ostream& people);

// The client of the render's target.
kube::Client ClientOf(const project::Rendered& rendered);

// "1, 2, 3": the revisions a history holds.
std::string Known(const release::History& history);

// The question before a change, and the words its answers are told in.
struct Question {
  std::string Text;       // "Delete shop-api from namespace shop?"
  bool DefaultYes;        // what an empty answer means
  const char* Verb;       // "delete": "use --force to delete without asking"
  const char* Cancelled;  // "🛑 Delete cancelled"
};

// Asks `question` on the streams: true to go on, false when the answer was
// no (the cancel line printed). Fails when the input ends with
// "confirmation needed but input ended (use --force to <verb> without
// asking)".
Result<bool> Confirm(const deployer::Streams& streams, const Question& question);

// The "[context] " every line about one context of several starts with.
std::string Prefix(const std::string& context);

// "eu, us": contexts as a question names them.
std::string Listed(const std::vector<std::string>& contexts);

// The end of a change on several contexts: the audit start event, then the
// one question when there is one (a no cancels everything), then the fan-out
// with --force, since every context was asked about.
Status AskThenFanOut(const Scope& scope, Fan fan, const std::optional<Question>& question,
                     const deployer::Streams& streams, audit::Operation& op, bool& cancelled);

// The body of a change under the audit trail: it fills in the operation's
// subject, starts it before changing anything and says when it was cancelled.
using Change = std::function<Status(audit::Operation& op, bool& cancelled)>;

// Opens the scope's audit trail and runs `change` as the operation `name`
// ("rollback", "delete"; `done`: "rolled back", "deleted"), recording its
// outcome: a refusal by governance or policy as refused.
Status Audited(const Scope& scope, const char* name, const char* done,
               const deployer::Streams& streams, const Change& change);

}  // namespace quarvel::lifecycle::detail
