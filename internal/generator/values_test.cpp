/*
 * Checks that GenerateManifests refuses project texts that would change a manifest's structure,
 * with the exact message for each, and lets ordinary texts through. A reflection-driven test fills
 * every field of the model, then sets each text field and map key in turn to two hostile values.
 * For each, either the refusal names that field or no decoded document gains an "injected" key.
 * Further tests check that UnsafeValues marks a map key and names its map, and that PlacingOf
 * knows every manifest function.
 */
#include "internal/generator/values.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "internal/generator/manifests.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::generator {
namespace {

// Turns on the route, config map, daemon set, monitoring and service monitor sections so that
// their templates render and their fields get judged. The config map value holds ": ", "#", "*",
// "&" and "- ". Every passing case depends on this project generating, so those markers must be
// accepted in config map data values.
types::ProjectConfig everything() {
  types::ProjectConfig c = types::NewProjectConfig();
  c.App.Name = "shop";
  c.App.Namespace = "default";
  c.Container.Image = "registry.example.com/shop";
  c.Route.Enabled = true;
  c.Route.Host = "shop.apps.example.com";
  c.ConfigMap.Enabled = true;
  c.ConfigMap.Data = {{"app.yaml", "a: 1\n# comment\n*x: &y\n- z\n"}};
  c.DaemonSet.Enabled = true;
  c.DaemonSet.NodeSelector = {{"kubernetes.io/os", "linux"}};
  c.Monitoring.Enabled = true;
  c.Monitoring.ServiceMonitor.Enabled = true;
  return c;
}

// Each case changes one field of the baseline and expects generation to fail with exactly the
// given message, so both the reported field name and the wording of the problem are pinned.
TEST(CheckValuesTest, RefusesTextsThatChangeTheDocument) {
  using Config = types::ProjectConfig;
  // A plain function pointer is enough because every change is a lambda that captures nothing.
  struct Case {
    const char* what;
    void (*change)(Config&);
    std::string want;
  } cases[] = {
      {"injected key", [](Config& c) { c.App.Name = "x\n  hostNetwork: true"; },
       "unsafe value in deployment template: app.name holds a line break"},
      {"carriage return", [](Config& c) { c.App.Namespace = "a\rb"; },
       "unsafe value in deployment template: app.namespace holds a line break"},
      {"line separator", [](Config& c) { c.Container.Tag = "v1\xE2\x80\xA8x"; },
       "unsafe value in deployment template: container.tag holds a line break"},
      {"alias", [](Config& c) { c.App.Name = "*ref"; },
       "unsafe value in deployment template: app.name starts with \"*\""},
      {"anchor after blanks", [](Config& c) { c.Container.Resources.Limits.CPU = "  &a 1"; },
       "unsafe value in deployment template: container.resources.limits.cpu starts with \"&\""},
      {"nested mapping", [](Config& c) { c.Container.Image = "a: b"; },
       "unsafe value in deployment template: container.image holds \": \""},
      {"comment", [](Config& c) { c.Deployment.ReadinessProbe->Path = "/ready #x"; },
       "unsafe value in deployment template: deployment.readinessProbe.path holds \" #\""},
      {"tab comment", [](Config& c) { c.Container.Tag = "v1\t#x"; },
       "unsafe value in deployment template: container.tag holds \"\\t#\""},
      {"trailing colon", [](Config& c) { c.Container.Tag = "v1:"; },
       "unsafe value in deployment template: container.tag ends with \":\""},
      {"sequence entry", [](Config& c) { c.Service.Type = "- LoadBalancer"; },
       "unsafe value in service template: service.type starts with \"-\""},
      {"flow mapping", [](Config& c) { c.Route.Host = "{{.App.Name}}"; },
       "unsafe value in route template: route.host starts with \"{\""},
      {"block scalar", [](Config& c) { c.Route.TLS.Termination = "|"; },
       "unsafe value in route template: route.tls.termination starts with \"|\""},
      {"data key break", [](Config& c) { c.ConfigMap.Data["a\nb"] = "x"; },
       "unsafe value in configmap template: a key of configmap.data holds a line break"},
      {"data key indent", [](Config& c) { c.ConfigMap.Data[" a"] = "x"; },
       "unsafe value in configmap template: a key of configmap.data starts with a blank"},
      {"selector value", [](Config& c) { c.DaemonSet.NodeSelector["disk"] = "ssd\nx: y"; },
       "unsafe value in daemonset template: daemonset.nodeSelector.disk holds a line break"},
      {"selector key", [](Config& c) { c.DaemonSet.NodeSelector["? k"] = "v"; },
       "unsafe value in daemonset template: a key of daemonset.nodeSelector starts with \"?\""},
      {"escape sequence", [](Config& c) { c.App.Name = "shop\x1b[2J"; },
       "unsafe value in deployment template: app.name holds a control character (U+001B)"},
      {"tab", [](Config& c) { c.App.Namespace = "a\tb"; },
       "unsafe value in deployment template: app.namespace holds a control character (U+0009)"},
      {"C1 control", [](Config& c) { c.Container.Resources.Requests.CPU = "1\xC2\x9B"; },
       "unsafe value in deployment template: container.resources.requests.cpu holds a control "
       "character (U+009B)"},
      {"not UTF-8", [](Config& c) { c.Deployment.LivenessProbe->Path = "/\xFF"; },
       "unsafe value in deployment template: deployment.livenessProbe.path is not valid UTF-8"},
      {"image ends the line", [](Config& c) { c.Container.Image = "shop:", c.Container.Tag = ""; },
       "unsafe value in deployment template: container.image ends with \":\""},
      {"data carriage return", [](Config& c) { c.ConfigMap.Data["app.yaml"] = "a\r\nb"; },
       "unsafe value in configmap template: configmap.data.app.yaml holds a line break other "
       "than LF"},
      {"data separator", [](Config& c) { c.ConfigMap.Data["app.yaml"] = "a\xE2\x80\xA9"; },
       "unsafe value in configmap template: configmap.data.app.yaml holds a line break other "
       "than LF"},
      {"data control", [](Config& c) { c.ConfigMap.Data["app.yaml"] = std::string("a\0b", 3); },
       "unsafe value in configmap template: configmap.data.app.yaml holds a control character "
       "(U+0000)"},
      {"data empty key", [](Config& c) { c.ConfigMap.Data[""] = "x"; },
       "unsafe value in configmap template: configmap.data has an empty key"},
      {"data key shape", [](Config& c) { c.ConfigMap.Data["x:"] = "y"; },
       "unsafe value in configmap template: configmap.data key 'x:' is not a valid config map "
       "key (letters, digits, \"-\", \"_\" and \".\")"},
      {"label value", [](Config& c) { c.App.Labels["team"] = "a\nb"; },
       "unsafe value in deployment template: app.labels.team holds a line break"},
      {"env value",
       [](Config& c) {
         // An env entry given by its members in order, the third left empty; the guard names the
         // value by its list index, "container.env.0.value".
         c.Container.Env = {{"A", "x\x1b", std::nullopt}};
       },
       "unsafe value in deployment template: container.env.0.value holds a control character "
       "(U+001B)"},
      {"toleration",
       [](Config& c) {
         // The "\r" sits in the fourth member, which the expected message reports as "effect" of
         // toleration 0.
         c.DaemonSet.Tolerations = {{"k", "Exists", "", "No\rne", {}}};
       },
       "unsafe value in daemonset template: daemonset.tolerations.0.effect holds a line break"},
      {"lone dash", [](Config& c) { c.Monitoring.ServiceMonitor.Interval = "-"; },
       "unsafe value in servicemonitor template: monitoring.serviceMonitor.interval starts with "
       "\"-\""},
  };
  // Each case starts from a fresh baseline, so a change never carries over into the next case.
  for (const Case& c : cases) {
    Config config = everything();
    c.change(config);
    Result<std::string> r = GenerateManifests(config);
    // ASSERT ends the test at the first hostile text that generates; c.what labels which one.
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().what(), c.want) << c.what;
  }
}

