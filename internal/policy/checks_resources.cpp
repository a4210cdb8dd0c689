// The checks of what containers and claims ask of the cluster: requests and
// limits of CPU and memory, and the sizes of volume claims.
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "internal/policy/checks.hpp"
#include "internal/policy/nodes.hpp"

namespace quarvel::policy::checks {

namespace {

using nodes::Get;
using nodes::Text;

// A policy parameter as text ("2", "512Mi"); numbers as YAML typed them.
std::string parameterText(const PolicyConfig& policy, const std::string& key) {
  // Text is returned as it stands, integers in decimal and doubles in fmt's shortest form.
  // Anything else, such as a boolean, gives "", which ParseQuantity rejects, so no maximum
  // applies.
  auto it = policy.Parameters.find(key);
  if (it == policy.Parameters.end()) return "";
  const yaml::Value& value = it->second;
  if (value.Is<std::string>()) return value.As<std::string>();
  if (value.Is<std::int64_t>()) return std::to_string(value.As<std::int64_t>());
  if (value.Is<double>()) return fmt::format("{}", value.As<double>());
  return "";
}

// Requests and limits of one resource of every container: set, the request
// within the limit, and the limit within the policy's maximum (`maxKey`).
void requestsAndLimits(const Object& object, const PolicyConfig& policy, std::string_view resource,
                       const std::string& maxKey, std::vector<Finding>& found) {
  nodes::PodSpec pod = nodes::PodSpecOf(object);
  if (pod.spec == nullptr) return;
  const std::string maxText = parameterText(policy, maxKey);
  // A missing or unreadable maximum is nullopt, and then the ceiling check is skipped.
  const std::optional<double> max = ParseQuantity(maxText);
  nodes::ForEachContainer(pod, [&](const yaml::Node& container, const std::string& path) {
    const yaml::Node* resources = Get(&container, "resources");
    const std::string request = Text(nodes::At(resources, fmt::format("requests.{}", resource)));
    const std::string limit = Text(nodes::At(resources, fmt::format("limits.{}", resource)));
    const std::string requestPath = fmt::format("{}.resources.requests.{}", path, resource);
    const std::string limitPath = fmt::format("{}.resources.limits.{}", path, resource);
    // Missing and unreadable values are reported separately. A missing request does not stop the
    // limit from being checked against the maximum.
    if (request.empty()) found.push_back({requestPath, fmt::format("no {} request", resource)});
    if (limit.empty()) found.push_back({limitPath, fmt::format("no {} limit", resource)});
    std::optional<double> requested = ParseQuantity(request);
    std::optional<double> limited = ParseQuantity(limit);
    if (!request.empty() && !requested) {
      found.push_back({requestPath, fmt::format("{} is not a quantity", request)});
    }
    if (!limit.empty() && !limited) {
      found.push_back({limitPath, fmt::format("{} is not a quantity", limit)});
    }
    // Compared in base units: a request of "2" against a limit of "1500m" is 2 > 1.5, so it is
    // reported.
    if (requested && limited && *requested > *limited) {
      found.push_back(
          {requestPath, fmt::format("request {} is above the limit {}", request, limit)});
    }
    // For example, a maxMemory of "1Gi" (1073741824) against a limit of "2Gi" is reported.
    if (limited && max && *limited > *max) {
      found.push_back(
          {limitPath, fmt::format("limit {} is above the policy's {} {}", limit, maxKey, maxText)});
    }
  });
}

// The size a claim spec requests, checked against the policy's maxStorage.
void claimSize(const yaml::Node* claimSpec, const std::string& path, const PolicyConfig& policy,
               std::vector<Finding>& found) {
  const std::string maxText = parameterText(policy, "maxStorage");
  const std::string size = Text(nodes::At(claimSpec, "resources.requests.storage"));
  const std::string sizePath = path + ".resources.requests.storage";
  // A missing or unreadable size stops the check, so the maximum is compared only against a size
  // that parsed.
  if (size.empty()) {
    found.push_back({sizePath, "no storage size requested"});
    return;
  }
  std::optional<double> requested = ParseQuantity(size);
  if (!requested) {
    found.push_back({sizePath, fmt::format("{} is not a quantity", size)});
    return;
  }
  std::optional<double> max = ParseQuantity(maxText);
  if (max && *requested > *max) {
    found.push_back(
        {sizePath, fmt::format("size {} is above the policy's maxStorage {}", size, maxText)});
  }
}

}  // namespace

// Removes the first matching suffix and scales the number by it. The match is case-sensitive, so
// "250m" is 0.25 while "5M" is 5e6, and "512Mi" is 512 × 1048576 = 536870912.
std::optional<double> ParseQuantity(std::string_view text) {
  static const std::array<std::pair<std::string_view, double>, 13> kSuffixes = {{
      {"Ki", 1024.0},
      {"Mi", 1024.0 * 1024},
      {"Gi", 1024.0 * 1024 * 1024},
      {"Ti", 1024.0 * 1024 * 1024 * 1024},
      {"Pi", 1024.0 * 1024 * 1024 * 1024 * 1024},
      {"Ei", 1024.0 * 1024 * 1024 * 1024 * 1024 * 1024},
      {"m", 1e-3},
      {"k", 1e3},
      {"M", 1e6},
      {"G", 1e9},
      {"T", 1e12},
      {"P", 1e15},
      {"E", 1e18},
  }};
  if (text.empty()) return std::nullopt;
  double scale = 1;
  for (const auto& [suffix, factor] : kSuffixes) {
    // The text must be longer than the suffix, so a bare "Mi" keeps its letters and then fails as
    // a number.
    if (text.size() > suffix.size() && text.ends_with(suffix)) {
      text.remove_suffix(suffix.size());
      scale = factor;
      break;
    }
  }
  double number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars accepts decimals and exponents such as "1.5Gi" or "1e3". Negative numbers, and
  // "inf" or "nan" (which isfinite rejects), give nullopt.
  if (error != std::errc() || end != text.data() + text.size() || number < 0 ||
      !std::isfinite(number)) {
    return std::nullopt;
  }
  return number * scale;
}

// Checks both CPU and memory. CPULimits and MemoryLimits below each run the same check for one
// resource only.
void ResourceQuotas(const Object& object, const std::vector<Object>& /*all*/,
                    const PolicyConfig& policy, const CheckContext& /*context*/,
                    std::vector<Finding>& found) {
  requestsAndLimits(object, policy, "cpu", "maxCPU", found);
  requestsAndLimits(object, policy, "memory", "maxMemory", found);
}

void CPULimits(const Object& object, const std::vector<Object>& /*all*/, const PolicyConfig& policy,
               const CheckContext& /*context*/, std::vector<Finding>& found) {
  requestsAndLimits(object, policy, "cpu", "maxCPU", found);
}

void MemoryLimits(const Object& object, const std::vector<Object>& /*all*/,
                  const PolicyConfig& policy, const CheckContext& /*context*/,
                  std::vector<Finding>& found) {
  requestsAndLimits(object, policy, "memory", "maxMemory", found);
}

void StorageQuotas(const Object& object, const std::vector<Object>& /*all*/,
                   const PolicyConfig& policy, const CheckContext& /*context*/,
                   std::vector<Finding>& found) {
  const yaml::Node* root = object.Root.get();
  // A claim is checked through its own spec. Any other kind is checked through each of its
  // volumeClaimTemplates, and an object with none reports nothing.
  if (object.Kind == "PersistentVolumeClaim") {
    claimSize(Get(root, "spec"), "spec", policy, found);
    return;
  }
  const yaml::Node* templates = nodes::At(root, "spec.volumeClaimTemplates");
  if (templates == nullptr || templates->kind != yaml::NodeKind::Sequence) return;
  for (std::size_t i = 0; i < templates->items.size(); ++i) {
    claimSize(Get(&templates->items[i]->Resolved(), "spec"),
              fmt::format("spec.volumeClaimTemplates[{}].spec", i), policy, found);
  }
}

}  // namespace quarvel::policy::checks
