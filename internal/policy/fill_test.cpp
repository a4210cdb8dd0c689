/*
 * Checks that detection and filling cover the four known placeholders, leave an unknown one such
 * as {{.Other}} alone, and skip those whose value is empty. It also checks that Title counts
 * digits as part of a word.
 */
#include "internal/policy/fill.hpp"

#include <gtest/gtest.h>

namespace quarvel::policy {
namespace {

TEST(FillTest, EveryKnownPlaceholderAndOnlyThoseWithValues) {
  const std::string text =
      "name: {{.Name}}-security\nkind: {{.Name | title}}\nnamespace: {{.Namespace}}\n"
      "action: {{.Enforcement}}\nother: {{.Other}}\nrego: |\n  package {{.Name}}\n";
  PlaceholderUse use = PlaceholdersIn(text);
  EXPECT_TRUE(use.Namespace && use.Name && use.Enforcement);
  EXPECT_EQ(FillPlaceholders(text, {"shop", "my-app", "deny"}),
            "name: my-app-security\nkind: My-App\nnamespace: shop\naction: deny\n"
            "other: {{.Other}}\nrego: |\n  package my_app\n");
  // With only an enforcement given, every name and namespace placeholder stays, including the
  // title and package forms.
  EXPECT_EQ(FillPlaceholders(text, {"", "", "warn"}),
            "name: {{.Name}}-security\nkind: {{.Name | title}}\nnamespace: {{.Namespace}}\n"
            "action: warn\nother: {{.Other}}\nrego: |\n  package {{.Name}}\n");
  EXPECT_FALSE(PlaceholdersIn("kind: {{.Name | title}}").Namespace);
  EXPECT_TRUE(PlaceholdersIn("kind: {{.Name | title}}").Name);
  EXPECT_EQ(Title("web2app-x"), "Web2app-X");
}

}  // namespace
}  // namespace quarvel::policy
