// Large texts: room reserved once, and backed by huge pages where the system
// offers them, so that filling a text of many megabytes does not pay a page
// fault for every 4 KiB of it.
#pragma once

#include <cstddef>
#include <string>

namespace quarvel::memhint {

// Texts from this size on are worth the hint.
inline constexpr std::size_t kLargeText = std::size_t{4} * 1024 * 1024;

// Reserves room for `size` bytes in `text` (which keeps its content) and,
// for a large text, asks for huge pages for the untouched room. Only a hint:
// the text behaves the same whether or not the system follows it.
void ReserveText(std::string& text, std::size_t size);

}  // namespace quarvel::memhint
