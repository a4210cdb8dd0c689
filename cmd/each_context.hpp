// The lifecycle commands (history, rollback, delete) on an environment bound
// to several contexts: this program again once per context.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "internal/lifecycle/lifecycle.hpp"

namespace quarvel::cmd {

// Where a fanned-out command prints, and how it is judged.
struct EachContext {
  std::int64_t parallel = 4;
  std::string verb;  // "history": "history failed on 1 of 2 contexts: us"
  std::ostream& out;
  std::ostream& err;
  std::ostream& table;  // the summary's stream
  // -o json: the contexts' documents as one JSON object on `out`.
  bool json = false;
};

// The scope's FanOut hook: each context of the fan run at most `parallel` at
// a time, every line prefixed with its context, then the table. Fails when
// any context failed, once all have finished.
decltype(lifecycle::Scope::FanOut) RunEachContext(const EachContext& each);

}  // namespace quarvel::cmd
