/*
 * Computes edit distance without regard to ASCII case, with an optional cost of one for swapping
 * neighbours. It keeps only three rolling rows of the dynamic-programming table, not the whole
 * matrix.
 */
#include <algorithm>
#include <vector>

#include "internal/text/text.hpp"

namespace quarvel::text {

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::size_t EditDistance(std::string_view a, std::string_view b, Swaps swaps) {
  // Three rows of the table: the one before the previous (for a swap), the
  // previous and the current.
  std::vector<std::size_t> before(b.size() + 1);
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = fold(a[i - 1]) == fold(b[j - 1]) ? 0 : 1;
      // The three options are deletion, insertion, and match or replacement. For "ab" to "ba" this
      // gives 2; with CountOne, the swap check below lowers it to before[j-2]+1 = 1.
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      if (swaps == Swaps::CountOne && i > 1 && j > 1 && fold(a[i - 1]) == fold(b[j - 2]) &&
          fold(a[i - 2]) == fold(b[j - 1])) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    // After both swaps, previous holds the finished row and current reuses the oldest buffer,
    // which the next pass rewrites in full.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  // For an empty `a` the loop never runs, and the result is the initial row's last entry,
  // b.size().
  return previous[b.size()];
}

}  // namespace quarvel::text
