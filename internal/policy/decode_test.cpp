/*
 * Tests DecodePolicy, which turns the YAML text of a policy into a PolicyConfig record, against
 * the records and the exact error texts it must give. Known keys fill typed fields, and the
 * parameters keep any YAML value. Empty or null documents give an empty record. Kind mismatches
 * are gathered under one "yaml: unmarshal errors:" heading, in document order, each with its line,
 * tag and shortened value. Syntax errors and runaway aliasing come back as messages of their own.
 */
#include <gtest/gtest.h>

#include "internal/policy/opa.hpp"
#include "internal/text/text.hpp"

namespace quarvel::policy {
namespace {

// The parameters keep each value's YAML kind: bool, 64-bit int, string, list, map, and a null (~)
// nested inside a map. Owner and spec are read without error, though neither is checked here.
TEST(DecodePolicyTest, ReadsKnownKeysAndParametersOfAnyKind) {
  auto got = DecodePolicy(
      "name: no-root\n"
      "type: security\n"
      "owner: platform-team\n"
      "enforcement: warn\n"
      "targets:\n"
      "  - apps/v1/Deployment\n"
      "  - v1/Pod\n"
      "parameters:\n"
      "  strict: true\n"
      "  maxReplicas: 3\n"
      "  level: \"AES256\"\n"
      "  allowed: [a, b]\n"
      "  nested: {deep: ~}\n"
      "spec: {ignored: [1, 2]}\n");
  ASSERT_TRUE(got) << got.error().what();
  EXPECT_EQ(got->Name, "no-root");
  EXPECT_EQ(got->Type, "security");
  EXPECT_EQ(got->Enforcement, "warn");
  EXPECT_EQ(got->Targets, (std::vector<std::string>{"apps/v1/Deployment", "v1/Pod"}));
  const yaml::Map& params = got->Parameters;
  // Exactly the five keys under parameters; nothing from spec's map is merged into them.
  ASSERT_EQ(params.size(), 5u);
  EXPECT_TRUE(params.at("strict").As<bool>());
  EXPECT_EQ(params.at("maxReplicas").As<std::int64_t>(), 3);
  EXPECT_EQ(params.at("level").As<std::string>(), "AES256");
  EXPECT_EQ(params.at("allowed").As<yaml::List>().size(), 2u);
  EXPECT_TRUE(params.at("nested").As<yaml::Map>().at("deep").IsNull());
}

TEST(DecodePolicyTest, EmptyOrNullDocumentsGiveAnEmptyRecord) {
  // The texts are empty, blank, comment-only, and parameters set to null. A null parameters value
  // is accepted, unlike the scalars that the next test rejects for the same key.
  for (std::string_view text : {"", "\n", "# nothing here\n", "parameters: ~\n"}) {
    auto got = DecodePolicy(text);
    ASSERT_TRUE(got) << got.error().what();
    EXPECT_TRUE(got->Name.empty() && got->Type.empty() && got->Enforcement.empty());
    EXPECT_TRUE(got->Targets.empty());
    EXPECT_TRUE(got->Parameters.empty());
  }
}

TEST(DecodePolicyTest, MismatchesReadLikeTheReaderInDocumentOrder) {
  // Every parameters mismatch ends with this target type, while the typed fields name string,
  // []string or the record type.
  const std::string into = " into map[string]interface {}";
  struct Case {
    std::string_view text;
    std::string want;
  };
  // Rules these cases fix. The line is that of the offending value. Collections are named only by
  // tag (!!seq, !!map), while scalars also quote their text in backticks. A ten-byte value is
  // shown whole, but the 17-byte 'a-very-long-value' keeps seven bytes plus "...". Later errors
  // still appear after the first, in document order. A top-level sequence fails against the whole
  // record.
  const Case cases[] = {
      {"parameters: [a, b]\n", "  line 1: cannot unmarshal !!seq" + into},
      {"parameters: strict\n", "  line 1: cannot unmarshal !!str `strict`" + into},
      {"name: x\nparameters: 42\n", "  line 2: cannot unmarshal !!int `42`" + into},
      {"parameters: 'a-very-long-value'\n", "  line 1: cannot unmarshal !!str `a-very-...`" + into},
      {"name: [a]\ntype: x\nparameters: true\n",
       "  line 1: cannot unmarshal !!seq into string\n"
       "  line 3: cannot unmarshal !!bool `true`" +
           into},
      {"parameters: 1.5\nname: {a: b}\n", "  line 1: cannot unmarshal !!float `1.5`" + into +
                                              "\n  line 2: cannot unmarshal !!map into string"},
      {"- a\n", "  line 1: cannot unmarshal !!seq into policy.PolicyConfig"},
  };
  // The whole message must match, heading included, so wording, order and line breaks are all
  // fixed.
  for (const Case& c : cases) {
    auto got = DecodePolicy(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().what(), "yaml: unmarshal errors:\n" + c.want) << c.text;
  }
}

// The typed fields and the parameters are read by one rule: a value gets one
// tag in the report wherever it stands, and a long value is cut between
// characters, so that the report is valid UTF-8.
TEST(DecodePolicyTest, OneTagRuleAndWholeCharacters) {
  const std::string into = " into map[string]interface {}";
  struct Case {
    std::string_view text;
    std::string want;
  };
  // Each text puts the same value under targets, a typed []string field, and under parameters, and
  // both lines must carry the same tag. The é value is six two-byte characters (12 bytes). Cutting
  // at seven bytes would split the fourth character, so only three remain before "...".
  const Case cases[] = {
      {"targets: 0b101\nparameters: 0b101\n",
       "  line 1: cannot unmarshal !!int `0b101` into []string\n"
       "  line 2: cannot unmarshal !!int `0b101`" +
           into},
      {"targets: 2001-12-14\nparameters: 2001-12-14\n",
       "  line 1: cannot unmarshal !!timestamp `2001-12-14` into []string\n"
       "  line 2: cannot unmarshal !!timestamp `2001-12-14`" +
           into},
      {"targets: \u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\nparameters: "
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\n",
       "  line 1: cannot unmarshal !!str `\u00e9\u00e9\u00e9...` into []string\n"
       "  line 2: cannot unmarshal !!str `\u00e9\u00e9\u00e9...`" +
           into},
  };
  for (const Case& c : cases) {
    auto got = DecodePolicy(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().what(), "yaml: unmarshal errors:\n" + c.want) << c.text;
    // Checked on top of the exact match: a cut through a two-byte character would leave bytes that
    // are not valid UTF-8.
    EXPECT_TRUE(text::ValidUtf8(got.error().what())) << c.text;
  }
}

TEST(DecodePolicyTest, SyntaxErrorsPassThrough) {
  auto got = DecodePolicy("name: [unclosed\n");
  ASSERT_FALSE(got);
  // A syntax error is not put under the unmarshal heading; its message only has to start with
  // "yaml: line ", which rfind at position 0 checks.
  EXPECT_EQ(got.error().what().rfind("yaml: line ", 0), 0u) << got.error().what();
}

TEST(DecodePolicyTest, AliasBombInParametersFailsFast) {
  // Nine anchored lists are built: a0 holds ten x, and each of a1..a8 holds ten aliases of the one
  // before. Fully expanded, a8 alone would stand for 10^9 values, so decoding must refuse rather
  // than expand.
  std::string text = "name: p\nparameters:\n  a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 9; ++i) {
    text += "  a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    // The first item gets "*a" and later ones ", *a", so the line for i=1 reads "  a1: &a1 [*a0,
    // *a0, ...]".
    for (int k = 0; k < 10; ++k) text += (k ? ", *a" : "*a") + std::to_string(i - 1);
    text += "]\n";
  }
  auto got = DecodePolicy(text);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().what(), "yaml: document contains excessive aliasing");
}

}  // namespace
}  // namespace quarvel::policy
