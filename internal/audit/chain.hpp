// The hash chain of an audit file: each line carries its sequence number and
// the SHA-256 of the line before it, so that an edited, removed or reordered
// line shows where the chain breaks.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errors/error.hpp"

namespace quarvel::audit {

// The hex SHA-256 of `bytes`.
std::string Sha256Hex(std::string_view bytes);

// Where a chain stands after its last line: the number the next line takes
// and the hash it carries. An empty file starts at 1 with the hash of "".
struct ChainHead {
  std::int64_t NextSeq = 1;
  std::string PrevSha256 = Sha256Hex("");
};

// The head after `last_line` (without its line feed): its "seq" plus one and
// its hash. Fails when the line is not a chained audit event.
Result<ChainHead> HeadAfter(std::string_view last_line);

// The event's JSON object with "seq" and "prev_sha256" added as its last keys,
// and a line feed: the line as the file holds it.
std::string ChainLine(std::string_view json, const ChainHead& head);

// What a check of a whole file found.
struct ChainReport {
  std::int64_t Lines = 0;
  bool Intact = true;
  std::int64_t Line = 0;  // the first line at fault (1-based)
  std::string Problem;    // "line 3 was changed: line 4 does not hold its hash"
  std::string LastSha256;
};

// Checks every line of the log read from `in` against the one before it.
// Names the first line at fault: "line 3 was changed: line 4 does not hold
// its hash", "1 line removed before line 3", "line 3 is out of order",
// "line 3 is not a chained audit event". An edit of the last line shows only
// once a line follows it; LastSha256, kept elsewhere, covers the end.
ChainReport VerifyChain(std::istream& in);

}  // namespace quarvel::audit
