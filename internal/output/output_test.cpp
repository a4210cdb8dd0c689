/*
 * Checks that WriteJSONList turns the generator's manifests into one kubectl-style JSON list, with
 * each value typed as a YAML reader types it and a "---" line inside a config-map value kept as
 * data rather than taken as a document break.
 */
#include "internal/output/output.hpp"

#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/generator/manifests.hpp"

namespace quarvel::output {
namespace {

TEST(WriteJSONListTest, HoldsTheDocumentsTypedAsYamlReadsThem) {
  types::ProjectConfig c = types::NewProjectConfig();
  c.App.Name = "8080";  // a text that looks like a number stays a text
  c.App.Namespace = "shop";
  c.Container.Image = "registry.example.com/shop";
  c.Container.Tag = "1.0";
  c.ConfigMap.Enabled = true;
  c.ConfigMap.Data = {{"app.yaml", "a: 1\n---\nb: [2]\n"}};
  Result<std::string> manifests = generator::GenerateManifests(c);
  ASSERT_TRUE(manifests) << manifests.error().what();

  std::ostringstream out;
  ASSERT_TRUE(WriteJSONList(*manifests, out));
  const std::string text = out.str();
  // rfind at position 0 checks only that the text starts with this prefix: a four-space indent,
  // with apiVersion as the first of the sorted keys.
  EXPECT_EQ(text.rfind("{\n    \"apiVersion\": \"v1\",\n    \"items\": [\n        {\n", 0), 0u);
  const std::string tail = "\n    ],\n    \"kind\": \"List\"\n}\n";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

  const nlohmann::json list = nlohmann::json::parse(text);
  // The three documents come out in the generator's order, as the reads below show: the
  // deployment, then a document with a targetPort under spec.ports, then the config map with its
  // data.
  ASSERT_EQ(list["items"].size(), 3u);
  const nlohmann::json& deployment = list["items"][0];
  EXPECT_EQ(deployment["kind"], "Deployment");
  EXPECT_EQ(deployment["metadata"]["name"], "8080");
  EXPECT_EQ(deployment["spec"]["replicas"], 3);
  const nlohmann::json& container = deployment["spec"]["template"]["spec"]["containers"][0];
  EXPECT_EQ(container["image"], "registry.example.com/shop:1.0");
  // containerPort arrives as the number 8080, while metadata.name stays the text "8080": the
  // typing follows the YAML of each value, not what the text looks like.
  EXPECT_EQ(container["ports"][0]["containerPort"], 8080);
  EXPECT_EQ(list["items"][1]["spec"]["ports"][0]["targetPort"], 8080);
  // A "---" line inside a config-map value is data, not a document break.
  EXPECT_EQ(list["items"][2]["data"]["app.yaml"], "a: 1\n---\nb: [2]\n");
}

// An empty text never enters the split loop, so items stays an empty array, printed as [] on one
// line.
TEST(WriteJSONListTest, NoDocumentsGiveAnEmptyList) {
  std::ostringstream out;
  ASSERT_TRUE(WriteJSONList("", out));
  EXPECT_EQ(out.str(),
            "{\n    \"apiVersion\": \"v1\",\n    \"items\": [],\n    \"kind\": \"List\"\n}\n");
}

}  // namespace
}  // namespace quarvel::output