// Texts that look like YAML but must pass: empty, numeric, boolean, "#" not after a blank, ":" not
// followed by a blank, blanks around a host (kept by quoting, not refused), a lone "-" image or
// data key, and non-ASCII letters.
TEST(CheckValuesTest, OrdinaryTextsPass) {
  using Config = types::ProjectConfig;
  void (*changes[])(Config&) = {
      [](Config& c) { c.App.Name = ""; },
      [](Config& c) { c.App.Name = "8080"; },
      [](Config& c) { c.App.Name = "-1"; },
      [](Config& c) { c.App.Name = "true"; },
      [](Config& c) { c.App.Namespace = "ns:x#y"; },
      [](Config& c) { c.Container.Image = "registry:5000/shop"; },
      [](Config& c) { c.Container.Image = "-"; },  // "-:${BUILD_NUMBER}" is one scalar
      [](Config& c) { c.Container.Tag = "#1"; },
      [](Config& c) { c.Container.Tag = ""; },
      [](Config& c) { c.Route.Host = "  shop.example.com  "; },
      [](Config& c) { c.ConfigMap.Data["-"] = "x"; },
      [](Config& c) { c.ConfigMap.Data["app.yaml"] = "\tindented\n\x7e\n"; },
      [](Config& c) { c.App.Name = "naïve-日本"; },
      [](Config& c) {
        // Holds ": " and " #", which are refused in container.image and a probe path, yet this env
        // value must pass.
        c.Container.Env = {{"JAVA_OPTS", "-Dx=a: b #c", std::nullopt}};
      },
  };
  // Each change is applied to its own fresh baseline.
  for (auto change : changes) {
    Config config = everything();
    change(config);
    Result<std::string> r = GenerateManifests(config);
    // gtest evaluates the streamed message only when the expectation fails, so r.error() is read
    // only on a failed generation.
    EXPECT_TRUE(r) << r.error().what();
  }
}

}  // namespace
}  // namespace quarvel::generator

