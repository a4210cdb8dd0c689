/*
 * Checks the audit logger's pieces against exact text: JSON escaping, tag inference, local-zone
 * timestamps, the key order of a marshalled event, and what a logger writes. The timestamp tests
 * set TZ through ZoneGuard so that results do not depend on the machine's zone. Logger output is
 * captured in an ostringstream.
 */
#include "internal/audit/logger.hpp"

#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

namespace quarvel::audit {
namespace {

// Pins the local time zone for one test and restores the previous one.
class ZoneGuard {
 public:
  // When TZ is unset, old_ stays empty, and the destructor takes that to mean TZ should be unset
  // again.
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    // tzset makes localtime_r, which FormatTimestamp uses, see the changed variable.
    tzset();
  }
  ~ZoneGuard() {
    if (old_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", old_.c_str(), 1);
    }
    tzset();
  }

 private:
  std::string old_;
};

// Builds a time point from whole seconds since the epoch plus a nanosecond part; negative seconds
// give times before 1970.
Time at(std::int64_t seconds, std::int64_t nanos) {
  return Time(std::chrono::duration_cast<Time::duration>(std::chrono::seconds(seconds) +
                                                         std::chrono::nanoseconds(nanos)));
}

TEST(QuoteJSONTest, EscapesLikeTheWireFormat) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The NUL case needs an explicit length, and 0x7f is expected to pass through unescaped. The
  // "\xff" literal is split so that the following b is not read as another hex digit.
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\" \\ now", R"("say \"hi\" \\ now")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"<a href=x>&amp;</a>", R"("\u003ca href=x\u003e\u0026amp;\u003c/a\u003e")"},
      {"line\u2028para\u2029end", R"("line\u2028para\u2029end")"},
      {"café ✓ 😀 \ufffd", "\"café ✓ 😀 \ufffd\""},
      // Each byte outside valid UTF-8 becomes one replacement escape.
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},                      // truncated sequence
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong slash
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate half
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteJSON(c.in), c.out) << "input: " << c.in;
  }
}

TEST(InferComplianceTagTest, MatchesWholeNameCaseSensitively) {
  // Near-misses in case, padding or prefix all fall through to SOX-GENERAL.
  const std::pair<const char*, const char*> cases[] = {
      {"list", "SOX-READ"},       {"view", "SOX-READ"},       {"delete", "SOX-CRITICAL"},
      {"deploy", "SOX-CRITICAL"}, {"modify", "SOX-CRITICAL"}, {"View", "SOX-GENERAL"},
      {"DEPLOY", "SOX-GENERAL"},  {" list", "SOX-GENERAL"},   {"view ", "SOX-GENERAL"},
      {"create", "SOX-GENERAL"},  {"", "SOX-GENERAL"},        {"listing", "SOX-GENERAL"},
  };
  for (const auto& [op, tag] : cases) {
    EXPECT_EQ(AuditLogger::inferComplianceTag(op), tag) << "operation: '" << op << "'";
  }
}

TEST(FormatTimestampTest, WritesRFC3339InTheLocalZone) {
  // 2025-06-30T12:05:09Z
  const std::int64_t base = 1751285109;
  struct Case {
    const char* zone;  // POSIX TZ: the sign is west-positive
    std::int64_t nanos;
    const char* want;
  };
  const Case cases[] = {
      {"UTC0", 0, "2025-06-30T12:05:09Z"},
      {"UTC0", 512345600, "2025-06-30T12:05:09.5123456Z"},
      {"UTC0", 1, "2025-06-30T12:05:09.000000001Z"},
      {"UTC0", 500000000, "2025-06-30T12:05:09.5Z"},
      {"EET-2", 512345600, "2025-06-30T14:05:09.5123456+02:00"},
      {"IST-5:30", 0, "2025-06-30T17:35:09+05:30"},
      {"NST+3:30", 0, "2025-06-30T08:35:09-03:30"},
      {"HST10", 0, "2025-06-30T02:05:09-10:00"},
  };
  for (const auto& c : cases) {
    // The guard is declared inside the loop, so each case sets its own zone and restores the
    // previous one.
    ZoneGuard zone(c.zone);
    auto got = FormatTimestamp(at(base, c.nanos));
    ASSERT_TRUE(got) << got.error().what();
    EXPECT_EQ(*got, c.want) << "zone " << c.zone;
  }
  ZoneGuard utc("UTC0");
  // One second before the epoch plus 0.25 s is 0.75 s before it, and it must print as 23:59:59.25
  // with a non-negative fraction.
  EXPECT_EQ(*FormatTimestamp(at(-1, 250000000)), "1969-12-31T23:59:59.25Z");
}

