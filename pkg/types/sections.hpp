// The sections beyond the Deployment: a StatefulSet with its claim template,
// a CronJob, an Ingress, the HorizontalPodAutoscaler, the
// PodDisruptionBudget, the ServiceAccount and the persistent volume claims.
// Each is absent from a file that does not set it and renders nothing while
// it is absent or disabled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/reflect/reflect.hpp"
#include "pkg/types/pod.hpp"

namespace quarvel::types {

// A persistent volume claim and where the container mounts it: a
// StatefulSet's claim template or one of storage.claims.
struct ClaimConfig {
  std::string Name;
  std::string Size;
  std::string StorageClass;
  std::vector<std::string> AccessModes;
  std::string MountPath;
  static const reflect::Type& Reflect();
  // The defaulted equality compares every member in order, so two claims differ if only their
  // AccessModes are listed in another order.
  bool operator==(const ClaimConfig&) const = default;
};

// What an empty claim field means.
inline constexpr const char* kDefaultClaimName = "data";
inline constexpr const char* kDefaultMountPath = "/data";
inline constexpr const char* kDefaultAccessMode = "ReadWriteOnce";

// Deriving from PodSettings means the defaulted operator== also compares the inherited PodSettings
// part, which therefore needs an equality operator of its own.
struct StatefulSetConfig : PodSettings {
  // False by default, so a StatefulSet section that is present but does not set enabled still
  // renders nothing.
  bool Enabled = false;
  std::int64_t Replicas = 0;
  std::string ServiceName;
  std::string Strategy;
  // Optional, so "no claim template" is distinct from a present template whose empty fields fall
  // back to the kDefault constants above.
  std::optional<ClaimConfig> VolumeClaimTemplate;
  static const reflect::Type& Reflect();
  bool operator==(const StatefulSetConfig&) const = default;
};

struct CronJobConfig : PodSettings {
  bool Enabled = false;
  std::string Schedule;
  std::string TimeZone;
  std::string ConcurrencyPolicy;
  bool Suspend = false;
  std::int64_t StartingDeadlineSeconds = 0;
  // Both history limits are optional, so an explicit 0 can be told apart from unset; the plain
  // integers such as StartingDeadlineSeconds cannot make that distinction.
  std::optional<std::int64_t> SuccessfulJobsHistoryLimit;
  std::optional<std::int64_t> FailedJobsHistoryLimit;
  std::string RestartPolicy;
  // Optional for the same reason: a backoff limit of 0 is a real value, not "unset".
  std::optional<std::int64_t> BackoffLimit;
  std::int64_t ActiveDeadlineSeconds = 0;
  static const reflect::Type& Reflect();
  bool operator==(const CronJobConfig&) const = default;
};

struct IngressPath {
  std::string Path;
  std::string PathType;
  static const reflect::Type& Reflect();
  bool operator==(const IngressPath&) const = default;
};

struct IngressHost {
  std::string Host;
  std::vector<IngressPath> Paths;
  static const reflect::Type& Reflect();
  bool operator==(const IngressHost&) const = default;
};

struct IngressTLS {
  std::vector<std::string> Hosts;
  std::string SecretName;
  static const reflect::Type& Reflect();
  bool operator==(const IngressTLS&) const = default;
};

struct IngressConfig {
  bool Enabled = false;
  std::string ClassName;
  reflect::StringMap Annotations;
  std::vector<IngressHost> Hosts;
  std::vector<IngressTLS> TLS;
  static const reflect::Type& Reflect();
  bool operator==(const IngressConfig&) const = default;
};

struct ScalingPolicy {
  std::string Type;
  std::int64_t Value = 0;
  std::int64_t PeriodSeconds = 0;
  static const reflect::Type& Reflect();
  bool operator==(const ScalingPolicy&) const = default;
};

struct ScalingRules {
  // Optional because a window of 0 seconds is meaningful and must not be read as absent.
  std::optional<std::int64_t> StabilizationWindowSeconds;
  std::string SelectPolicy;
  std::vector<ScalingPolicy> Policies;
  static const reflect::Type& Reflect();
  bool operator==(const ScalingRules&) const = default;
};

struct ScalingBehavior {
  std::optional<ScalingRules> ScaleUp;
  std::optional<ScalingRules> ScaleDown;
  static const reflect::Type& Reflect();
  bool operator==(const ScalingBehavior&) const = default;
};

struct AutoscalingConfig {
  bool Enabled = false;
  // All four numbers default to 0, which equals an unset key, so a value of 0 cannot be expressed
  // apart from absence.
  std::int64_t MinReplicas = 0;
  std::int64_t MaxReplicas = 0;
  std::int64_t TargetCPUUtilizationPercentage = 0;
  std::int64_t TargetMemoryUtilizationPercentage = 0;
  std::optional<ScalingBehavior> Behavior;
  static const reflect::Type& Reflect();
  bool operator==(const AutoscalingConfig&) const = default;
};

struct PodDisruptionBudgetConfig {
  bool Enabled = false;
  // Both bounds are strings, so a value such as a percentage fits as well as a plain count.
  std::string MinAvailable;
  std::string MaxUnavailable;
  static const reflect::Type& Reflect();
  bool operator==(const PodDisruptionBudgetConfig&) const = default;
};

struct ServiceAccountConfig {
  bool Create = false;
  std::string Name;
  reflect::StringMap Annotations;
  // An optional bool keeps three states: unset, true and false.
  std::optional<bool> AutomountServiceAccountToken;
  static const reflect::Type& Reflect();
  bool operator==(const ServiceAccountConfig&) const = default;
};

struct StorageConfig {
  // Every entry is a full ClaimConfig, including its own MountPath.
  std::vector<ClaimConfig> Claims;
  static const reflect::Type& Reflect();
  bool operator==(const StorageConfig&) const = default;
};

}  // namespace quarvel::types