namespace quarvel::generator {
namespace {

// A project with every section on, every switch set and one entry in every
// list and map, from the field descriptions: a field added to the model is
// in it without a change here.
void fillEverything(reflect::Ref value) {
  // Sets every switch to true, gives every empty string "x", every empty string map a "k"→"v"
  // entry, every empty list one element and every empty optional a value, then recurses. Values
  // NewProjectConfig already set are kept.
  switch (value.kind()) {
    case reflect::Kind::Bool:
      value.AsBool() = true;
      return;
    case reflect::Kind::String:
      // Only empty strings are replaced, so defaults stay as NewProjectConfig set them.
      if (value.AsString().empty()) value.AsString() = "x";
      return;
    case reflect::Kind::StringMap:
      if (value.AsStringMap().empty()) value.AsStringMap().emplace("k", "v");
      return;
    case reflect::Kind::List:
      if (value.ListSize() == 0) value.ListAppend();
      for (std::size_t i = 0; i < value.ListSize(); ++i) fillEverything(value.ListAt(i));
      return;
    case reflect::Kind::Optional:
      // An optional that already holds a value is filled in place rather than emplaced anew.
      fillEverything(value.OptionalValue().ptr != nullptr ? value.OptionalValue()
                                                          : value.OptionalEmplace());
      return;
    case reflect::Kind::Record:
      for (const reflect::Field& f : value.type->fields) fillEverything(value.FieldRef(f));
      return;
    case reflect::Kind::RecordMap:
      // A record map gets one entry "x" when empty; the loop then fills every entry, the new one
      // included.
      if (value.MapKeys().empty()) value.MapInsert("x");
      for (const std::string& key : value.MapKeys()) fillEverything(value.MapFind(key));
      return;
    // Integers are left as NewProjectConfig set them.
    case reflect::Kind::Int:
      return;
  }
}

// One text of the model: its name as the guard reports it, and how to set it.
struct TextField {
  // The field name as refusals print it, e.g. "app.name", "container.env.0.value" or "a key of
  // daemonset.nodeSelector".
  std::string name;
  // Sets the text in any copy of the project. It goes through locate instead of holding a Ref,
  // because a Ref taken here would point into the walked base, not into the copy being changed.
  std::function<void(types::ProjectConfig&, const std::string&)> set;
};

// Every text field (and map key) of the model, by walking the descriptions.
void textFields(reflect::Ref value, const std::string& at,
                const std::function<reflect::Ref(types::ProjectConfig&)>& locate,
                std::vector<TextField>& out) {
  // At the root `at` is empty, so top-level names carry no leading dot.
  auto join = [&](const std::string& part) { return at.empty() ? part : at + "." + part; };
  switch (value.kind()) {
    case reflect::Kind::String:
      // The setter re-finds the string through the locate chain built on the way down, one lambda
      // per record field, list index or optional.
      out.push_back({at, [locate](types::ProjectConfig& c, const std::string& text) {
                       locate(c).AsString() = text;
                     }});
      return;
    case reflect::Kind::StringMap:
      for (const auto& entry : value.AsStringMap()) {
        // The key is copied out of the walked map, because the setters outlive this walk.
        const std::string key = entry.first;
        out.push_back(
            {"a key of " + at, [locate, key](types::ProjectConfig& c, const std::string& text) {
               reflect::StringMap& map = locate(c).AsStringMap();
               auto node = map.extract(key);
               node.key() = text;
               map.insert(std::move(node));
             }});
        // The value is named after its key, e.g. "daemonset.nodeSelector.k".
        out.push_back({join(key), [locate, key](types::ProjectConfig& c, const std::string& text) {
                         locate(c).AsStringMap()[key] = text;
                       }});
      }
      return;
    case reflect::Kind::List:
      for (std::size_t i = 0; i < value.ListSize(); ++i) {
        // List elements add their index as a path segment, so "container.env.0.value".
        textFields(
            value.ListAt(i), join(std::to_string(i)),
            [locate, i](types::ProjectConfig& c) { return locate(c).ListAt(i); }, out);
      }
      return;
    case reflect::Kind::Optional:
      // An optional adds no path segment, so a probe path is "deployment.livenessProbe.path".
      textFields(
          value.OptionalValue(), at,
          [locate](types::ProjectConfig& c) { return locate(c).OptionalValue(); }, out);
      return;
    case reflect::Kind::Record:
      for (const reflect::Field& f : value.type->fields) {
        // The setter keeps the field description's address, so it relies on value.type->fields
        // staying in place while the collected fields are used.
        const reflect::Field* field = &f;
        textFields(
            value.FieldRef(f), join(f.key),
            [locate, field](types::ProjectConfig& c) { return locate(c).FieldRef(*field); }, out);
      }
      return;
    // Bool, Int and RecordMap kinds add no text fields here.
    default:
      return;
  }
}

// Every mapping key anywhere in a decoded document.
void collectKeys(const yaml::Value& v, std::set<std::string>& keys) {
  // Maps add their keys and recurse into their values, and lists recurse into their items; scalars
  // add nothing.
  if (v.Is<yaml::Map>()) {
    for (const auto& [key, inner] : v.As<yaml::Map>()) {
      keys.insert(key);
      collectKeys(inner, keys);
    }
  } else if (v.Is<yaml::List>()) {
    for (const yaml::Value& item : v.As<yaml::List>()) collectKeys(item, keys);
  }
}

// For every text of the model and a value that would add a key to a
// manifest: either the guard refuses it, naming that field, or the key is in
// no rendered document (the text is not printed, or printed in a form that
// reads back as the same text).
TEST(CheckValuesTest, EveryTextFieldOfTheModelIsGuarded) {
  types::ProjectConfig base = types::NewProjectConfig();
  fillEverything(reflect::RefOf(base));
  // The filled baseline must generate, or every refusal below could come from the baseline instead
  // of the hostile text.
  ASSERT_TRUE(GenerateManifests(base)) << GenerateManifests(base).error().what();
  std::vector<TextField> fields;
  textFields(
      reflect::RefOf(base), "", [](types::ProjectConfig& c) { return reflect::RefOf(c); }, fields);
  // A lower bound on the count, so a walk that finds too few fields fails instead of testing
  // almost nothing.
  ASSERT_GT(fields.size(), 30u);

  std::set<std::string> refused;
  for (const TextField& field : fields) {
    // One text adds a key through a line break followed by a block mapping line, the other through
    // ": " followed by a flow mapping.
    for (const std::string hostile : {"x\ninjected: true", "x: {injected: true}"}) {
      types::ProjectConfig config = base;
      field.set(config, hostile);
      Result<std::string> r = GenerateManifests(config);
      if (!r) {
        const std::string& what = r.error().what();
        // rfind with position 0 only matches at the start, so this is a prefix test.
        EXPECT_EQ(what.rfind("unsafe value in ", 0), 0u) << field.name << ": " << what;
        // The field name must stand between " template: " and a blank, so the refusal names this
        // field and not some other one.
        EXPECT_NE(what.find(" template: " + field.name + " "), std::string::npos)
            << field.name << ": " << what;
        refused.insert(field.name);
        continue;
      }
      // Decodes each part of the output that ends with "---\n". Decoding must succeed, so a
      // hostile text may not leave broken YAML behind either.
      std::string_view rest = *r;
      for (std::size_t end; (end = rest.find("---\n")) != std::string_view::npos;
           rest.remove_prefix(end + 4)) {
        Result<yaml::Value> doc = yaml::DecodeGeneric(rest.substr(0, end));
        ASSERT_TRUE(doc) << field.name << ": " << doc.error().what();
        std::set<std::string> keys;
        collectKeys(*doc, keys);
        // On failure the whole generated output is printed to show where the key landed.
        EXPECT_EQ(keys.count("injected"), 0u) << field.name << " added a key:\n" << *r;
      }
    }
  }
  // Among them the texts printed unquoted, the probe path in the pod spec too.
  for (const char* name :
       {"app.name", "container.resources.requests.cpu", "deployment.livenessProbe.path",
        "a key of configmap.data", "container.env.0.value"}) {
    // Each listed name must have been refused at least once; count on a set gives 0 or 1.
    EXPECT_EQ(refused.count(name), 1u) << name;
  }
}

// Two refusals in one daemon set template: the bad key is reported with key set and field naming
// the map, the bad value with key clear and the full path of its entry.
TEST(UnsafeValuesTest, AMapKeyIsMarkedAndItsMapNamed) {
  types::ProjectConfig c = types::NewProjectConfig();
  c.App.Name = "shop";
  c.DaemonSet.Enabled = true;
  c.DaemonSet.NodeSelector["? k"] = "v";
  c.DaemonSet.NodeSelector["disk"] = "ssd\nx: y";
  std::vector<UnsafeValue> found = UnsafeValues("daemonset", c);
  ASSERT_EQ(found.size(), 2U);
  EXPECT_EQ(found[0].field, "daemonset.nodeSelector");
  EXPECT_TRUE(found[0].key);
  EXPECT_EQ(found[0].text, "? k");
  EXPECT_EQ(found[0].Named(), "a key of daemonset.nodeSelector");
  EXPECT_EQ(found[1].field, "daemonset.nodeSelector.disk");
  EXPECT_FALSE(found[1].key);
  EXPECT_EQ(found[1].Named(), "daemonset.nodeSelector.disk");
}

// The guard knows how each manifest function places the texts it is given.
TEST(CheckValuesTest, EveryManifestFunctionHasAPlacing) {
  // Every function in ManifestFuncs must have a placing, so none falls back to being judged as
  // plain text at its action's place.
  for (const auto& [name, function] : ManifestFuncs()) {
    EXPECT_TRUE(PlacingOf(name).has_value()) << name;
  }
}

}  // namespace
}  // namespace quarvel::generator
