/*
 * Tests DecodeInto, which reads YAML text into plain structs whose layout is described by reflect
 * records. The four records nest: Root holds one Section, a string map and a vector of Item, and
 * Section holds two optional Probe. Each record's Reflect pairs every member with its YAML key and
 * gives the type name that error messages print. The tests cover zero values for absent keys,
 * skipped unknown keys, text, integer and bool conversion, mismatch messages with lines, duplicate
 * keys, aliases and merge keys, and the limit on alias expansion.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/yaml/yaml.hpp"

namespace quarvel::yaml {
namespace {

// The record name passed to MakeRecord is what mismatch messages print, as in "into
// types.ProbeConfig" for a livenessProbe given as text.
struct Probe {
  std::string Path;
  std::int64_t Port = 0;
  static const reflect::Type& Reflect() {
    // A function-local static, so the record is built once, on the first call, and every later
    // call returns the same object.
    static const reflect::Type t = reflect::MakeRecord(
        "types.ProbeConfig", {reflect::MakeField<&Probe::Path>("Path", "path"),
                              reflect::MakeField<&Probe::Port>("Port", "port")});
    return t;
  }
};

struct Item {
  std::string Name;
  bool EnvFrom = false;
  static const reflect::Type& Reflect() {
    static const reflect::Type t = reflect::MakeRecord(
        "types.SecretRef", {reflect::MakeField<&Item::Name>("Name", "name"),
                            reflect::MakeField<&Item::EnvFrom>("EnvFrom", "envFrom", true)});
    return t;
  }
};

struct Section {
  bool Enabled = false;
  std::int64_t Replicas = 0;
  std::string Strategy;
  std::optional<Probe> LivenessProbe;
  std::optional<Probe> ReadinessProbe;
  static const reflect::Type& Reflect() {
    static const reflect::Type t = reflect::MakeRecord(
        "types.DeploymentConfig",
        {reflect::MakeField<&Section::Enabled>("Enabled", "enabled"),
         reflect::MakeField<&Section::Replicas>("Replicas", "replicas"),
         reflect::MakeField<&Section::Strategy>("Strategy", "strategy"),
         reflect::MakeField<&Section::LivenessProbe>("LivenessProbe", "livenessProbe", true),
         reflect::MakeField<&Section::ReadinessProbe>("ReadinessProbe", "readinessProbe", true)});
    return t;
  }
};

struct Root {
  std::string Name;
  Section Deployment;
  reflect::StringMap Labels;
  std::vector<Item> Secrets;
  static const reflect::Type& Reflect() {
    static const reflect::Type t = reflect::MakeRecord(
        "types.ProjectConfig", {reflect::MakeField<&Root::Name>("Name", "name"),
                                reflect::MakeField<&Root::Deployment>("Deployment", "deployment"),
                                reflect::MakeField<&Root::Labels>("Labels", "labels", true),
                                reflect::MakeField<&Root::Secrets>("Secrets", "secrets", true)});
    return t;
  }
};

// Unknown keys are skipped even when their values nest flows and maps (cronjob,
// deployment.unknown, secrets[0].extra), and fields with no key keep their zero values.
TEST(DecodeTest, ReadsIntoZeroValuesAndSkipsUnknownKeys) {
  Root root;
  Status st = DecodeInto(
      "name: shop\n"
      "cronjob: {schedule: x, nested: [1, {a: b}]}\n"
      "deployment:\n"
      "  enabled: true\n"
      "  unknown: [1, 2]\n"
      "labels:\n"
      "  tier: web\n"
      "  empty:\n"
      "  n: 5\n"
      "secrets:\n"
      "  - name: db\n"
      "    extra: {deep: {deeper: 1}}\n"
      "  - name: api\n"
      "    envFrom: yes\n",
      root);
  ASSERT_TRUE(st) << st.error().what();
  EXPECT_EQ(root.Name, "shop");
  EXPECT_TRUE(root.Deployment.Enabled);
  EXPECT_EQ(root.Deployment.Replicas, 0);
  EXPECT_EQ(root.Deployment.Strategy, "");
  EXPECT_FALSE(root.Deployment.LivenessProbe.has_value());
  EXPECT_FALSE(root.Deployment.ReadinessProbe.has_value());
  // In a string map the null value of "empty:" becomes "" and the plain integer 5 keeps its
  // written text "5".
  EXPECT_EQ(root.Labels, (reflect::StringMap{{"tier", "web"}, {"empty", ""}, {"n", "5"}}));
  ASSERT_EQ(root.Secrets.size(), 2u);
  EXPECT_EQ(root.Secrets[0].Name, "db");
  EXPECT_FALSE(root.Secrets[0].EnvFrom);
  // The first secret has no envFrom key and stays false; "yes" on the second reads as true.
  EXPECT_TRUE(root.Secrets[1].EnvFrom);
}

TEST(DecodeTest, NullAndEmptyLeaveZeroValues) {
  // Empty text, a lone null document, and keys whose values are null or blank all decode without
  // error and leave every field at its zero value.
  for (const char* text : {"", "~\n", "name:\ndeployment: null\nlabels: ~\nsecrets:\n"}) {
    Root root;
    ASSERT_TRUE(DecodeInto(text, root)) << text;
    EXPECT_EQ(root.Name, "");
    EXPECT_FALSE(root.Deployment.Enabled);
    EXPECT_TRUE(root.Labels.empty());
    EXPECT_TRUE(root.Secrets.empty());
  }
  Root root;
  // An empty flow map makes the optional present, holding a default Probe, while a blank value
  // leaves it absent.
  ASSERT_TRUE(DecodeInto("deployment:\n  livenessProbe: {}\n  readinessProbe:\n", root));
  EXPECT_TRUE(root.Deployment.LivenessProbe.has_value());  // present, though empty
  EXPECT_FALSE(root.Deployment.ReadinessProbe.has_value());
}

// A text field keeps the written form of any scalar: "1.50" and "0x1F" are not normalised and
// "yes" is not turned into a bool. Only the quotes of a quoted scalar are removed.
TEST(DecodeTest, TextFieldsTakeAnyScalar) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"8080", "8080"},
      {"true", "true"},
      {"1.50", "1.50"},
      {"0x1F", "0x1F"},
      {"'quoted'", "quoted"},
      {"yes", "yes"},
      {"2001-12-14", "2001-12-14"},
  };
  for (const auto& [written, text] : cases) {
    Root root;
    ASSERT_TRUE(DecodeInto("name: " + written + "\n", root)) << written;
    EXPECT_EQ(root.Name, text);
  }
}

// Accepted integer forms: a sign, 0x hex, octal as 0o17 or 017 (both 15), 0b binary, underscores
// as in 1_000, an explicit !!int tag, and both int64 bounds exactly.
TEST(DecodeTest, IntegerFields) {
  const std::vector<std::pair<std::string, std::int64_t>> good = {
      {"3", 3},
      {"+3", 3},
      {"-3", -3},
      {"0x1F", 31},
      {"0o17", 15},
      {"017", 15},
      {"0b101", 5},
      {"1_000", 1000},
      {"!!int 12", 12},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& [written, want] : good) {
    Root root;
    Status st = DecodeInto("deployment:\n  replicas: " + written + "\n", root);
    ASSERT_TRUE(st) << written << ": " << st.error().what();
    EXPECT_EQ(root.Deployment.Replicas, want) << written;
  }
}

TEST(DecodeTest, BoolFields) {
  const std::vector<std::pair<std::string, bool>> good = {
      {"true", true}, {"True", true},   {"TRUE", true},   {"y", true},    {"Y", true},
      {"yes", true},  {"Yes", true},    {"YES", true},    {"on", true},   {"On", true},
      {"ON", true},   {"false", false}, {"FALSE", false}, {"n", false},   {"N", false},
      {"no", false},  {"No", false},    {"NO", false},    {"off", false}, {"Off", false},
      {"OFF", false},
  };
  for (const auto& [written, want] : good) {
    Root root;
    // The field is first set to the opposite value, so a decode that leaves it untouched fails the
    // check.
    root.Deployment.Enabled = !want;
    Status st = DecodeInto("deployment:\n  enabled: " + written + "\n", root);
    ASSERT_TRUE(st) << written << ": " << st.error().what();
    EXPECT_EQ(root.Deployment.Enabled, want) << written;
  }
}

// Each message gives the line, the node's tag, the scalar text in backquotes and the target type.
// A quoted "3" counts as !!str even though it looks like a number. Longer texts are cut: the
// 20-digit and 24-byte values print 7 bytes and "...", and the 16-byte run of é prints 6 bytes,
// ending where a character ends. Texts of 10 bytes print whole. Sequences and maps print only
// their tag.
TEST(DecodeTest, MismatchesAreCollectedWithLinesAndKinds) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"deployment:\n  replicas: \"3\"\n", "line 2: cannot unmarshal !!str `3` into int64"},
      {"deployment:\n  replicas: 1.5\n", "line 2: cannot unmarshal !!float `1.5` into int64"},
      {"deployment:\n  replicas: true\n", "line 2: cannot unmarshal !!bool `true` into int64"},
      {"deployment:\n  replicas: three\n", "line 2: cannot unmarshal !!str `three` into int64"},
      {"deployment:\n  replicas: 99999999999999999999\n",
       "line 2: cannot unmarshal !!int `9999999...` into int64"},
      {"deployment:\n  replicas: 2001-12-14\n",
       "line 2: cannot unmarshal !!timestamp `2001-12-14` into int64"},
      {"deployment:\n  enabled: 1\n", "line 2: cannot unmarshal !!int `1` into bool"},
      {"deployment:\n  enabled: \"true\"\n", "line 2: cannot unmarshal !!str `true` into bool"},
      {"deployment:\n  enabled: maybe\n", "line 2: cannot unmarshal !!str `maybe` into bool"},
      {"name: [a]\n", "line 1: cannot unmarshal !!seq into string"},
      {"name: {a: b}\n", "line 1: cannot unmarshal !!map into string"},
      {"labels: [a]\n", "line 1: cannot unmarshal !!seq into map[string]string"},
      {"labels:\n  a: [x]\n", "line 2: cannot unmarshal !!seq into string"},
      {"labels: text\n", "line 1: cannot unmarshal !!str `text` into map[string]string"},
      {"deployment: on\n", "line 1: cannot unmarshal !!str `on` into types.DeploymentConfig"},
      {"deployment:\n  livenessProbe: /health\n",
       "line 2: cannot unmarshal !!str `/health` into types.ProbeConfig"},
      {"secrets:\n  name: x\n", "line 2: cannot unmarshal !!map into []types.SecretRef"},
      {"secrets:\n  - just-a-name-that-is-long\n",
       "line 2: cannot unmarshal !!str `just-a-...` into types.SecretRef"},
      {"name: x\ndeployment:\n  replicas: '2'\n  livenessProbe:\n    port: http\n",
       "line 3: cannot unmarshal !!str `2` into int64\n"
       "  line 5: cannot unmarshal !!str `http` into int64"},
      {"- a\n- b\n", "line 1: cannot unmarshal !!seq into types.ProjectConfig"},
      {"just text\n", "line 1: cannot unmarshal !!str `just text` into types.ProjectConfig"},
      {"deployment:\n  replicas: \"éééééééé\"\n",
       "line 2: cannot unmarshal !!str `ééé...` into int64"},
  };
  for (const Case& c : cases) {
    Root root;
    Status st = DecodeInto(c.text, root);
    ASSERT_FALSE(st) << c.text;
    EXPECT_EQ(st.error().what(), "yaml: unmarshal errors:\n  " + c.error) << c.text;
  }
}

TEST(DecodeTest, DuplicateKeysAndSyntaxErrorsFailTheRead) {
  Root root;
  Status dup = DecodeInto("name: a\ncronjob: {x: 1, x: 2}\nname: b\n", root);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().what(),
            "yaml: unmarshal errors:\n"
            "  line 3: mapping key \"name\" already defined at line 1\n"
            "  line 2: mapping key \"x\" already defined at line 2");
  Status bad = DecodeInto("name: [\n", root);
  ASSERT_FALSE(bad);
  // rfind from position 0 is a starts-with test: a syntax error fails the read with "yaml: line "
  // and a place, not as an unmarshal error.
  EXPECT_EQ(bad.error().what().rfind("yaml: line ", 0), 0u) << bad.error().what();
}

// The anchor is defined under the unknown key probe yet still usable. The alias copies the whole
// map, and the merge takes port 8080 from it while the written path "/ready" wins over the merged
// one.
TEST(DecodeTest, AliasesAndMergeKeysFeedRecords) {
  Root root;
  Status st = DecodeInto(
      "probe: &p {path: /health, port: 8080}\n"
      "deployment:\n"
      "  livenessProbe: *p\n"
      "  readinessProbe:\n"
      "    <<: *p\n"
      "    path: /ready\n",
      root);
  ASSERT_TRUE(st) << st.error().what();
  ASSERT_TRUE(root.Deployment.LivenessProbe && root.Deployment.ReadinessProbe);
  EXPECT_EQ(root.Deployment.LivenessProbe->Path, "/health");
  EXPECT_EQ(root.Deployment.ReadinessProbe->Path, "/ready");
  EXPECT_EQ(root.Deployment.ReadinessProbe->Port, 8080);
}

// The input is about 222,000 bytes, so the visit budget is about 200,000 + 4 × 222,000 ≈
// 1,090,000. Each copy of the 102,400-byte scalar costs 1 + 102400/16 = 6,401, so the budget runs
// out after roughly 170 of the 10,000 aliases.
TEST(DecodeTest, ALongTextAliasedManyTimesIsExcessive) {
  std::string text = "name: &s " + std::string(100 * 1024, 'x') + "\nsecrets: [{name: *s}";
  for (int i = 1; i < 10000; ++i) text += ", {name: *s}";
  text += "]\n";
  Root root;
  Status st = DecodeInto(text, root);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().what(), "yaml: document contains excessive aliasing");
}

}  // namespace
}  // namespace quarvel::yaml
