/*
 * Tests for the YAML writer. Small described records stand in for the project file's shapes, and
 * each one builds its reflect::Type once, in a function-local static. Texts from a JSONL table and
 * a list of hard cases are written, compared with the expected bytes where known, and then read
 * back with DecodeInto, which must give the same text at the top level and nested in lists and
 * maps. Further tests pin the exact layout, the omission rule, the write options, the map key
 * order, long explicit keys, and FirstNonPrintable at every word offset.
 */
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/yaml/yaml.hpp"

namespace quarvel::yaml {
namespace {

using namespace std::string_literals;

// ---- small records shaped like the project file's ---------------------------

struct Selector {
  std::string Name;
  std::string Key;
  static const reflect::Type& Reflect() {
    // The order of this field list is the order the writer emits keys, since Block walks
    // type->fields in sequence.
    static const reflect::Type t =
        reflect::MakeRecord("test.Selector", {reflect::MakeField<&Selector::Name>("Name", "name"),
                                              reflect::MakeField<&Selector::Key>("Key", "key")});
    return t;
  }
};

struct Source {
  // Marked to be left out when empty; the writer's isEmpty looks into a present optional record,
  // so a Source holding an empty Selector counts as empty.
  std::optional<Selector> SecretKeyRef;
  static const reflect::Type& Reflect() {
    static const reflect::Type t = reflect::MakeRecord(
        "test.Source", {reflect::MakeField<&Source::SecretKeyRef>("SecretKeyRef", "secretKeyRef",
                                                                  reflect::kOmitEmpty)});
    return t;
  }
};

struct Var {
  std::string Name;
  std::string Value;
  std::optional<Source> ValueFrom;
  static const reflect::Type& Reflect() {
    static const reflect::Type t = reflect::MakeRecord(
        "test.Var",
        {reflect::MakeField<&Var::Name>("Name", "name"),
         reflect::MakeField<&Var::Value>("Value", "value", reflect::kOmitEmpty),
         reflect::MakeField<&Var::ValueFrom>("ValueFrom", "valueFrom", reflect::kOmitEmpty)});
    return t;
  }
};

struct Switch {
  // Unmarked, so `enabled: false` is always written, even when the whole Switch is default.
  bool Enabled = false;
  std::string Mode;
  static const reflect::Type& Reflect() {
    static const reflect::Type t = reflect::MakeRecord(
        "test.Switch", {reflect::MakeField<&Switch::Enabled>("Enabled", "enabled"),
                        reflect::MakeField<&Switch::Mode>("Mode", "mode", reflect::kOmitEmpty)});
    return t;
  }
};

struct Doc {
  std::string Name;
  // Unmarked, so a zero port still appears as `port: 0`.
  std::int64_t Port = 0;
  Switch Plain;                 // unmarked: always written
  Switch Tls;                   // marked: left out when empty
  std::optional<Switch> Probe;  // marked optional
  std::vector<Var> Env;
  // Written sorted by KeyLess, not in the map's own order, and each value goes through the scalar
  // rules.
  reflect::StringMap Data;
  std::vector<std::string> Args;
  static const reflect::Type& Reflect() {
    static const reflect::Type t = reflect::MakeRecord(
        "test.Doc", {reflect::MakeField<&Doc::Name>("Name", "name"),
                     reflect::MakeField<&Doc::Port>("Port", "port"),
                     reflect::MakeField<&Doc::Plain>("Plain", "plain"),
                     reflect::MakeField<&Doc::Tls>("Tls", "tls", reflect::kOmitEmpty),
                     reflect::MakeField<&Doc::Probe>("Probe", "probe", reflect::kOmitEmpty),
                     reflect::MakeField<&Doc::Env>("Env", "env", reflect::kOmitEmpty),
                     reflect::MakeField<&Doc::Data>("Data", "data", reflect::kOmitEmpty),
                     reflect::MakeField<&Doc::Args>("Args", "args", reflect::kOmitEmpty)});
    return t;
  }
};

// A one-field record: its output is exactly "key: " followed by the scalar form, which is what the
// table stores.
struct Text {
  std::string Key;
  static const reflect::Type& Reflect() {
    static const reflect::Type t =
        reflect::MakeRecord("test.Text", {reflect::MakeField<&Text::Key>("Key", "key")});
    return t;
  }
};

// ---- the scalar table -------------------------------------------------------

// Reads one JSON string starting at the opening quote at `pos`.
std::string jsonString(const std::string& line, std::size_t& pos) {
  std::string out;
  for (++pos; line[pos] != '"'; ++pos) {
    if (line[pos] != '\\') {
      out += line[pos];
      continue;
    }
    char e = line[++pos];
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        out += e;
        break;  // \" \\ \/
    }
  }
  // Steps past the closing quote, so the caller's next search starts after this string.
  ++pos;
  return out;
}

struct ScalarCase {
  std::string text;
  std::string line;  // the bytes after "key: "
};

std::vector<ScalarCase> loadScalarTable() {
  // The path comes from the QUARVEL_SOURCE_DIR string macro, so the table is found whatever the
  // working directory.
  std::ifstream in(QUARVEL_SOURCE_DIR "/internal/yaml/testdata/scalars.jsonl");
  std::vector<ScalarCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    // 8 is the length of `"text": `, which leaves pos on the opening quote that jsonString
    // expects; each line must give "text" before "line".
    std::size_t pos = line.find("\"text\": ") + 8;
    std::string text = jsonString(line, pos);
    pos = line.find("\"line\": ", pos) + 8;
    cases.push_back({text, jsonString(line, pos)});
  }
  return cases;
}

