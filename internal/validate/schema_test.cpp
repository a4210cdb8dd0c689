/*
 * Checks that the reflected description of ProjectConfig and the JSON Schema printed from it agree
 * with each other and with the YAML decoder. One test walks every field reachable from
 * ProjectConfig, checking its description, its named formats, and the value kinds that allowed
 * words and bounds require. Another parses Schema()'s output, compares its top-level properties
 * with ProjectConfig's fields, and spot-checks a few definitions. A third feeds each old yes/no
 * word that the schema permits back through the decoder.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/validate/formats.hpp"
#include "internal/validate/validate.hpp"
#include "internal/yaml/yaml.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::validate {
namespace {

// Every field reachable from ProjectConfig is described, and what its
// description names fits its kind.
TEST(SchemaTest, EveryFieldIsDescribed) {
  // Declared as std::function rather than auto so the lambda can call itself; path collects the
  // dotted keys, such as "deployment.", that prefix each failure message.
  std::function<void(const reflect::Type&, const std::string&)> visit =
      [&](const reflect::Type& type, const std::string& path) {
        // Containers have no fields of their own, so the walk passes to the element type under the
        // same path; a list or map of records is checked through its record.
        if (type.kind == reflect::Kind::List || type.kind == reflect::Kind::Optional ||
            type.kind == reflect::Kind::RecordMap) {
          return visit(*type.elem, path);
        }
        for (const reflect::Field& f : type.fields) {
          std::string at = path + f.key;
          EXPECT_FALSE(f.description.empty()) << at;
          // A description must read as a sentence ending in a full stop.
          EXPECT_EQ(f.description.back(), '.') << at;
          if (!f.format.empty()) {
            // A named format must be registered: FindFormat returns null for a name it does not
            // know.
            EXPECT_NE(detail::FindFormat(f.format), nullptr) << at;
          }
          if (!f.keyFormat.empty()) {
            EXPECT_NE(detail::FindFormat(f.keyFormat), nullptr) << at;
            // A key format is only accepted on a string-keyed map.
            EXPECT_EQ(f.type->kind, reflect::Kind::StringMap) << at;
          }
          // An optional value or a list of values is described by its values.
          const reflect::Type* value = f.type;
          // Only one level is unwrapped before the kind checks below.
          if (value->kind == reflect::Kind::List || value->kind == reflect::Kind::Optional) {
            value = value->elem;
          }
          if (!f.allowed.empty()) {
            EXPECT_EQ(value->kind, reflect::Kind::String) << at;
          }
          if (f.minimum || f.maximum) {
            EXPECT_EQ(value->kind, reflect::Kind::Int) << at;
          }
          // Recurses on the field's full type; containers are unwrapped by the check at the top of
          // the walk.
          visit(*f.type, at + ".");
        }
      };
  visit(types::ProjectConfig::Reflect(), "");
}

TEST(SchemaTest, PrintsDraft2020WithEveryTopLevelKey) {
  const std::string text = Schema();
  // ASSERT stops the test before parsing if the printed schema does not end in a newline.
  ASSERT_EQ(text.back(), '\n');
  nlohmann::json schema = nlohmann::json::parse(text);
  EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");
  EXPECT_EQ(schema["additionalProperties"], false);
  std::vector<std::string> keys;
  // Both name lists are sorted so that only the set of names is compared, not its order.
  for (const auto& [key, value] : schema["properties"].items()) keys.push_back(key);
  std::vector<std::string> fields;
  for (const reflect::Field& f : types::ProjectConfig::Reflect().fields) fields.push_back(f.key);
  std::sort(keys.begin(), keys.end());
  std::sort(fields.begin(), fields.end());
  EXPECT_EQ(keys, fields);

  const nlohmann::json& service = schema["$defs"]["ServiceConfig"]["properties"];
  // Besides the four service types, null and the empty string are accepted, so an unset or empty
  // type validates.
  EXPECT_EQ(service["type"]["enum"],
            nlohmann::json({nullptr, "", "ClusterIP", "NodePort", "LoadBalancer", "ExternalName"}));
  EXPECT_EQ(service["port"]["maximum"], 65535);
  EXPECT_EQ(schema["$defs"]["AppConfig"]["properties"]["name"]["pattern"],
            "^(?:[a-z0-9](?:[-a-z0-9]{0,61}[a-z0-9])?)?$");
  // Top-level record properties refer to $defs through $ref rather than being inlined.
  EXPECT_EQ(schema["properties"]["deployment"]["$ref"], "#/$defs/DeploymentConfig");
}

// The older yes/no words that the schema lets through are exactly the ones
// the decoder reads as yes/no.
TEST(SchemaTest, OldBoolWordsAreTheDecodersOwn) {
  nlohmann::json schema = nlohmann::json::parse(Schema());
  // The second branch of enabled's anyOf holds the list of accepted words.
  const nlohmann::json& words =
      schema["$defs"]["DeploymentConfig"]["properties"]["enabled"]["anyOf"][1]["enum"];
  // Pinning the count makes adding or dropping a word on either side fail here.
  ASSERT_EQ(words.size(), 16u);
  for (const auto& word : words) {
    types::DeploymentConfig d;
    EXPECT_TRUE(yaml::DecodeInto("enabled: " + word.get<std::string>() + "\n", d)) << word;
  }
  types::DeploymentConfig d;
  // A near miss that is not in the list must be refused, so the loop above shows more than a
  // decoder that accepts any text.
  EXPECT_FALSE(yaml::DecodeInto("enabled: Yess\n", d));
}

}  // namespace
}  // namespace quarvel::validate
