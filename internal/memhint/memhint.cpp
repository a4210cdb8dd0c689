#include "internal/memhint/memhint.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace quarvel::memhint {

void ReserveText(std::string& text, std::size_t size) {
  if (size <= text.capacity()) return;
  text.reserve(size);
  if (size < kLargeText) return;
  // Only whole 2 MiB pages inside the room that is still untouched.
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} * 1024 * 1024;
  auto start = reinterpret_cast<std::uintptr_t>(text.data() + text.size());
  auto end = reinterpret_cast<std::uintptr_t>(text.data() + text.capacity());
  start = (start + kHuge - 1) & ~(kHuge - 1);
  end &= ~(kHuge - 1);
  if (start < end) {
    // A refusal (no huge pages in this system) changes nothing.
    (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
}

}  // namespace quarvel::memhint
