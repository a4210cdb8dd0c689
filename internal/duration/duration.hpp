// Durations in the notation of command-line options: "300ms", "1m30s", "1.5h".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "internal/errors/error.hpp"

namespace quarvel::duration {

using Duration = std::chrono::nanoseconds;

// Parses decimal numbers each followed by a unit (ns, us, µs, ms, s, m, h),
// optionally signed, e.g. "1m30s" or "1.5h"; "0" alone is allowed.
// Fails with `time: invalid duration "<text>"` (or "missing unit").
Result<Duration> Parse(std::string_view text);

// Formats as unit letters: 5m0s, 1m30s, 2h0m0s, 1.5s, 500ms, 0s, 1.5µs, 10ns.
std::string Format(Duration d);

}  // namespace quarvel::duration
