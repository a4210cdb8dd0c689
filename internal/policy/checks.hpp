// The functions of the built-in checks, one per check; the table that names
// them is in check.cpp. Internal to the package.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "internal/policy/check.hpp"

namespace quarvel::policy::checks {

// Each has the arguments of CheckFunction.
void PodSecurityStandards(const Object& object, const std::vector<Object>& all,
                          const PolicyConfig& policy, const CheckContext& context,
                          std::vector<Finding>& found);
void NetworkPolicies(const Object& object, const std::vector<Object>& all,
                     const PolicyConfig& policy, const CheckContext& context,
                     std::vector<Finding>& found);
void ResourceQuotas(const Object& object, const std::vector<Object>& all,
                    const PolicyConfig& policy, const CheckContext& context,
                    std::vector<Finding>& found);
void CPULimits(const Object& object, const std::vector<Object>& all, const PolicyConfig& policy,
               const CheckContext& context, std::vector<Finding>& found);
void MemoryLimits(const Object& object, const std::vector<Object>& all, const PolicyConfig& policy,
                  const CheckContext& context, std::vector<Finding>& found);
void StorageQuotas(const Object& object, const std::vector<Object>& all, const PolicyConfig& policy,
                   const CheckContext& context, std::vector<Finding>& found);
void AuditLogging(const Object& object, const std::vector<Object>& all, const PolicyConfig& policy,
                  const CheckContext& context, std::vector<Finding>& found);
void ChangeControl(const Object& object, const std::vector<Object>& all, const PolicyConfig& policy,
                   const CheckContext& context, std::vector<Finding>& found);
void PlainCredentials(const Object& object, const std::vector<Object>& all,
                      const PolicyConfig& policy, const CheckContext& context,
                      std::vector<Finding>& found);
void TLSExposure(const Object& object, const std::vector<Object>& all, const PolicyConfig& policy,
                 const CheckContext& context, std::vector<Finding>& found);
void DataClassification(const Object& object, const std::vector<Object>& all,
                        const PolicyConfig& policy, const CheckContext& context,
                        std::vector<Finding>& found);

// A Kubernetes quantity ("500m", "1.5", "128Mi", "2G") as a number of base
// units; nothing for a text that is not one.
std::optional<double> ParseQuantity(std::string_view text);

// A retention period ("90d", "6w", "7y", "36h") in hours; nothing for a text
// that is not one.
std::optional<double> ParseRetentionHours(std::string_view period);

}  // namespace quarvel::policy::checks
