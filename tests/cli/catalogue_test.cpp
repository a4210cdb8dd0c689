// Every project a new user can create previews into documents that a
// cluster reads: the plain road and each catalogue template.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/templates/loader.hpp"
#include "internal/yaml/yaml.hpp"
#include "tests/cli/harness.hpp"

namespace quarvel::testing {
namespace {

// Walks nested maps one key at a time. It returns nullptr as soon as a step is not a map or lacks
// the key, so callers can test for presence without throwing. An empty path returns v itself.
const yaml::Value* at(const yaml::Value& v, std::initializer_list<const char*> path) {
  const yaml::Value* cur = &v;
  for (const char* key : path) {
    if (!cur->Is<yaml::Map>()) return nullptr;
    auto it = cur->As<yaml::Map>().find(key);
    if (it == cur->As<yaml::Map>().end()) return nullptr;
    cur = &it->second;
  }
  return cur;
}

bool isText(const yaml::Value* v) { return v != nullptr && v->Is<std::string>(); }

// A port is a number in 1..65535 or a port name.
void expectPort(const yaml::Value* port, const std::string& where) {
  // ASSERT inside a void helper returns from this helper only; the calling test goes on to its
  // next check.
  ASSERT_NE(port, nullptr) << where;
  // A named port only needs to be non-empty text. A number must lie in 1..65535, so 0 or 70000
  // fail.
  if (port->Is<std::string>()) {
    EXPECT_FALSE(port->As<std::string>().empty()) << where;
    return;
  }
  ASSERT_TRUE(port->Is<std::int64_t>()) << where;
  EXPECT_GE(port->As<std::int64_t>(), 1) << where;
  EXPECT_LE(port->As<std::int64_t>(), 65535) << where;
}

void expectContainers(const yaml::Value& spec, const std::string& where) {
  // The containers sit under the pod template of a workload spec, and must form a list.
  const yaml::Value* containers = at(spec, {"template", "spec", "containers"});
  ASSERT_TRUE(containers != nullptr && containers->Is<yaml::List>()) << where;
  for (const yaml::Value& c : containers->As<yaml::List>()) {
    const yaml::Value* image = at(c, {"image"});
    ASSERT_TRUE(isText(image)) << where;
    // An image ending in ':' (e.g. "repo:") has an empty tag.
    EXPECT_NE(image->As<std::string>().back(), ':') << where;
    // Ports are optional. When present they are iterated as a list.
    if (const yaml::Value* ports = at(c, {"ports"})) {
      for (const yaml::Value& p : ports->As<yaml::List>()) {
        expectPort(at(p, {"containerPort"}), where);
      }
    }
    // Probes are optional. A probe that is present must carry httpGet.port.
    for (const char* probe : {"livenessProbe", "readinessProbe"}) {
      if (at(c, {probe}) != nullptr) expectPort(at(c, {probe, "httpGet", "port"}), where);
    }
  }
}

void expectDocument(const std::string& text, const std::string& where) {
  Result<yaml::Value> doc = yaml::DecodeGeneric(text);
  // On a parse failure the decoder's message and the whole document text are printed.
  ASSERT_TRUE(doc) << where << ": " << doc.error().what() << "\n" << text;
  EXPECT_TRUE(isText(at(*doc, {"apiVersion"}))) << where;
  ASSERT_TRUE(isText(at(*doc, {"kind"}))) << where;
  const yaml::Value* name = at(*doc, {"metadata", "name"});
  ASSERT_TRUE(isText(name)) << where;
  EXPECT_FALSE(name->As<std::string>().empty()) << where;
  // The ASSERT at 255 guarantees kind exists as text, so this dereference cannot see nullptr.
  const std::string kind = at(*doc, {"kind"})->As<std::string>();
  const std::string here = where + " " + kind;
  // Only these kinds get structural checks; other kinds pass after the common apiVersion, kind and
  // name checks.
  if (kind == "Deployment" || kind == "DaemonSet") expectContainers(*at(*doc, {"spec"}), here);
  if (kind == "Service") {
    for (const yaml::Value& p : at(*doc, {"spec", "ports"})->As<yaml::List>()) {
      expectPort(at(p, {"port"}), here);
      expectPort(at(p, {"targetPort"}), here);
    }
  }
  if (kind == "Route") expectPort(at(*doc, {"spec", "port", "targetPort"}), here);
  // An endpoint's interval is optional, but when set it must be text such as "30s", not a bare
  // number.
  if (kind == "ServiceMonitor") {
    for (const yaml::Value& e : at(*doc, {"spec", "endpoints"})->As<yaml::List>()) {
      const yaml::Value* interval = at(e, {"interval"});
      EXPECT_TRUE(interval == nullptr || isText(interval)) << here;
    }
  }
}

TEST(CatalogueTest, EveryNewProjectPreviewsIntoDocumentsAClusterReads) {
  std::vector<std::string> roads = {""};  // the plain road, without a template
  // Every catalogue name from every category is added after the empty entry for the plain road.
  for (const auto& [category, names] : templates::ListTemplates()) {
    roads.insert(roads.end(), names.begin(), names.end());
  }
  // At least the plain road plus sixteen catalogue names must be present.
  ASSERT_GE(roads.size(), 17u);
  std::size_t documents = 0;  // some templates enable no resource at all
  for (const std::string& name : roads) {
    const std::string where = name.empty() ? "plain road" : name;
    Sandbox box;
    std::vector<std::string> init = {"init", "demo", "--namespace", "demo"};
    if (!name.empty()) init.insert(init.end(), {"--template", name});
    // An overlay template cannot start a project alone. It is added with --with on top of web-app,
    // replacing the plain --template form.
    if (auto overlay = templates::IsOverlay(name); !name.empty() && overlay && *overlay) {
      init = {"init", "demo", "--namespace", "demo", "--template", "web-app", "--with", name};
    }
    RunResult made = box.Run(init);
    ASSERT_EQ(made.exitCode, 0) << where << ": " << made.err;
    RunResult shown = box.Run({"preview"});
    ASSERT_EQ(shown.exitCode, 0) << where << ": " << shown.err;
    // The manifests stand between the rule line and the closing empty line.
    std::string text = shown.out.substr(shown.out.find("=\n") + 2);
    // Cutting at the last blank line keeps one newline, so the final document still ends in "\n".
    text = text.substr(0, text.rfind("\n\n") + 1);
    // Every document, the last one included, must be followed by "\n---\n". end+1 keeps the
    // document's own newline, and end+5 skips the separator.
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find("\n---\n", start);
      ASSERT_NE(end, std::string::npos) << where;
      expectDocument(text.substr(start, end + 1 - start), where);
      ++documents;
      start = end + 5;
    }
  }
  // Counted over all roads together, because templates that enable no resource contribute no
  // documents.
  EXPECT_GE(documents, 20u);
}

}  // namespace
}  // namespace quarvel::testing