TEST(WriterTest, ScalarTableIsWrittenAndReadBackExactly) {
  std::vector<ScalarCase> cases = loadScalarTable();
  // Pinning the count makes a missing or short table fail, where an empty one would otherwise pass
  // with no cases.
  ASSERT_EQ(cases.size(), 98u);
  for (const ScalarCase& c : cases) {
    SCOPED_TRACE("text: [" + c.text + "]");
    Text record{c.text};
    std::string written = WriteRecord(record);
    EXPECT_EQ(written, "key: " + c.line);
    Text back;
    // ASSERT returns from the whole test, so the first unreadable output stops the remaining
    // cases.
    ASSERT_TRUE(DecodeInto(written, back)) << written;
    EXPECT_EQ(back.Key, c.text);
  }
}

TEST(WriterTest, TrickyTextsReadBackExactly) {
  // The 300-byte text exceeds kMaxImplicitKey (128), so as a Data key below it is also written as
  // an explicit "? key" entry.
  const std::vector<std::string> texts = {
      "\nstarts with a break",
      "\n\nblank lines first\n",
      "\n",
      "\n\n",
      "  two\n spaces first",
      "a \nspace before break",
      "tail\n  ",
      "x\n\n\n",
      "tab\tinside\nlines",
      "emoji 🚀 ok",
      "nul\0byte"s,
      "bell\a",
      "bom\xEF\xBB\xBF",
      "line\xE2\x80\xA8sep",
      "nbsp\xC2\xA0",
      "next\xC2\x85line",
      "- item\n- item",
      "# not a comment\n",
      "key: value\nother: x",
      "'quoted'",
      "\"dq\"",
      "back\\slash",
      "1:20",
      "2024-02-29",
      "0x1F",
      "a\n b\n  c",
      "trailing space ",
      std::string(300, 'y'),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE("text: [" + text + "]");
    Text record{text};
    std::string written = WriteRecord(record);
    Text back;
    ASSERT_TRUE(DecodeInto(written, back)) << written;
    EXPECT_EQ(back.Key, text) << written;
    // Nested deeper, inside a list item, the same texts survive too.
    Doc doc;
    // The same text goes through three paths: a record field inside a list item, a bare list item
    // (listItem, block lines placed from the dash column), and both sides of a map entry.
    doc.Env.push_back({"A", text, std::nullopt});
    doc.Args.push_back(text);
    doc.Data[text] = text;
    std::string nested = WriteRecord(doc);
    Doc doc_back;
    ASSERT_TRUE(DecodeInto(nested, doc_back)) << nested;
    ASSERT_EQ(doc_back.Env.size(), 1u) << nested;
    EXPECT_EQ(doc_back.Env[0].Value, text) << nested;
    EXPECT_EQ(doc_back.Args, std::vector<std::string>{text}) << nested;
    EXPECT_EQ(doc_back.Data, doc.Data) << nested;
  }
}

