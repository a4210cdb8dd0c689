/*
 * Checks MergeOverlay against a table of cases. Each case parses its base and merges its named
 * overlays in order through one owners map. It then either compares the result with an expected
 * tree or expects a refusal whose message contains a given text. Trees are compared by rendering
 * both as one-line strings.
 */
#include "internal/templates/overlay.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/yaml/yaml.hpp"

namespace quarvel::templates {
namespace {

// A value as one line of text, so that two trees compare as texts.
std::string flat(const yaml::Value& v) {
  // Strings are quoted so that the string 8080 and the integer 8080 render differently; any other
  // kind of value renders as null.
  if (v.Is<std::string>()) return "'" + v.As<std::string>() + "'";
  if (v.Is<std::int64_t>()) return std::to_string(v.As<std::int64_t>());
  if (v.Is<bool>()) return v.As<bool>() ? "true" : "false";
  if (v.Is<yaml::List>()) {
    std::string out = "[";
    for (const yaml::Value& item : v.As<yaml::List>()) out += flat(item) + ",";
    return out + "]";
  }
  if (v.Is<yaml::Map>()) {
    std::string out = "{";
    for (const auto& [key, item] : v.As<yaml::Map>()) out += key + ":" + flat(item) + ",";
    return out + "}";
  }
  return "null";
}

std::string flatText(const std::string& text) {
  // On a decode failure the case's text is reported, and the empty result then fails the
  // comparison as well.
  auto value = yaml::DecodeGeneric(text);
  EXPECT_TRUE(value) << text;
  return value ? flat(*value) : "";
}

struct MergeCase {
  const char* what;
  std::string base;
  std::vector<std::pair<std::string, std::string>> overlays;  // name, text
  std::string merged;                                         // "" when the merge is refused
  std::string error;                                          // part of the refusal
};

TEST(MergeOverlay, MergesMapsReplacesListsAndScalarsAndReportsConflicts) {
  // In the agreeing case, b's labels.cloud equals what a set, so b takes ownership of it without a
  // conflict. In the inside case, b turns security.policy into a scalar while a owns
  // security.policy.deny below it.
  const std::vector<MergeCase> cases = {
      {"maps merge key by key",
       "app: {name: shop, labels: {tier: web}}\n",
       {{"zero-trust", "app: {labels: {security: strict}}\nsecurity: {on: true}\n"}},
       "app: {name: shop, labels: {tier: web, security: strict}}\nsecurity: {on: true}\n",
       ""},
      {"lists and scalars of the overlay replace",
       "container: {port: 8080, args: [a, b]}\n",
       {{"o", "container: {port: 9090, args: [c]}\n"}},
       "container: {port: 9090, args: [c]}\n",
       ""},
      {"a map over a scalar replaces it",
       "network: isolated\n",
       {{"o", "network: {policy: true}\n"}},
       "network: {policy: true}\n",
       ""},
      {"two overlays that agree are no conflict",
       "app: {name: shop}\n",
       {{"a", "app: {labels: {cloud: x}}\n"}, {"b", "app: {labels: {cloud: x, more: y}}\n"}},
       "app: {name: shop, labels: {cloud: x, more: y}}\n",
       ""},
      {"two overlays in conflict on a value",
       "app: {name: shop}\n",
       {{"aws-optimized", "app: {labels: {cloud: aws}}\n"},
        {"azure-optimized", "app: {labels: {cloud: azure}}\n"}},
       "",
       "overlays aws-optimized and azure-optimized both set app.labels.cloud"},
      {"a later overlay replacing what an earlier one set inside",
       "{}\n",
       {{"a", "security: {policy: {deny: true}}\n"}, {"b", "security: {policy: none}\n"}},
       "",
       "overlays a and b both set security.policy.deny"},
      {"the application template's values are the overlay's to replace",
       "app: {labels: {cloud: none}}\n",
       {{"a", "app: {labels: {cloud: aws}}\n"}},
       "app: {labels: {cloud: aws}}\n",
       ""},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto base = yaml::Parse(c.base);
    ASSERT_TRUE(base && *base);
    // Owners start empty for each case, so ownership from one case never carries into the next.
    OverlayOwners owners;
    Status status = Ok();
    for (const auto& [name, text] : c.overlays) {
      auto tree = yaml::Parse(text);
      ASSERT_TRUE(tree && *tree);
      // Every overlay merges into the same base in place, and the first refusal stops the case
      // with status failed.
      status = MergeOverlay(**base, **tree, name, owners);
      if (!status) break;
    }
    if (c.error.empty()) {
      ASSERT_TRUE(status) << status.error().what();
      auto merged = yaml::ToValue(**base, 1000);
      ASSERT_TRUE(merged);
      EXPECT_EQ(flat(*merged), flatText(c.merged));
    } else {
      ASSERT_FALSE(status);
      // Only a substring is matched, so the case text need not repeat the advice that follows the
      // path.
      EXPECT_NE(status.error().what().find(c.error), std::string::npos) << status.error().what();
    }
  }
}

}  // namespace
}  // namespace quarvel::templates
