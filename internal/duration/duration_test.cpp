/*
 * Table-driven checks of Parse and Format, covering both ends of the int64 range and a round trip
 * from Format through Parse.
 */
#include "internal/duration/duration.hpp"

#include <gtest/gtest.h>

namespace quarvel::duration {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(DurationTest, ParsesOptionNotation) {
  struct Case {
    const char* text;
    Duration want;
  };
  // Covers the three microsecond spellings and the exact bounds INT64_MAX and INT64_MIN. INT64_MIN
  // is reachable only because magnitudes are added unsigned up to 2^63.
  const Case cases[] = {
      {"0", Duration(0)},
      {"+0", Duration(0)},
      {"5m", minutes(5)},
      {"300s", seconds(300)},
      {"1m30s", seconds(90)},
      {"1.5h", minutes(90)},
      {".5s", milliseconds(500)},
      {"1.s", seconds(1)},
      {"2h45m", minutes(165)},
      {"-1.5s", milliseconds(-1500)},
      {"100ms", milliseconds(100)},
      {"3us", microseconds(3)},
      {"3\xC2\xB5s", microseconds(3)},
      {"3\xCE\xBCs", microseconds(3)},
      {"10ns", nanoseconds(10)},
      {"1h1m1s1ms1us1ns",
       hours(1) + minutes(1) + seconds(1) + milliseconds(1) + microseconds(1) + nanoseconds(1)},
      {"9223372036854775807ns", nanoseconds(INT64_MAX)},
      {"-9223372036854775808ns", nanoseconds(INT64_MIN)},
  };
  for (const auto& c : cases) {
    auto got = Parse(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().what();
    EXPECT_EQ(got->count(), c.want.count()) << c.text;
  }
}

TEST(DurationTest, RejectsMalformedText) {
  struct Case {
    const char* text;
    const char* want;
  };
  // Each message quotes the whole input. A bad unit is quoted as it was scanned, up to the next
  // digit or point, hence " m" and "m-". "3000000h" overflows the hour multiplication.
  const Case cases[] = {
      {"", R"(time: invalid duration "")"},
      {"-", R"(time: invalid duration "-")"},
      {"s", R"(time: invalid duration "s")"},
      {".s", R"(time: invalid duration ".s")"},
      {"1", R"(time: missing unit in duration "1")"},
      {"5 m", R"(time: unknown unit " m" in duration "5 m")"},
      {"3d", R"(time: unknown unit "d" in duration "3d")"},
      {"1m-5s", R"(time: unknown unit "m-" in duration "1m-5s")"},
      {"9223372036854775808ns", R"(time: invalid duration "9223372036854775808ns")"},
      {"3000000h", R"(time: invalid duration "3000000h")"},
  };
  for (const auto& c : cases) {
    auto got = Parse(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_EQ(got.error().what(), c.want) << c.text;
  }
}

TEST(DurationTest, FormatsWithUnitLetters) {
  struct Case {
    Duration value;
    const char* want;
  };
  // Fractions lose their trailing zeros, minutes and seconds appear whenever hours do, and
  // INT64_MIN keeps all nine nanosecond digits.
  const Case cases[] = {
      {Duration(0), "0s"},
      {seconds(300), "5m0s"},
      {seconds(90), "1m30s"},
      {hours(2), "2h0m0s"},
      {milliseconds(1500), "1.5s"},
      {milliseconds(500), "500ms"},
      {microseconds(1500), "1.5ms"},
      {nanoseconds(1500), "1.5\xC2\xB5s"},
      {nanoseconds(10), "10ns"},
      {seconds(-90), "-1m30s"},
      {hours(1) + nanoseconds(1), "1h0m0.000000001s"},
      {nanoseconds(INT64_MIN), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.value), c.want) << c.want;
}

// 1234567 ns formats as "1.234567ms"; Parse turns 234567 with scale 10^6 back into exactly 234567
// ns.
TEST(DurationTest, FormatThenParseRoundTrips) {
  for (Duration d : {Duration(seconds(300)), Duration(milliseconds(1500)),
                     Duration(nanoseconds(1234567)), Duration(hours(26) + seconds(1))}) {
    auto back = Parse(Format(d));
    ASSERT_TRUE(back.has_value()) << Format(d);
    EXPECT_EQ(back->count(), d.count());
  }
}

}  // namespace
}  // namespace quarvel::duration