TEST(WriterTest, ControlCharactersAreEscapedAndEmojiWrittenAsIs) {
  EXPECT_EQ(QuoteScalar("a\tb"), "\"a\\tb\"");
  EXPECT_EQ(QuoteScalar("bell\a"), "\"bell\\a\"");
  EXPECT_EQ(QuoteScalar("x\x01"), "\"x\\x01\"");
  EXPECT_EQ(QuoteScalar("🚀 launch"), "🚀 launch");
  EXPECT_EQ(QuoteScalar("✅ done"), "✅ done");
  // A leading blank forces quoting, while printable emoji otherwise stay plain.
  EXPECT_EQ(QuoteScalar(" 🚀"), "' 🚀'");
}

// ---- layout -----------------------------------------------------------------

TEST(WriterTest, LaysOutRecordsListsAndMaps) {
  Doc doc;
  doc.Name = "shop";
  doc.Port = 8080;
  doc.Probe = Switch{true, "http"};
  doc.Env = {{"LOG_LEVEL", "debug", std::nullopt},
             {"TOKEN", "", Source{Selector{"creds", "token"}}}};
  // Inserted out of order; the output must be a2, a10, b, conf.yaml by KeyLess. conf.yaml's
  // multi-line value becomes a literal block whose lines sit at 2 + step 2 = column 4.
  doc.Data = {{"b", "3"}, {"a10", "2"}, {"a2", "1"}, {"conf.yaml", "x: 1\ny: 2\n"}};
  // "8080" reads back as a number, so it must come out double-quoted, while Port is written bare.
  // Tls, marked and empty, is absent.
  doc.Args = {"--port", "8080"};
  EXPECT_EQ(WriteRecord(doc),
            "name: shop\n"
            "port: 8080\n"
            "plain:\n"
            "  enabled: false\n"
            "probe:\n"
            "  enabled: true\n"
            "  mode: http\n"
            "env:\n"
            "  - name: LOG_LEVEL\n"
            "    value: debug\n"
            "  - name: TOKEN\n"
            "    valueFrom:\n"
            "      secretKeyRef:\n"
            "        name: creds\n"
            "        key: token\n"
            "data:\n"
            "  a2: \"1\"\n"
            "  a10: \"2\"\n"
            "  b: \"3\"\n"
            "  conf.yaml: |\n"
            "    x: 1\n"
            "    y: 2\n"
            "args:\n"
            "  - --port\n"
            "  - \"8080\"\n");
}

TEST(WriterTest, OmitsEmptyMarkedFieldsButKeepsUnmarkedOnes) {
  Doc doc;
  // A present optional holding nothing, and an optional record inside a list
  // item that holds only an empty optional, count as empty.
  doc.Probe = Switch{};
  // isEmpty recurses Optional → Source → Optional → Selector, whose fields are all empty, so
  // valueFrom disappears, and Probe holding a default Switch is dropped too.
  doc.Env = {{"A", "", Source{Selector{}}}};
  EXPECT_EQ(WriteRecord(doc),
            "name: \"\"\n"
            "port: 0\n"
            "plain:\n"
            "  enabled: false\n"
            "env:\n"
            "  - name: A\n");
  doc.Env.clear();
  // One non-empty field makes the marked Tls non-empty, so it is written whole, including its
  // unmarked `enabled: false`.
  doc.Tls.Mode = "edge";
  EXPECT_EQ(WriteRecord(doc),
            "name: \"\"\n"
            "port: 0\n"
            "plain:\n"
            "  enabled: false\n"
            "tls:\n"
            "  enabled: false\n"
            "  mode: edge\n");
}

