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
  char* const room = text.data() + text.size();
  const std::size_t length = text.capacity() - text.size();
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(room);
  const std::size_t skip = (kHuge - at % kHuge) % kHuge;
  if (skip >= length) return;
  const std::size_t pages = (length - skip) / kHuge * kHuge;
  // A refusal (no huge pages in this system) changes nothing.
  if (pages > 0) (void)::madvise(room + skip, pages, MADV_HUGEPAGE);
}

}  // namespace quarvel::memhint
