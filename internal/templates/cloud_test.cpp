/*
 * Checks where ApplyCloudSettings puts each cloud overlay setting on a ProjectConfig, which key
 * paths it reports as kept, and when two overlays conflict. The apply helper parses overlay text
 * and passes its byte length as the size the decoder takes. owners records which overlay set each
 * path, so tests clear it between unrelated cases and keep it across overlays that must be
 * compared.
 */
#include "internal/templates/cloud.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/yaml/yaml.hpp"

namespace quarvel::templates {
namespace {

// Applies the overlay text to `config` as the overlay called `name`.
Result<std::vector<std::string>> apply(const std::string& text, types::ProjectConfig& config,
                                       CloudOwners& owners, const std::string& name = "cloud") {
  auto tree = yaml::Parse(text);
  if (!tree) return tree.error();
  return ApplyCloudSettings(**tree, text.size(), name, config, owners);
}

// A Service gives load balancer annotations somewhere to land and lets a Route become an Ingress.
types::ProjectConfig withService() {
  types::ProjectConfig c;
  c.Service.Enabled = true;
  return c;
}

// Includes the old class annotation, which should be dropped, and one annotation that should
// survive.
const char* const kAlb =
    "alb:\n"
    "  enabled: true\n"
    "  annotations:\n"
    "    kubernetes.io/ingress.class: alb\n"
    "    alb.ingress.kubernetes.io/scheme: internet-facing\n";

TEST(CloudSettingsTest, TheLoadBalancerIngressTakesTheRoutesPlaceOrNone) {
  // A Route: the Ingress at its host replaces it; the old class annotation,
  // which the API server refuses beside ingressClassName, is left out.
  types::ProjectConfig routed = withService();
  routed.Route.Enabled = true;
  routed.Route.Host = "shop.example.com";
  CloudOwners owners;
  // Route enabled with a host plus a Service: the Ingress takes the Route's host, the Route is
  // switched off, and only "alb" is kept.
  auto kept = apply(kAlb, routed, owners);
  ASSERT_TRUE(kept) << kept.error().what();
  EXPECT_EQ(*kept, std::vector<std::string>{"alb"});
  EXPECT_TRUE(routed.Ingress.Enabled);
  EXPECT_FALSE(routed.Route.Enabled);
  EXPECT_EQ(routed.Ingress.ClassName, kAlbIngressClass);
  ASSERT_EQ(routed.Ingress.Hosts.size(), 1u);
  EXPECT_EQ(routed.Ingress.Hosts[0].Host, "shop.example.com");
  EXPECT_EQ(routed.Ingress.Annotations,
            (reflect::StringMap{{"alb.ingress.kubernetes.io/scheme", "internet-facing"}}));

  // An Ingress of another class: the class and the annotations change, the
  // hosts stay.
  types::ProjectConfig ingress = withService();
  ingress.Ingress.Enabled = true;
  ingress.Ingress.ClassName = "nginx";
  ingress.Ingress.Annotations = {{"kubernetes.io/ingress.class", "nginx"}, {"keep", "me"}};
  ingress.Ingress.Hosts.emplace_back().Host = "a.example.com";
  owners.clear();
  // Changing nginx to alb is allowed, since with owners empty no earlier overlay decided
  // ingress.className.
  ASSERT_TRUE(apply(kAlb, ingress, owners));
  EXPECT_EQ(ingress.Ingress.ClassName, "alb");
  // The project's own class annotation is erased too, while unrelated keys such as keep stay.
  EXPECT_EQ(ingress.Ingress.Annotations,
            (reflect::StringMap{{"alb.ingress.kubernetes.io/scheme", "internet-facing"},
                                {"keep", "me"}}));
  EXPECT_EQ(ingress.Ingress.Hosts[0].Host, "a.example.com");

  // Neither: an internal application is not exposed, and alb is not kept.
  types::ProjectConfig internal = withService();
  const types::ProjectConfig before = internal;
  owners.clear();
  kept = apply(kAlb, internal, owners);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->empty());
  // No Ingress and no Route, so alb has nothing to land on: the config is unchanged and kept stays
  // empty.
  EXPECT_EQ(internal, before);
}

TEST(CloudSettingsTest, ServiceAnnotationsIdentityAndStorageClassLandWhereTheyApply) {
  // sku has no field in the record, so it is neither read nor kept; clientId is written unquoted
  // and still lands as the string 1234.
  const std::string azure =
      "azure:\n"
      "  loadBalancer:\n"
      "    sku: standard\n"
      "    annotations:\n"
      "      service.beta.kubernetes.io/azure-load-balancer-internal: \"false\"\n"
      "  storage:\n"
      "    storageClass: managed-premium\n"
      "  workloadIdentity:\n"
      "    enabled: true\n"
      "    clientId: 1234\n";
  types::ProjectConfig c = withService();
  c.StatefulSet.Enabled = true;
  // An existing class on the claim template is replaced, because no earlier overlay owns that
  // path.
  c.StatefulSet.VolumeClaimTemplate.emplace().StorageClass = "fast-ssd";
  c.Storage.Claims.emplace_back().Name = "cache";
  CloudOwners owners;
  auto kept = apply(azure, c, owners);
  ASSERT_TRUE(kept) << kept.error().what();
  // Kept follows the fixed step order: service annotations, then identity, then storage class.
  EXPECT_EQ(*kept,
            (std::vector<std::string>{"azure.loadBalancer.annotations", "azure.workloadIdentity",
                                      "azure.storage.storageClass"}));
  EXPECT_EQ(
      c.Service.Annotations,
      (reflect::StringMap{{"service.beta.kubernetes.io/azure-load-balancer-internal", "false"}}));
  EXPECT_TRUE(c.ServiceAccount.Create);
  EXPECT_EQ(c.ServiceAccount.Annotations,
            (reflect::StringMap{{"azure.workload.identity/client-id", "1234"}}));
  EXPECT_EQ(c.App.Labels, (reflect::StringMap{{"azure.workload.identity/use", "true"}}));
  EXPECT_EQ(c.StatefulSet.VolumeClaimTemplate->StorageClass, "managed-premium");
  EXPECT_EQ(c.Storage.Claims[0].StorageClass, "managed-premium");

  // Without a Service or claims, nothing lands and nothing is kept.
  types::ProjectConfig bare;
  owners.clear();
  // Neither setting has anything to land on here: there is no Service for the annotations and
  // there are no claims for the class.
  kept = apply(
      "aws:\n  loadBalancer:\n    annotations:\n      a: b\n"
      "  storage:\n    storageClass: gp3\n",
      bare, owners);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->empty());
  EXPECT_EQ(bare, types::ProjectConfig{});
}

TEST(CloudSettingsTest, TwoOverlaysThatDecideOneValueDifferentlyAreRefused) {
  types::ProjectConfig c;
  c.Storage.Claims.emplace_back().Name = "data";
  CloudOwners owners;
  // ebsCsi and aws.storage both write storage.claims.storageClass, so they compete for one value.
  ASSERT_TRUE(apply("ebsCsi:\n  storageClass:\n    name: gp3-csi\n", c, owners, "networking"));
  // The same value again is no conflict.
  ASSERT_TRUE(apply("aws:\n  storage:\n    storageClass: gp3-csi\n", c, owners, "same"));
  auto clash = apply("aws:\n  storage:\n    storageClass: gp3\n", c, owners, "aws-optimized");
  ASSERT_FALSE(clash);
  // The message names the first owner, networking, rather than the overlay that agreed with it.
  EXPECT_EQ(clash.error().what(),
            "overlays networking and aws-optimized both set storage.claims.storageClass; use one "
            "of them, or set the value in the project file after init");
}

}  // namespace
}  // namespace quarvel::templates
