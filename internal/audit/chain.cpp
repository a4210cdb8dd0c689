#include "internal/audit/chain.hpp"

#include <sha2.h>

#include <array>
#include <cstdint>
#include <istream>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "internal/audit/logger.hpp"

namespace quarvel::audit {

namespace {

// The two chain keys of a line, when it is a JSON object that has them.
struct Links {
  std::int64_t seq = 0;
  std::string prev;
};

std::optional<Links> linksOf(std::string_view line) {
  nlohmann::json doc = nlohmann::json::parse(line, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto seq = doc.find("seq");
  auto prev = doc.find("prev_sha256");
  if (seq == doc.end() || !seq->is_number_integer() || prev == doc.end() || !prev->is_string()) {
    return std::nullopt;
  }
  return Links{seq->get<std::int64_t>(), prev->get<std::string>()};
}

std::string plural(std::int64_t n, const char* word) {
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

// Why the chain breaks at line `at` (0-based), whose links do not follow
// from the line before it; `seqs` holds the numbers of every line.
void explainBreak(const std::vector<std::int64_t>& seqs, std::size_t at, std::int64_t expected_seq,
                  ChainReport& report) {
  const std::int64_t seq = seqs[at];
  const auto line = static_cast<std::int64_t>(at) + 1;
  report.Intact = false;
  if (seq == expected_seq) {
    // The numbers follow, so the line before does not hash to what this one holds.
    report.Line = at == 0 ? 1 : line - 1;
    report.Problem = at == 0 ? "line 1 was changed: it does not start the chain"
                             : fmt::format("line {} was changed: line {} does not hold its hash",
                                           line - 1, line);
    return;
  }
  report.Line = line;
  if (seq > expected_seq) {
    for (std::size_t later = at + 1; later < seqs.size(); ++later) {
      if (seqs[later] >= expected_seq && seqs[later] < seq) {
        report.Problem = fmt::format("line {} is out of order", line);
        return;
      }
    }
    report.Problem =
        fmt::format("{} removed before line {}", plural(seq - expected_seq, "line"), line);
    return;
  }
  report.Problem = fmt::format("line {} is out of order", line);
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  std::array<char, SHA256_DIGEST_STRING_LENGTH> hex{};
  SHA256Data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), hex.data());
  return std::string(hex.data());
}

Result<ChainHead> HeadAfter(std::string_view last_line) {
  auto links = linksOf(last_line);
  if (!links) return Error("its last line is not a chained audit event", ErrorKind::InvalidInput);
  return ChainHead{links->seq + 1, Sha256Hex(last_line)};
}

std::string ChainLine(std::string_view json, const ChainHead& head) {
  // The object's closing brace gives way to the two chain keys.
  std::string_view body = json.substr(0, json.size() - 1);
  return fmt::format("{},\"seq\":{},\"prev_sha256\":{}}}\n", body, head.NextSeq,
                     QuoteJSON(head.PrevSha256));
}

ChainReport VerifyChain(std::istream& in) {
  ChainReport report;
  // Only the numbers are kept for the whole file: a break is explained by
  // the lines after it, and a log may be long.
  std::vector<std::int64_t> seqs;
  std::optional<std::size_t> broken;
  std::int64_t expected_seq = 1;
  ChainHead head;
  std::string line;
  bool ended = true;  // the last line read ended with a line feed
  while (std::getline(in, line)) {
    ended = !in.eof();
    const std::size_t at = seqs.size();
    auto links = linksOf(line);
    if (!links) {
      if (broken) break;
      report.Intact = false;
      report.Lines = static_cast<std::int64_t>(at) + 1;
      report.Line = report.Lines;
      report.Problem = fmt::format("line {} is not a chained audit event", at + 1);
      return report;
    }
    seqs.push_back(links->seq);
    if (!broken && (links->seq != head.NextSeq || links->prev != head.PrevSha256)) {
      broken = at;
      expected_seq = head.NextSeq;
    }
    head = ChainHead{links->seq + 1, Sha256Hex(line)};
  }
  report.Lines = static_cast<std::int64_t>(seqs.size());
  report.LastSha256 = head.PrevSha256;
  if (broken) {
    explainBreak(seqs, *broken, expected_seq, report);
  } else if (!ended) {
    report.Intact = false;
    report.Line = report.Lines;
    report.Problem = fmt::format("line {} does not end with a line feed", report.Lines);
  }
  return report;
}

}  // namespace quarvel::audit
