/*
 * Tests parsing and running templates against small described records. Probe, Item and Data each
 * build a static record type through Reflect(), with lowercase keys beside their field names. Data
 * mixes text, integer, bool, optional, nested record, string map and list fields so that each
 * rendering rule has a value to act on. render() parses with testFuncs and turns a failure into
 * "PARSE: " or "EXEC: " text, so each case compares one string. The last test collects
 * substitutions through a hook and prints each input's place with pathText.
 */
#include "internal/tmpl/template.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quarvel::tmpl {
namespace {

// Its record type is named "types.ProbeConfig", and that name, not the C++ one, is what the
// field-chain errors print.
struct Probe {
  std::string Path;
  std::int64_t Port = 0;
  static const reflect::Type& Reflect() {
    // A function-local static is built once, so the reference returned stays valid for the rest of
    // the program.
    static const reflect::Type t = reflect::MakeRecord(
        "types.ProbeConfig", {reflect::MakeField<&Probe::Path>("Path", "path"),
                              reflect::MakeField<&Probe::Port>("Port", "port")});
    return t;
  }
};

struct Item {
  std::string Name;
  static const reflect::Type& Reflect() {
    static const reflect::Type t =
        reflect::MakeRecord("types.Item", {reflect::MakeField<&Item::Name>("Name", "name")});
    return t;
  }
};

struct Data {
  std::string Name;
  std::int64_t Count = 0;
  bool On = false;
  // Starts empty, so {{.Live.Path}} fails with a nil pointer error unless a test sets it.
  std::optional<Probe> Live;
  Probe Fixed;
  reflect::StringMap Map;
  std::vector<Item> Items;
  static const reflect::Type& Reflect() {
    static const reflect::Type t =
        reflect::MakeRecord("types.Data", {reflect::MakeField<&Data::Name>("Name", "name"),
                                           reflect::MakeField<&Data::Count>("Count", "count"),
                                           reflect::MakeField<&Data::On>("On", "on"),
                                           reflect::MakeField<&Data::Live>("Live", "live"),
                                           reflect::MakeField<&Data::Fixed>("Fixed", "fixed"),
                                           reflect::MakeField<&Data::Map>("Map", "map"),
                                           reflect::MakeField<&Data::Items>("Items", "items")});
    return t;
  }
};

// join and fail are the only functions a parse here knows, so any other name is a parse error.
FuncMap testFuncs() {
  FuncMap f;
  // join joins its text arguments with "+", so argument order is visible.
  f["join"] = [](const std::vector<Value>& args) -> Result<Value> {
    std::string s;
    for (const Value& a : args) {
      auto t = TextOf(a);
      auto i = IntOf(a);
      if (!s.empty()) s += '+';
      // Each argument prints as text, else as an integer, else "?". For example, join 4 "s" with
      // pipeline value "n" gives "4+s+n".
      s += t ? std::string(*t) : i ? std::to_string(*i) : "?";
    }
    return Value(s);
  };
  // Always fails; the test below checks that the error comes back wrapped as "error calling fail:
  // boom" with "boom" as its root.
  f["fail"] = [](const std::vector<Value>&) -> Result<Value> { return Error("boom"); };
  return f;
}

// Parses and runs `text` against `data`; returns the output or the error text.
std::string render(const std::string& text, const Data& data) {
  auto t = Template::Parse("t", text, testFuncs());
  if (!t) return "PARSE: " + t.error().what();
  std::string out;
  Status s = t->ExecuteRecord(data, out);
  if (!s) return "EXEC: " + s.error().what();
  return out;
}

TEST(TemplateTest, PrintsTextAndFieldsUnchanged) {
  Data d;
  // Quotes, a newline and "{{.Name}}" in the data come out unescaped and are never parsed as an
  // action.
  d.Name = "a \"b\"\n{{.Name}}";
  d.Live = Probe{"", 0};
  EXPECT_EQ(render("x: {{.Name}} | {{.Count}} {{.On}}|{{.Live.Path}}|\n  tail  \n", d),
            "x: a \"b\"\n{{.Name}} | 0 false||\n  tail  \n");
  d.Count = -12;
  d.On = true;
  d.Fixed.Port = 8080;
  EXPECT_EQ(render("{{.Count}},{{.On}},{{.Fixed.Port}},{{$.Name | join}}", d),
            "-12,true,8080,a \"b\"\n{{.Name}}");
}

// The column is the 0-based offset of the '.' that starts the failing field. In "{{.Name.X}}" the
// '.' before X sits at 7, while the action text shows the whole chain.
TEST(TemplateTest, FieldChainErrorsNameThePlaceAndTheType) {
  Data d;
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"a\n  {{.Live.Path}}",
       "EXEC: template: t:2:9: executing \"t\" at <.Live.Path>: nil pointer evaluating "
       "*types.ProbeConfig.Path"},
      {"{{.Nope}}",
       "EXEC: template: t:1:2: executing \"t\" at <.Nope>: can't evaluate field Nope "
       "in type types.Data"},
      {"{{if .On}}{{end}}{{.Fixed.path}}",
       "EXEC: template: t:1:25: executing \"t\" at <.Fixed.path>: can't evaluate field path in "
       "type types.ProbeConfig"},
      {"{{.Name.X}}",
       "EXEC: template: t:1:7: executing \"t\" at <.Name.X>: can't evaluate field X "
       "in type string"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.text, d), c.want) << c.text;
}