TEST(MarshalEventTest, WritesAllKeysInFieldOrder) {
  ZoneGuard zone("UTC0");
  AuditEvent event;
  event.Timestamp = at(0, 0);
  event.Operation = "deploy";
  event.Details = "a\nb";
  auto got = MarshalEvent(event);
  ASSERT_TRUE(got);
  // A zero Timestamp formats as the epoch, and empty fields still appear as "". The empty tag
  // stays empty because only LogEvent infers tags.
  EXPECT_EQ(*got, R"({"timestamp":"1970-01-01T00:00:00Z","user_id":"","operation":"deploy",)"
                  R"("resource":"","status":"","details":"a\nb","compliance_tag":""})");
}

// What a logger made with `config` writes for `event`.
std::string logAndCapture(const AuditConfig& config, const AuditEvent& event) {
  std::ostringstream out;
  AuditLogger logger = NewAuditLogger(config, out);
  Status st = logger.LogEvent(event);
  // This uses EXPECT rather than ASSERT because gtest's fatal assertions can only be used in
  // functions returning void.
  EXPECT_TRUE(st) << st.error().what();
  return out.str();
}

TEST(AuditLoggerTest, DisabledLoggerWritesNothing) {
  EXPECT_EQ(logAndCapture(AuditConfig{false, "7y", "detailed", "stdout"},
                          AuditEvent{{}, "u", "deploy", "r", "s", "d", "", {}}),
            "");
}

TEST(AuditLoggerTest, StampsAndTagsACopyOfTheEvent) {
  ZoneGuard zone("UTC0");
  AuditEvent event{{}, "test-user", "deploy", "my-app", "success", "x<y\n", "", {}};
  std::string line = logAndCapture(AuditConfig{true, "", "", ""}, event);

  // The fraction group accepts one to nine digits ending in a non-zero digit, matching the trimmed
  // fraction, or no fraction at all. The details value checks that '<' and the line feed are
  // escaped.
  std::regex shape(
      R"re(AUDIT: \{"timestamp":"(\d{4})-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?Z",)re"
      R"re("user_id":"test-user","operation":"deploy","resource":"my-app","status":"success",)re"
      R"re("details":"x\\u003cy\\n","compliance_tag":"SOX-CRITICAL"\}\n)re");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
  EXPECT_GE(std::stoi(m[1]), 2024);  // the zero time was replaced by the clock

  // The caller's event is untouched.
  EXPECT_EQ(event.Timestamp, Time{});
  EXPECT_EQ(event.ComplianceTag, "");
}

TEST(AuditLoggerTest, KeepsTheCallersTag) {
  // "view" would infer SOX-READ, so seeing PCI-DSS in the output shows that a tag the caller gives
  // takes precedence over inference.
  std::string line = logAndCapture(AuditConfig{true, "", "", ""},
                                   AuditEvent{{}, "", "view", "", "", "", "PCI-DSS", {}});
  EXPECT_NE(line.find(R"("compliance_tag":"PCI-DSS"})"), std::string::npos) << line;
}

}  // namespace
}  // namespace quarvel::audit
