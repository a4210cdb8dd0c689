/*
 * Holds each text format to its schema pattern, checks the numbers QuantityValue reads, the
 * verdicts of IsImageReference, and how Shown quotes, escapes and cuts a text. The agreement test
 * runs every listed text through both the format's check and its pattern, compiled with std::regex
 * in ECMAScript mode, so a change to one side of a listed format fails with a message naming the
 * side that disagrees.
 */
#include "internal/validate/formats.hpp"

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarvel::validate::detail {
namespace {

// Each check and the pattern that the schema prints for it accept the same
// texts: a table of texts on both sides of each rule.
TEST(FormatsTest, ChecksAndSchemaPatternsAgree) {
  struct Case {
    const char* format;
    std::vector<std::string> valid;
    std::vector<std::string> invalid;
  };
  // Four parts of 62 'a' and a dot make 252 characters, then one 'b' makes exactly 253; appending
  // one more character crosses the cap.
  const std::string label63(63, 'a');
  const std::string long_part = std::string(62, 'a') + ".";
  std::string subdomain253;
  while (subdomain253.size() + long_part.size() < 253) subdomain253 += long_part;
  subdomain253 += std::string(253 - subdomain253.size(), 'b');
  const Case cases[] = {
      {"dns-label",
       {"a", "shop", "shop-api", "8080", "a1", label63},
       {"", "Shop", "-a", "a-", "a.b", "a_b", label63 + "a", "a b"}},
      {"dns-subdomain",
       {"a", "shop.apps.example.com", "a-b.c", "0.0", subdomain253},
       {"", "Shop.example.com", ".a", "a.", "a..b", "a_b.c", "-a.b", subdomain253 + "b"}},
      {"label-key",
       {"app", "App_Name.v-1", "example.com/tier", "a/" + label63, label63},
       {"", "/a", "a/", "Example.com/a", "a/b/c", "-a", "a b", label63 + "a",
        "a/" + label63 + "b"}},
      {"label-value", {"", "web", "Web_1.x-2", label63}, {"-web", "web-", "a b", label63 + "a"}},
      {"configmap-key",
       {"app.conf", "a", "-x", "a..", ".env", "A_b-1.2", std::string(253, 'k')},
       {"", ".", "..", "..a", "a/b", "a b", "a:b", std::string(254, 'k')}},
      {"env-name", {"LOG_LEVEL", "a", "_x", "-x.y", "x1"}, {"", "1A", "A B", "A=B", "Ä"}},
      {"quantity",
       {"0",   "1",    "500m", "2",  "1.5", ".5", "1.", "+1", "128Mi", "1Gi", "1E",
        "1e3", "1E-2", "5n",   "3u", "7k",  "2M", "1T", "1P", "1Ki",   "4Ei"},
       {"", "-1", "1 core", "m", "1K", "1mi", "1e", "1.2.3", "Gi", "1 Gi", "1ki"}},
      {"http-path", {"/", "/health", "/a b", "/x?y=1"}, {"", "health", " /x"}},
      {"duration",
       {"0", "30s", "1m", "1h30m", "5ms", "1y2w3d4h5m6s7ms", "90s"},
       {"", "30", "s", "1m1h", "30 s", "1.5s", "1h1h", "-1s", "00", "0s0"}},
  };
  for (const Case& c : cases) {
    const TextFormat* format = FindFormat(c.format);
    ASSERT_NE(format, nullptr) << c.format;
    // The anchors wrap the pattern as the schema's validator applies it, so regex_search below
    // must match the whole text.
    const std::regex pattern("^(?:" + std::string(format->pattern) + ")$", std::regex::ECMAScript);
    for (const std::string& text : c.valid) {
      EXPECT_TRUE(format->valid(text)) << c.format << " check refuses " << text;
      EXPECT_TRUE(std::regex_search(text, pattern)) << c.format << " pattern refuses " << text;
    }
    for (const std::string& text : c.invalid) {
      EXPECT_FALSE(format->valid(text)) << c.format << " check accepts " << text;
      EXPECT_FALSE(std::regex_search(text, pattern)) << c.format << " pattern accepts " << text;
    }
  }
  EXPECT_EQ(FindFormat("no-such-format"), nullptr);
}

TEST(FormatsTest, QuantityValues) {
  EXPECT_DOUBLE_EQ(static_cast<double>(*QuantityValue("500m")), 0.5);
  EXPECT_DOUBLE_EQ(static_cast<double>(*QuantityValue("2")), 2.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(*QuantityValue("1Ki")), 1024.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(*QuantityValue("1.5Gi")), 1.5 * 1024 * 1024 * 1024);
  EXPECT_DOUBLE_EQ(static_cast<double>(*QuantityValue("1e3")), 1000.0);
  // 1E is the exa suffix, not an exponent with no digits.
  EXPECT_DOUBLE_EQ(static_cast<double>(*QuantityValue("1E")), 1e18);
  // Binary suffixes are larger: 1Gi is 1073741824 against 1000000000 for 1G.
  EXPECT_GT(*QuantityValue("1Gi"), *QuantityValue("1G"));
  EXPECT_FALSE(QuantityValue("-1"));
}

TEST(FormatsTest, ImageReferences) {
  for (const char* ok :
       {"nginx", "nginx:1.25", "library/nginx", "registry.example.com/shop",
        "registry.example.com/shop:1.0.0", "localhost:5000/a/b:tag_1",
        "Registry.Example.com/team/app", "a__b/c-d.e:v1",
        "shop@sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
        "shop:1@sha256:0123456789abcdef0123456789abcdef"}) {
    EXPECT_TRUE(IsImageReference(ok)) << ok;
  }
  for (const char* bad : {"", "Shop", "registry.example.com/Shop", "registry.example.com/demo:",
                          "registry.example.com/demo:1.0.0:", "a//b", "a/b:", ":tag", "shop:-1",
                          "shop@sha256:12", "a___b", "a b", "registry.example.com:/a", "-a"}) {
    EXPECT_FALSE(IsImageReference(bad)) << bad;
  }
}

TEST(FormatsTest, ShownEscapesWhatWouldBreakALine) {
  EXPECT_EQ(Shown("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(Shown("a\nb\tc\x1b"), R"("a\nb\tc\x1b")");
  EXPECT_EQ(Shown("a\xE2\x80\xA8z\xC2\x85"), R"("a\u2028z\u0085")");
  EXPECT_EQ(Shown(std::string(70, 'x')), "\"" + std::string(60, 'x') + "...\"");
  // A cut never splits a character.
  std::string accents(59, 'x');
  accents += "éé";
  // The text is 63 bytes; the first é takes bytes 60 and 61, so the cut at 60 bytes stops before
  // it and keeps the 59 'x'.
  EXPECT_EQ(Shown(accents), "\"" + std::string(59, 'x') + "...\"");
}

}  // namespace
}  // namespace quarvel::validate::detail