// Execute appends, so "old " survives. The error at .Live.Path leaves "before " and never writes "
// after".
TEST(TemplateTest, ExecutionKeepsWhatWasWrittenBeforeTheError) {
  Data d;
  auto t = Template::Parse("t", "before {{.Live.Path}} after");
  ASSERT_TRUE(t);
  std::string out = "old ";
  EXPECT_FALSE(t->ExecuteRecord(d, out));
  EXPECT_EQ(out, "old before ");
}

// With every field at its zero value, each if is false except .Fixed, a record, which counts as
// true. After the changes, -1, an empty-valued map entry and an empty Item all count as true.
TEST(TemplateTest, IfFollowsTheTruthRules) {
  Data d;
  const std::string text =
      "[{{if .Name}}name\n{{end}}{{if .Count}}count\n{{end}}{{if .On}}on\n{{end}}"
      "{{if .Live}}live\n{{end}}{{if .Map}}map\n{{end}}{{if .Items}}items\n{{end}}"
      "{{if .Fixed}}fixed{{else}}never{{end}}]";
  EXPECT_EQ(render(text, d), "[fixed]");
  d.Name = "n";
  d.Count = -1;
  d.On = true;
  d.Live.emplace();
  d.Map["k"] = "";
  d.Items.push_back(Item{});
  EXPECT_EQ(render(text, d), "[name\ncount\non\nlive\nmap\nitems\nfixed]");
  EXPECT_EQ(render("{{if .On}}a{{else if .Name}}b{{else}}c{{end}}", Data{}), "c");
}

TEST(TemplateTest, RangeVisitsKeysInByteOrder) {
  Data d;
  // Keys sort by byte: "B" (0x42) comes before "a" (0x61) and "b".
  d.Map = {{"b", "1"}, {"B", "2"}, {"a", "3"}};
  EXPECT_EQ(render("{{range $key, $value := .Map}}{{$key}}={{$value}};{{end}}", d), "B=2;a=3;b=1;");
  // With one variable, both $v and dot are the entry's value, so B's entry prints "22", then "33",
  // then "11".
  EXPECT_EQ(render("{{range $v := .Map}}{{$v}}{{.}}{{end}}", d), "223311");
  // An empty map renders nothing, and an empty list takes the else branch.
  EXPECT_EQ(
      render("<{{range $k, $v := .Map}}x{{end}}>{{range .Items}}y{{else}}none{{end}}", Data{}),
      "<>none");
  d.Items = {Item{"p"}, Item{"q"}};
  // $i is the index, while $it and dot are both the item.
  EXPECT_EQ(render("{{range $i, $it := .Items}}{{$i}}{{$it.Name}}{{.Name}} {{end}}", d),
            "0pp 1qq ");
  // Ranging over a text is an execution error. Column 8 is the '.' of .Name.
  EXPECT_EQ(render("{{range .Name}}{{end}}", d),
            "EXEC: template: t:1:8: executing \"t\" at <.Name>: range can't iterate over ");
}

// The left value is passed as the last argument. ".Name | join 4 "s"" calls join(4, "s", "n").
TEST(TemplateTest, PipelinePassesTheLeftValueLast) {
  Data d;
  d.Name = "n";
  d.Map = {{"k", "v"}};
  EXPECT_EQ(render("{{.Name | join 4 \"s\"}}|{{range $k, $v := .Map}}{{$v | join $k}}{{end}}", d),
            "4+s+n|k+v");
  // The inner join("n") gives "n", join("n", "x") gives "n+x", and the piped join("n+x") gives
  // "n+x" again.
  EXPECT_EQ(render("{{join (join .Name) \"x\" | join}}", d), "n+x");
}

TEST(TemplateTest, FunctionFailureIsAnExecutionError) {
  auto t = Template::Parse("svc", "line\n  {{.Name | fail 4}}", testFuncs());
  ASSERT_TRUE(t);
  std::string out;
  Status s = t->ExecuteRecord(Data{}, out);
  ASSERT_FALSE(s);
  // Column 12 is the 'f' of fail, and the action shown is only that pipeline stage, not the whole
  // action.
  EXPECT_EQ(s.error().what(),
            "template: svc:2:12: executing \"svc\" at <fail 4>: error calling fail: boom");
  ASSERT_NE(s.error().cause(), nullptr);
  EXPECT_EQ(s.error().root().what(), "boom");
}

