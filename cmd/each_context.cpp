#include "cmd/each_context.hpp"

#include "internal/fanout/fanout.hpp"

namespace quarvel::cmd {

decltype(lifecycle::Scope::FanOut) RunEachContext(const EachContext& each) {
  return [each](const lifecycle::Fan& fan) -> Status {
    fanout::Again again{fan.Contexts, each.parallel, fan.Extra};
    again.extraOf = fan.ExtraOf;
    again.keepOut = each.json;
    // A context that failed before the run reads as one that failed at its
    // start: status 1 and no revision.
    for (const std::string& context : fan.Failed) again.settled.push_back({context, 1, {}, {}});
    auto outcomes = fanout::RunAgain(again, each.out, each.err, each.table);
    if (!outcomes) return outcomes.error();
    if (each.json) fanout::PrintJsonByContext(*outcomes, each.out);
    return fanout::Judge(*outcomes, each.verb);
  };
}

}  // namespace quarvel::cmd
