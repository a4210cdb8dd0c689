/*
 * Lists the keys quarvel does not render and matches YAML paths against them. FindNotRendered
 * first strips list positions from the path. It then walks kKeys in order and accepts an entry
 * whose path equals the key or lies below it; the first match wins. Exact entries such as
 * "security.keyVault" must therefore precede broad ones such as "security". OwnKeyOf separately
 * maps two template spellings to the project file's own keys.
 */
#include "pkg/types/notrendered.hpp"

#include <array>
#include <string>

namespace quarvel::types {

namespace {

constexpr std::string_view kInfra = kClusterInfrastructure;

// The first entry that covers a key gives its reason.
constexpr std::array<NotRenderedKey, 44> kKeys = {{
    {"aws", kInfra},
    {"azure", kInfra},
    {"gkeNetworking", kInfra},
    {"loadBalancer", kInfra},
    {"backendConfig", kInfra},
    {"managedCertificate", kInfra},
    {"cloudArmor", kInfra},
    {"persistentDisk", kInfra},
    {"workloadIdentity", kInfra},
    {"awsLoadBalancerController", kInfra},
    {"alb", kInfra},
    {"nlb", kInfra},
    {"vpc", kInfra},
    {"ebsCsi", kInfra},
    {"clusterAutoscaler", kInfra},
    {"azureAppGateway", kInfra},
    {"appGateway", kInfra},
    {"network", kInfra},
    {"vnet", kInfra},
    {"cost", kInfra},
    {"costOptimization", kInfra},
    {"backup", kInfra},
    {"encryption", kInfra},
    {"security.keyVault", kInfra},
    {"storage.storageClass", kInfra},
    {"autoscaling.vpa", kInfra},
    {"monitoring.audit", kInfra},
    {"monitoring.cloudWatch", kInfra},
    {"monitoring.prometheus", kInfra},
    {"monitoring.xray", kInfra},
    {"monitoring.cloudLogging", kInfra},
    {"monitoring.cloudMonitoring", kInfra},
    {"monitoring.cloudTrace", kInfra},
    {"monitoring.azureMonitor", kInfra},
    {"monitoring.applicationInsights", kInfra},
    {"monitoring.containerInsights", kInfra},
    {"monitoring.fluentBit", kInfra},
    {"monitoring.securityEvents", kInfra},
    {"monitoring.accessLogs", kInfra},
    {"monitoring.anomalyDetection", kInfra},
    {"networking", kNotSupportedYet},
    {"container.sidecars", kNotSupportedYet},
    {"monitoring.serviceMonitor.port", kNotSupportedYet},
    // Security settings of the platform (a key vault, encryption keys)
    // after the keys above, which name parts of it more exactly.
    {"security", kInfra},
}};

// `path` without its list positions: "a[0].b" reads "a.b".
std::string withoutPositions(std::string_view path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '[') {
      std::size_t close = path.find(']', i);
      // A '[' without a closing ']' drops the rest of the path: "a.b[0" reads "a.b".
      if (close == std::string_view::npos) break;
      // Jumps to the ']', and the loop's ++i steps past it. "a[0].b" thus reads "a" and then ".b".
      i = close;
      continue;
    }
    out += path[i];
  }
  return out;
}

}  // namespace

const NotRenderedKey* FindNotRendered(std::string_view path) {
  const std::string plain = withoutPositions(path);
  for (const NotRenderedKey& key : kKeys) {
    // The character after the prefix must be '.'. "aws.rds" is covered by "aws" but "awsx" is not,
    // and "security.keyVault.id" meets "security.keyVault" before "security".
    if (plain == key.path ||
        (plain.size() > key.path.size() && plain.compare(0, key.path.size(), key.path) == 0 &&
         plain[key.path.size()] == '.')) {
      // Points into the static table, so the entry outlives the call.
      return &key;
    }
  }
  return nullptr;
}

// Only these two exact paths map; "security.networkPolicy.enabled" returns "". FindNotRendered
// still reports both paths under the "security" entry, so the two answers are independent.
std::string_view OwnKeyOf(std::string_view path) {
  if (path == "security.networkPolicy") return "networkPolicy";
  if (path == "security.serviceAccount") return "serviceAccount";
  return {};
}

}  // namespace quarvel::types
