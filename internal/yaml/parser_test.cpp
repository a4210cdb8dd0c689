/*
 * Exercises the YAML reader and the generic decoder through their public entry points. Parse and
 * ParseStream build a node tree with kinds, styles, tags, lines and columns, and ParseCollecting
 * also gathers repeated keys instead of failing on them. DecodeGeneric and ToValue turn a tree
 * into Map, List and scalar values. Each test feeds literal text and checks either the shape of
 * the tree or the exact error text and line, so the wording of errors is pinned down here too. The
 * limits covered are a nesting depth of 1000, a budget for alias expansion and reading only the
 * first document.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/yaml/yaml.hpp"

namespace quarvel::yaml {
namespace {

TEST(ParseTest, KeepsLinesStylesAndTags) {
  auto root = Parse(
      "plain: a\n"
      "single: 'b'\n"
      "double: \"c\"\n"
      "literal: |\n"
      "  d\n"
      "folded: >\n"
      "  e\n"
      "tagged: !!str 1\n"
      "custom: !thing x\n"
      "list: [1, 2]\n");
  ASSERT_TRUE(root) << root.error().what();
  const Node& map = **root;
  ASSERT_EQ(map.kind, NodeKind::Mapping);
  // A mapping's items alternate key and value, so the eight keys of this text give 16 entries.
  ASSERT_EQ(map.items.size(), 16u);
  struct Want {
    ScalarStyle style;
    std::string value;
    int line;
    std::string tag;
  };
  const std::vector<Want> want = {
      {ScalarStyle::Plain, "a", 1, ""},        {ScalarStyle::SingleQuoted, "b", 2, ""},
      {ScalarStyle::DoubleQuoted, "c", 3, ""}, {ScalarStyle::Literal, "d\n", 4, ""},
      {ScalarStyle::Folded, "e\n", 6, ""},     {ScalarStyle::Plain, "1", 8, "!!str"},
      {ScalarStyle::Plain, "x", 9, "!thing"},
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Node& v = *map.items[2 * i + 1];
    EXPECT_EQ(v.style, want[i].style) << i;
    EXPECT_EQ(v.value, want[i].value) << i;
    EXPECT_EQ(v.line, want[i].line) << i;
    EXPECT_EQ(v.tag, want[i].tag) << i;
  }
  // The list is the eighth value, so it is at index 15. Column 7 is the "[" after the six
  // characters of "list: ", counted from 1.
  const Node& list = *map.items[15];
  EXPECT_EQ(list.kind, NodeKind::Sequence);
  EXPECT_EQ(list.line, 10);
  EXPECT_EQ(list.column, 7);
  EXPECT_EQ(list.items.size(), 2u);
}

TEST(ParseTest, EmptyInputGivesNoDocument) {
  // Blank text, a lone break and a lone comment all succeed, but the result holds a null root
  // pointer rather than an error.
  for (const char* text : {"", "\n", "# only a comment\n"}) {
    auto root = Parse(text);
    ASSERT_TRUE(root) << text;
    EXPECT_EQ(*root, nullptr) << text;
  }
}

TEST(ParseTest, AliasesShareTheAnchoredNode) {
  auto root = Parse("base: &b {x: 1}\ncopy: *b\n");
  ASSERT_TRUE(root);
  // Index 3 is the value of "copy" and index 1 is the mapping anchored as "b". Resolved returns
  // that very node, so comparing addresses shows the alias refers to the node and does not hold
  // its own copy.
  const Node& copy = *(*root)->items[3];
  EXPECT_EQ(copy.kind, NodeKind::Alias);
  EXPECT_EQ(&copy.Resolved(), (*root)->items[1].get());
}

// The byte that is not UTF-8 is placed on its line when the text arrives in
// pieces too: the line counts carry over from one piece to the next.
TEST(ParseTest, ABadByteIsPlacedOnItsLineInAStream) {
  std::string text;
  // The 5000 lines before it put the bad line at 5001, far past the first pieces read.
  for (int i = 0; i < 5000; ++i) text += "k" + std::to_string(i) + ": 1\n";
  text += "bad: \xff\n";
  std::size_t at = 0;
  auto root = ParseStream(
      [&](char* buffer, std::size_t size) -> Result<std::size_t> {
        // Each call hands over at most 7 bytes, so lines and the bad byte are split across calls.
        // Once the text is used up the call returns 0.
        const std::size_t n = std::min<std::size_t>({size, 7, text.size() - at});
        text.copy(buffer, n, at);
        at += n;
        return n;
      },
      Documents::Only);
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().what(), "yaml: line 5001: invalid leading UTF-8 octet");
}

TEST(ParseTest, SyntaxAndStructureErrors) {
  struct Case {
    std::string text;
    std::string error;
    int line = 0;  // the line the error carries
  };
  const std::vector<Case> cases = {
      {"a: b: c\n", "yaml: mapping values are not allowed in this context"},
      {"a: 1\nb: c: d\n", "yaml: line 2: mapping values are not allowed in this context", 2},
      {"a:\n  b: 1\n c: 2\n", "yaml: line 2: did not find expected key", 2},
      {"a: [1, 2\n", "yaml: line 1: did not find expected ',' or ']'", 1},
      {"a: \"open\n", "yaml: line 2: found unexpected end of stream", 2},
      {"a: 1\n\tb: 2\n", "yaml: line 2: found a tab character that violates indentation", 2},
      {"a: *nowhere\n", "yaml: unknown anchor 'nowhere' referenced"},
      {"a: 1\nb: x\xffy\n", "yaml: line 2: invalid leading UTF-8 octet", 2},
      {"a: &x [*x]\n", "yaml: unknown anchor 'x' referenced"},
      {"a: 1\nb: 2\na: 3\n",
       "yaml: unmarshal errors:\n  line 3: mapping key \"a\" already defined at line 1", 3},
      {"x:\n  k: 1\n  k: 2\nx: 3\n",
       "yaml: unmarshal errors:\n"
       "  line 4: mapping key \"x\" already defined at line 1\n"
       "  line 3: mapping key \"k\" already defined at line 2",
       4},
      {"k: 1\n'k': 2\n\"k\": 3\n",
       "yaml: unmarshal errors:\n"
       "  line 2: mapping key \"k\" already defined at line 1\n"
       "  line 3: mapping key \"k\" already defined at line 1\n"
       "  line 3: mapping key \"k\" already defined at line 2",
       2},
      {"\"a\\\"b\": 1\n'a\"b': 2\n",
       "yaml: unmarshal errors:\n  line 2: mapping key \"a\\\"b\" already defined at line 1", 2},
  };
  for (const Case& c : cases) {
    auto root = Parse(c.text);
    ASSERT_FALSE(root) << c.text;
    EXPECT_EQ(root.error().what(), c.error) << c.text;
    EXPECT_EQ(root.error().line(), c.line) << c.text;
  }
}

TEST(ParseTest, CollectingGivesTheRepeatedKeysAndTheTree) {
  std::vector<Mismatch> repeated;
  // The repeated key comes back as a Mismatch next to a full tree rather than as a failure.
  auto root = ParseCollecting("a: 1\nb: 2\na: 3\n", repeated);
  ASSERT_TRUE(root) << root.error().what();
  ASSERT_NE(*root, nullptr);
  ASSERT_EQ(repeated.size(), 1U);
  EXPECT_EQ(repeated[0].line, 3);
  EXPECT_EQ(repeated[0].text, "mapping key \"a\" already defined at line 1");
  // A syntax error still fails in this mode.
  EXPECT_FALSE(ParseCollecting("a: [1\n", repeated));
}

// Anchored sequences nested 990 deep, each holding an alias of the one
// before at its bottom: 50 KB whose walks would go 25 000 levels deep.
std::string aliasChain(int links, int depth) {
  std::string text;
  for (int i = 0; i < links; ++i) {
    // Each line reads "aN: &aN" followed by depth "[", an alias of the previous anchor (except on
    // the first line), then depth "]".
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " " + std::string(depth, '[');
    if (i > 0) text += "*a" + std::to_string(i - 1);
    text += std::string(depth, ']') + "\n";
  }
  return text;
}

TEST(ParseTest, AnAliasCountsTheDepthOfItsNode) {
  auto chain = Parse(aliasChain(25, 990));
  ASSERT_FALSE(chain);
  EXPECT_EQ(chain.error().what(), "yaml: line 2: exceeded max depth of 1000");
  // An alias whose node fits below the limit where it stands is fine.
  auto shallow = DecodeGeneric(aliasChain(2, 499));
  ASSERT_TRUE(shallow) << shallow.error().what();
  // Here the alias stands 500 deep and names a node 500 deep, which is one level too many.
  auto over = Parse("a: &a " + std::string(500, '[') + std::string(500, ']') +
                    "\nb: " + std::string(500, '[') + "*a" + std::string(500, ']') + "\n");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().what(), "yaml: line 2: exceeded max depth of 1000");
}

TEST(ParseTest, OnlyTheFirstDocumentIsRead) {
  // The second document is unclosed, yet there is no error, which shows reading stops after the
  // first document. items[0] is the key "a".
  auto root = Parse("a: 1\n---\nb: [\n");
  ASSERT_TRUE(root) << root.error().what();
  EXPECT_EQ((*root)->items[0]->value, "a");
}

TEST(ParseTest, RefusesNestingBeyondTheLimit) {
  std::string deep(2000, '[');
  auto root = Parse(deep);
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().what(), "yaml: line 1: exceeded max depth of 1000");
  // Just below the limit the tree is built, decoded and freed.
  std::string nested = std::string(999, '[') + std::string(999, ']');
  auto value = DecodeGeneric(nested);
  ASSERT_TRUE(value) << value.error().what();
  EXPECT_TRUE(value->Is<List>());
}

// ---- generic decode -----------------------------------------------------------

TEST(DecodeGenericTest, ReadsByTheCoreSchema) {
  auto value = DecodeGeneric(
      "null1: ~\n"
      "null2:\n"
      "t: true\n"
      "f: False\n"
      "yes: yes\n"
      "on: on\n"
      "n: n\n"
      "int: 42\n"
      "neg: -7\n"
      "hex: 0x1F\n"
      "oct: 0o17\n"
      "old: 017\n"
      "bin: 0b101\n"
      "under: 1_000\n"
      "float: 1.5\n"
      "exp: 1e3\n"
      "inf: -.inf\n"
      "date: 2001-12-14\n"
      "quoted: \"8080\"\n"
      "single: 'true'\n"
      "tagged: !!int \"12\"\n"
      "list: [a, 1]\n"
      "map: {k: v}\n"
      "1: numeric key\n");
  ASSERT_TRUE(value) << value.error().what();
  const Map& m = value->As<Map>();
  EXPECT_TRUE(m.at("null1").IsNull());
  EXPECT_TRUE(m.at("null2").IsNull());
  EXPECT_EQ(m.at("t").As<bool>(), true);
  EXPECT_EQ(m.at("f").As<bool>(), false);
  // The old yes/on/n words stay text under the core schema.
  for (const char* text : {"yes", "on", "n"}) EXPECT_EQ(m.at(text).As<std::string>(), text);
  EXPECT_EQ(m.at("int").As<std::int64_t>(), 42);
  EXPECT_EQ(m.at("neg").As<std::int64_t>(), -7);
  EXPECT_EQ(m.at("hex").As<std::int64_t>(), 31);
  EXPECT_EQ(m.at("oct").As<std::int64_t>(), 15);
  EXPECT_EQ(m.at("old").As<std::int64_t>(), 17);  // decimal under the 1.2 core schema
  // The 0b prefix and underscores are not core forms, so these stay text, as does the date.
  EXPECT_EQ(m.at("bin").As<std::string>(), "0b101");
  EXPECT_EQ(m.at("under").As<std::string>(), "1_000");
  EXPECT_EQ(m.at("float").As<double>(), 1.5);
  EXPECT_EQ(m.at("exp").As<double>(), 1000.0);
  EXPECT_LT(m.at("inf").As<double>(), -1e308);
  EXPECT_EQ(m.at("date").As<std::string>(), "2001-12-14");
  EXPECT_EQ(m.at("quoted").As<std::string>(), "8080");
  EXPECT_EQ(m.at("single").As<std::string>(), "true");
  // An explicit !!int tag makes even a quoted "12" an integer.
  EXPECT_EQ(m.at("tagged").As<std::int64_t>(), 12);
  const List& list = m.at("list").As<List>();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].As<std::string>(), "a");
  EXPECT_EQ(list[1].As<std::int64_t>(), 1);
  EXPECT_EQ(m.at("map").As<Map>().at("k").As<std::string>(), "v");
  // A numeric key is stored in the Map under its text "1".
  EXPECT_EQ(m.at("1").As<std::string>(), "numeric key");
}

TEST(DecodeGenericTest, ResolvesAliasesAndMergeKeys) {
  auto value = DecodeGeneric(
      "base: &base {a: 1, b: 2}\n"
      "other: &other {b: 3, c: 4}\n"
      "one: {<<: *base, a: 9}\n"
      "two: {<<: [*base, *other], d: 5}\n"
      "copy: *base\n");
  ASSERT_TRUE(value) << value.error().what();
  const Map& m = value->As<Map>();
  const Map& one = m.at("one").As<Map>();
  EXPECT_EQ(one.at("a").As<std::int64_t>(), 9);
  EXPECT_EQ(one.at("b").As<std::int64_t>(), 2);
  // The merge key itself never appears in the result.
  EXPECT_EQ(one.count("<<"), 0u);
  const Map& two = m.at("two").As<Map>();
  EXPECT_EQ(two.at("b").As<std::int64_t>(), 2);  // the earlier merged mapping wins
  EXPECT_EQ(two.at("c").As<std::int64_t>(), 4);
  EXPECT_EQ(two.at("d").As<std::int64_t>(), 5);
  // The alias copies the whole base mapping with its two keys.
  EXPECT_EQ(m.at("copy").As<Map>().size(), 2u);
}

TEST(DecodeGenericTest, EmptyDocumentIsNullAndErrorsPassThrough) {
  auto empty = DecodeGeneric("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->IsNull());
  auto bad = DecodeGeneric("a: b: c");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().what(), "yaml: mapping values are not allowed in this context");
}

TEST(DecodeGenericTest, RefusesExponentialAliasExpansion) {
  // a0 holds 10 scalars, and each later anchor lists its predecessor 10 times, so a8 would expand
  // to 10^9 scalars even though the text is tiny.
  std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 9; ++i) {
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int k = 0; k < 10; ++k) text += (k ? ", *a" : "*a") + std::to_string(i - 1);
    text += "]\n";
  }
  auto value = DecodeGeneric(text);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().what(), "yaml: document contains excessive aliasing");
}

TEST(DecodeGenericTest, OneNodeDecodesWithinTheSameBudget) {
  std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 9; ++i) {
    text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int k = 0; k < 10; ++k) text += (k ? ", *a" : "*a") + std::to_string(i - 1);
    text += "]\n";
  }
  auto root = Parse(text);
  ASSERT_TRUE(root) << root.error().what();
  // ToValue is given the length of the input text as its second argument. The whole tree exceeds
  // the budget, while items[1], a0's list of ten, decodes on its own.
  auto value = ToValue(**root, text.size());
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().what(), "yaml: document contains excessive aliasing");
  auto small = ToValue(*(*root)->items[1], text.size());
  ASSERT_TRUE(small) << small.error().what();
  EXPECT_EQ(small->As<List>().size(), 10u);
}

TEST(DecodeGenericTest, ALongTextAliasedManyTimesIsExcessive) {
  // 100 KB referred to 10 000 times would be a gigabyte of copies.
  std::string text = "s: &s " + std::string(size_t{100} * 1024, 'x') + "\nl: [*s";
  for (int i = 1; i < 10000; ++i) text += ", *s";
  text += "]\n";
  auto value = DecodeGeneric(text);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().what(), "yaml: document contains excessive aliasing");
  // Without aliases the same amount of text is no problem.
  std::string plain = "l: [" + std::string(size_t{100} * 1024, 'x');
  for (int i = 1; i < 100; ++i) plain += ", " + std::string(1024, 'y');
  auto fine = DecodeGeneric(plain + "]\n");
  ASSERT_TRUE(fine) << fine.error().what();
}

}  // namespace
}  // namespace quarvel::yaml
