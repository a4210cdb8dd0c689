// Durations of options: whatever parses formats to a text that parses back
// to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/duration/duration.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = quarvel::duration::Parse(text);
  if (!parsed) return 0;
  std::string formatted = quarvel::duration::Format(*parsed);
  auto again = quarvel::duration::Parse(formatted);
  if (!again || *again != *parsed) std::abort();
  return 0;
}