// Parse errors carry a line but no column. An unclosed action reports the line it opened on, and
// EOF reports the last line. Unknown fields such as .A pass the parse, since no data is seen until
// execution.
TEST(TemplateTest, ParseErrorsGiveTheLine) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"a\n{{.A | nindent 4}}", "template: t:2: function \"nindent\" not defined"},
      {"a\nb {{.A\n", "template: t:2: unclosed action"},
      {"{{if .A}}\nx\n", "template: t:3: unexpected EOF"},
      {"x\n{{end}}", "template: t:2: unexpected {{end}}"},
      {"{{else}}", "template: t:1: unexpected {{else}}"},
      {"{{range $k, $v := .M}}{{end}}{{$k}}", "template: t:1: undefined variable \"$k\""},
      {"{{}}", "template: t:1: missing value for command"},
      {"{{if}}{{end}}", "template: t:1: missing value for if"},
      {"{{.A | .B}}", "template: t:1: non executable command in pipeline stage 2"},
      {"{{\"abc}}", "template: t:1: unterminated quoted string"},
  };
  for (const Case& c : cases) {
    auto t = Template::Parse("t", c.text, testFuncs());
    ASSERT_FALSE(t) << c.text;
    EXPECT_EQ(t.error().what(), c.want) << c.text;
  }
}

// The limit of 100 levels applies to if blocks, to parentheses and to else-if chains alike.
TEST(TemplateTest, DeepNestingIsAParseError) {
  auto repeat = [](const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {repeat("{{if .A}}", 5000) + repeat("{{end}}", 5000),
       "template: t:1: nesting deeper than 100 levels"},
      {"x\n{{" + repeat("(", 5000) + ".A" + repeat(")", 5000) + "}}",
       "template: t:2: nesting deeper than 100 levels"},
      {"{{if .A}}{{else if .A}}" + repeat("{{else if .A}}", 5000) + "{{end}}",
       "template: t:1: nesting deeper than 100 levels"},
  };
  for (const Case& c : cases) {
    auto t = Template::Parse("t", c.text, testFuncs());
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().what(), c.want);
  }
  // Up to the limit a text parses and runs.
  auto fine =
      Template::Parse("t", repeat("{{if .A}}", 100) + "y" + repeat("{{end}}", 100), testFuncs());
  ASSERT_TRUE(fine) << fine.error().what();
}

}  // namespace
}  // namespace quarvel::tmpl

namespace quarvel::tmpl {
namespace {

// A path as "items.0.name", a map key as "key(map.k)".
std::string pathText(const Path& path) {
  std::string out;
  bool key = false;
  for (const PathStep& step : path) {
    if (!out.empty()) out += '.';
    switch (step.kind) {
      case PathStep::Kind::Field:
        out += step.field->key;
        break;
      case PathStep::Kind::Index:
        out += std::to_string(step.index);
        break;
      case PathStep::Kind::MapKey:
        key = true;
        [[fallthrough]];
      case PathStep::Kind::MapValue:
        out += step.key;
        break;
    }
  }
  return key ? "key(" + out + ")" : out;
}

// Every value of the data that reaches the output is reported with its place
// in the data, the function it went through and the bytes it became; values
// only tested or bound to a variable are reported where they are printed.
TEST(TemplateTest, ReportsEverySubstitutionFromTheData) {
  Data d;
  d.Name = "app";
  d.On = true;
  d.Count = 3;
  d.Fixed.Path = "/p";
  d.Map = {{"k", "v"}};
  d.Items = {{"i0"}};
  const std::string text =
      "{{.Name}}|{{join .Fixed.Path \"-\"}}|{{range $k, $v := .Map}}{{$k}}={{$v | join}}{{end}}|"
      "{{$n := .Name}}{{if .On}}{{$n}}{{end}}|{{range .Items}}{{.Name}}{{end}}|{{\"const\"}}|"
      "{{join (join .Count)}}|{{.Fixed}}";
  auto t = Template::Parse("t", text, testFuncs());
  ASSERT_TRUE(t) << t.error().what();
  std::vector<std::string> seen;
  std::string out;
  SubstitutionHook hook = [&](Substitution sub) {
    // Reading out here works because the hook is called after the action's bytes have been
    // appended.
    std::string line = out.substr(sub.begin, sub.end - sub.begin) + " <-";
    for (const Input& in : sub.inputs) {
      line += fmt::format(" {}@{}#{}", pathText(in.path), in.function, in.argument);
    }
    seen.push_back(line);
  };
  ASSERT_TRUE(t->Execute(reflect::RefOf(d), out, hook));
  // A record prints as its field values in braces, separated by spaces.
  EXPECT_EQ(out, "app|/p+-|k=v|app|i0|const|3|{/p 0}");
  // The {{if .On}} test and {{$n := .Name}} report nothing themselves; printing $n reports name.
  // The constant action reports nothing, and the nested join reports count as argument 0 of join.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "app <- name@#0",
                      "/p+- <- fixed.path@join#0",
                      "k <- key(map.k)@#0",
                      "v <- map.k@join#0",
                      "app <- name@#0",
                      "i0 <- items.0.name@#0",
                      "3 <- count@join#0",
                      "{/p 0} <- fixed@#0",
                  }));
}

}  // namespace
}  // namespace quarvel::tmpl
