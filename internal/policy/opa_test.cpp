/*
 * Tests the policy model: the contents of the built-in standard sets, matching names in any case,
 * the independence of records from separate calls, the order of ValidatePolicy's checks, and the
 * exact bundle text. Expected bundles are assembled from kHeader and block, which restate the
 * format GeneratePolicyBundle writes, so any change to that format must be repeated here.
 */
#include "internal/policy/opa.hpp"

#include <gtest/gtest.h>

namespace quarvel::policy {
namespace {

// Must equal the bundle header byte for byte, or every exact-bundle test fails.
constexpr std::string_view kHeader =
    "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: policy-bundle\n"
    "  namespace: {{.Namespace}}\ndata:";

// Fixes enforcement to "deny" and keeps the two blanks after the type; `targets` is passed already
// in brackets.
std::string block(const std::string& name, const std::string& type, const std::string& targets) {
  return "\n  " + name + ".yaml: |\n    # Policy: " + name + "\n    # Type: " + type +
         "  \n    # Enforcement: deny\n    apiVersion: policy/v1\n    kind: PolicyRule\n"
         "    metadata:\n      name: " +
         name + "\n    spec:\n      enforcement: deny\n      targets: " + targets;
}

TEST(CompliancePolicyTest, BuiltInSetsHoldTheirPoliciesInOrder) {
  auto sox = GenerateCompliancePolicy("SOX");
  ASSERT_TRUE(sox) << sox.error().what();
  ASSERT_EQ(sox->size(), 2u);
  const PolicyConfig& audit = (*sox)[0];
  EXPECT_EQ(audit.Name, "sox-audit-logging");
  EXPECT_EQ(audit.Type, "compliance");
  EXPECT_EQ(audit.Enforcement, "deny");
  EXPECT_EQ(audit.Targets, std::vector<std::string>{"apps/v1/Deployment"});
  // Expects exactly two parameters, so adding a parameter to this set breaks the test.
  ASSERT_EQ(audit.Parameters.size(), 2u);
  EXPECT_TRUE(audit.Parameters.at("requireAuditAnnotations").As<bool>());
  EXPECT_EQ(audit.Parameters.at("retentionPeriod").As<std::string>(), "7y");
  EXPECT_EQ((*sox)[1].Name, "sox-change-control");
  EXPECT_TRUE((*sox)[1].Parameters.at("requireDocumentation").As<bool>());

  auto pci = GenerateCompliancePolicy("PCI");
  ASSERT_TRUE(pci);
  ASSERT_EQ(pci->size(), 1u);
  EXPECT_EQ((*pci)[0].Name, "pci-encryption");
  EXPECT_EQ((*pci)[0].Type, "security");
  EXPECT_EQ((*pci)[0].Parameters.at("encryptionLevel").As<std::string>(), "AES256");
}

TEST(CompliancePolicyTest, NamesMatchInAnyCaseAndUnknownOnesListTheKnown) {
  // Lower, mixed and upper case all resolve to a set.
  for (std::string name : {"sox", "Sox", "pci", "GDPR", "gdpr"}) {
    auto got = GenerateCompliancePolicy(name);
    ASSERT_TRUE(got) << name << ": " << got.error().what();
    EXPECT_FALSE(got->empty()) << name;
  }
  // The empty name is unknown as well, and yields "unsupported compliance standard:  (known: ...)"
  // with two spaces.
  for (std::string name : {"hipaa", "SOX2", ""}) {
    auto got = GenerateCompliancePolicy(name);
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().what(),
              "unsupported compliance standard: " + name + " (known: SOX, PCI, GDPR)");
  }
}

// Changing the first result's name and parameters must leave the second untouched.
TEST(CompliancePolicyTest, EachCallBuildsNewRecords) {
  auto first = GenerateCompliancePolicy("SOX");
  auto second = GenerateCompliancePolicy("SOX");
  ASSERT_TRUE(first && second);
  (*first)[0].Name = "changed";
  (*first)[0].Parameters.clear();
  EXPECT_EQ((*second)[0].Name, "sox-audit-logging");
  EXPECT_EQ((*second)[0].Parameters.size(), 2u);
}

TEST(ValidatePolicyTest, ChecksNameTypeAndEnforcementInOrder) {
  struct Case {
    PolicyConfig policy;
    std::string want;  // empty: valid
  };
  // The first case has all three fields wrong, which shows that the name is reported first.
  const Case cases[] = {
      {{"", "", "bogus", {}, {}}, "policy name is required"},
      {{"p", "", "bogus", {}, {}}, "policy type is required"},
      {{"p", "security", "Deny", {}, {}}, "invalid enforcement action: Deny"},
      {{"p", "security", "block", {}, {}}, "invalid enforcement action: block"},
      {{"p", "security", "", {}, {}}, "invalid enforcement action: "},
      {{"p", "security", "warn", {}, {}}, ""},
      {{"p", "x", "deny", {}, {}}, ""},
  };
  for (const Case& c : cases) {
    Status st = ValidatePolicy(c.policy);
    if (c.want.empty()) {
      EXPECT_TRUE(st) << st.error().what();
    } else {
      ASSERT_FALSE(st) << c.want;
      EXPECT_EQ(st.error().what(), c.want);
    }
  }
}

TEST(PolicyBundleTest, SoxBundleIsExact) {
  auto sox = GenerateCompliancePolicy("SOX");
  ASSERT_TRUE(sox);
  auto bundle = GeneratePolicyBundle(*sox);
  ASSERT_TRUE(bundle) << bundle.error().what();
  EXPECT_EQ(*bundle, std::string(kHeader) +
                         block("sox-audit-logging", "compliance", "[apps/v1/Deployment]") +
                         block("sox-change-control", "compliance", "[apps/v1/Deployment]"));
}

TEST(PolicyBundleTest, PciBundleAndTargetListForms) {
  auto pci = GenerateCompliancePolicy("PCI");
  ASSERT_TRUE(pci);
  auto bundle = GeneratePolicyBundle(*pci);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(*bundle, std::string(kHeader) + block("pci-encryption", "security", "[v1/Secret]"));

  // Two targets keep their given order joined by one space; none gives "[]".
  PolicyConfig two{"two", "t", "deny", {"v1/Secret", "apps/v1/Deployment"}, {}};
  PolicyConfig none{"none", "t", "deny", {}, {}};
  auto listed = GeneratePolicyBundle({two, none});
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, std::string(kHeader) + block("two", "t", "[v1/Secret apps/v1/Deployment]") +
                         block("none", "t", "[]"));
}

TEST(PolicyBundleTest, EmptyListGivesTheHeaderAlone) {
  auto bundle = GeneratePolicyBundle({});
  ASSERT_TRUE(bundle);
  EXPECT_EQ(*bundle, kHeader);
}

// `loose` is invalid too, but `nameless` comes first, and its empty name yields "invalid policy :
// ..." with a space before the colon.
TEST(PolicyBundleTest, InvalidPolicyFailsTheWholeBundleKeepingTheCause) {
  PolicyConfig good{"good", "security", "deny", {"v1/Secret"}, {}};
  PolicyConfig nameless{"", "security", "deny", {}, {}};
  PolicyConfig loose{"loose", "security", "audit", {}, {}};

  auto first = GeneratePolicyBundle({good, nameless, loose});
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().what(), "invalid policy : policy name is required");
  // The wrapped error still carries ValidatePolicy's error as its cause.
  ASSERT_NE(first.error().cause(), nullptr);
  EXPECT_EQ(first.error().cause()->what(), "policy name is required");

  auto second = GeneratePolicyBundle({good, loose});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().what(), "invalid policy loose: invalid enforcement action: audit");
}

}  // namespace
}  // namespace quarvel::policy