TEST(WriterTest, LowerCaseFieldNamesAndIndent) {
  Switch s{true, "Strict"};
  // Field names are lowercased in place of keys; here the two happen to coincide.
  EXPECT_EQ(WriteRecord(s, WriteOptions{.lowerCaseFieldNames = true}),
            "enabled: true\nmode: Strict\n");
  Doc doc;
  doc.Env = {{"A", "x\ny", std::nullopt}};
  // Trace: env's list sits at 0 + 4; listItem gives item content at 4 + 2 = 6; the value's block
  // lines stand a step deeper at 6 + 4 = 10 columns, and "|-" drops the final break.
  EXPECT_EQ(WriteRecord(doc, WriteOptions{.indent = 4}),
            "name: \"\"\n"
            "port: 0\n"
            "plain:\n"
            "    enabled: false\n"
            "env:\n"
            "    - name: A\n"
            "      value: |-\n"
            "          x\n"
            "          y\n");
  Doc back;
  ASSERT_TRUE(DecodeInto(WriteRecord(doc, WriteOptions{.indent = 4}), back));
  EXPECT_EQ(back.Env[0].Value, "x\ny");
}

TEST(WriterTest, KeyOrder) {
  struct Case {
    std::string a, b;
    bool less;
  };
  // Digit runs compare by value (105 before 1005); equal values such as a1 and a01 are still
  // ordered, and identical keys are not less.
  const std::vector<Case> cases = {
      {"a2", "a10", true}, {"a10", "b", true},    {"a10", "a2", false},    {"a", "ab", true},
      {"ab", "a", false},  {"A", "a", true},      {"a_", "a1", true},      {"a_", "ab", true},
      {"1a", "1_", true},  {"_a", "a", true},     {"a01", "a1", false},    {"a1", "a01", true},
      {"x9", "x10", true}, {"105", "1005", true}, {"v1.2", "v1.10", true}, {"same", "same", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyLess(c.a, c.b), c.less) << c.a << " < " << c.b;
  }
}

TEST(WriterTest, LongMapKeysAreWrittenExplicitly) {
  Doc doc;
  std::string key(200, 'k');
  doc.Data[key] = "v";
  std::string written = WriteRecord(doc);
  // mapKey writes "? key", a line break and the 2-column indent; Block then adds ':' and textValue
  // adds " v".
  EXPECT_NE(written.find("  ? " + key + "\n  : v\n"), std::string::npos) << written;
  Doc back;
  ASSERT_TRUE(DecodeInto(written, back)) << written;
  EXPECT_EQ(back.Data, doc.Data);
}

// The scan looks at eight bytes at a time: every offset within a word, and
// the tail after the last whole word, must still find the character.
TEST(FirstNonPrintableTest, FindsTheCharacterAtAnyOffset) {
  struct Case {
    std::string bad;
    bool allowTab;
    std::optional<char32_t> found;
  } cases[] = {
      {"\t", false, U'\t'},
      {"\t", true, std::nullopt},
      {"\x7F", true, 0x7F},
      {"\x01", true, 0x01},
      {"\r", true, U'\r'},
      {"\xC2\x85", true, 0x85},        // NEL, a C1 control
      {"\xEF\xBB\xBF", true, 0xFEFF},  // a byte-order mark
      {"\xFF", true, kNotUtf8},
      {"\xC3", true, kNotUtf8},                          // cut short
      {"\xC3\xA9\xF0\x9F\x9A\x80", true, std::nullopt},  // é and an emoji are printable
      {"\n", false, std::nullopt},
  };
  for (const Case& c : cases) {
    // The offsets place the character at a word's first byte, inside it, at its last byte (7) and
    // past whole words; the at % 5 'z's vary the tail, for example at 13 giving 3 bytes after it.
    for (std::size_t at : {0, 1, 7, 8, 13, 23}) {
      std::string text = std::string(at, 'a') + c.bad + std::string(at % 5, 'z');
      EXPECT_EQ(FirstNonPrintable(text, c.allowTab), c.found) << "offset " << at;
    }
  }
  // 1000 bytes are exactly 125 whole words with no tail, so only the word scan runs.
  EXPECT_EQ(FirstNonPrintable(std::string(1000, 'x'), false), std::nullopt);
}

}  // namespace
}  // namespace quarvel::yaml
