/*
 * Builds the rollout's stop rules from the environment: a set, non-empty QUARVEL_IMAGE_PULL_GRACE
 * must parse as a non-negative duration and becomes the pull grace.
 */
#include <cstdlib>

#include "internal/rollout/rollout.hpp"

namespace quarvel::rollout {

Result<StopRules> StopRulesFromEnvironment() {
  StopRules rules;
  if (const char* grace = std::getenv("QUARVEL_IMAGE_PULL_GRACE"); grace && *grace) {
    auto parsed = duration::Parse(grace);
    if (!parsed) return parsed.error().wrap("QUARVEL_IMAGE_PULL_GRACE");
    if (*parsed < duration::Duration::zero()) {
      return Error::Format("QUARVEL_IMAGE_PULL_GRACE: {} is negative", grace);
    }
    rules.PullGrace = *parsed;
  }
  return rules;
}

}  // namespace quarvel::rollout
