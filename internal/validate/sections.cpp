// The rules of the sections beyond the Deployment that need more than one
// field: what a CronJob, a claim, an autoscaler and a disruption budget need
// to be accepted, mounts that name a volume of their pod, and the sections
// that lead to a disabled one.
#include <fmt/format.h>

#include <set>
#include <string>

#include "internal/generator/blocks.hpp"
#include "internal/generator/podblocks.hpp"
#include "internal/validate/formats.hpp"
#include "internal/validate/impl.hpp"

namespace quarvel::validate::detail {

namespace {

class SectionRules {
 public:
  SectionRules(const types::ProjectConfig& config, const Origins& origins, Report& report)
      : c_(config), origins_(origins), report_(report) {}

  void Run() {
    cronJob();
    claims();
    autoscaling();
    disruptionBudget();
    serviceAccount();
    mounts();
    headlessName();
    if (c_.Ingress.Enabled && !c_.Service.Enabled) {
      warning("ingress.enabled",
              "the ingress leads to the service, which is disabled: requests would find no "
              "backend");
    }
  }

 private:
  void error(const std::string& field, std::string message) {
    report_.Error(origins_.Value(field), field, std::move(message));
  }
  void warning(const std::string& field, std::string message) {
    report_.Warning(origins_.Value(field), field, std::move(message));
  }

  void cronJob() {
    if (c_.CronJob.Enabled && c_.CronJob.Schedule.empty()) {
      error("cronjob.schedule",
            "empty; a CronJob needs a schedule in cron syntax (such as "
            "\"0 2 * * *\")");
    }
  }

  void claim(const types::ClaimConfig& claim, const std::string& at) {
    if (claim.Size.empty()) {
      error(at + ".size", "empty; a claim needs the storage it requests (such as 10Gi)");
    } else if (auto size = QuantityValue(claim.Size); size && *size <= 0) {
      error(at + ".size", fmt::format("{} requests no storage", Shown(claim.Size)));
    }
  }

  void claims() {
    if (c_.StatefulSet.Enabled && c_.StatefulSet.VolumeClaimTemplate) {
      claim(*c_.StatefulSet.VolumeClaimTemplate, "statefulset.volumeClaimTemplate");
    }
    std::set<std::string> names;
    for (std::size_t i = 0; i < c_.Storage.Claims.size(); ++i) {
      const std::string at = fmt::format("storage.claims[{}]", i);
      claim(c_.Storage.Claims[i], at);
      if (!names.insert(generator::ClaimName(c_.Storage.Claims[i])).second) {
        error(at + ".name",
              fmt::format("{} is the name of an earlier claim; each claim needs its own",
                          Shown(generator::ClaimName(c_.Storage.Claims[i]))));
      }
    }
  }

  void autoscaling() {
    const types::AutoscalingConfig& a = c_.Autoscaling;
    if (!a.Enabled) return;
    if (a.MaxReplicas < 1) {
      error("autoscaling.maxReplicas",
            fmt::format("{} leaves the autoscaler no pod to run (Kubernetes requires 1 or more)",
                        a.MaxReplicas));
    } else if (a.MinReplicas > a.MaxReplicas) {
      error("autoscaling.minReplicas",
            fmt::format("{} is more than maxReplicas {}", a.MinReplicas, a.MaxReplicas));
    }
    if (!c_.Deployment.Enabled && !c_.StatefulSet.Enabled) {
      warning("autoscaling.enabled",
              "no Deployment or StatefulSet is enabled: there is nothing to scale, and no "
              "autoscaler is rendered");
    }
    const types::ResourceList& requests = c_.Container.Resources.Requests;
    if (a.TargetCPUUtilizationPercentage != 0 && requests.CPU.empty()) {
      warning("autoscaling.targetCPUUtilizationPercentage",
              "the container requests no CPU, which the utilization is measured against");
    }
    if (a.TargetMemoryUtilizationPercentage != 0 && requests.Memory.empty()) {
      warning("autoscaling.targetMemoryUtilizationPercentage",
              "the container requests no memory, which the utilization is measured against");
    }
  }

  void percent(const std::string& value, const std::string& field) {
    if (value.empty() || value.back() != '%') return;
    if (std::stol(value.substr(0, value.size() - 1)) > 100) {
      error(field, fmt::format("{} is more than 100%", Shown(value)));
    }
  }

  void disruptionBudget() {
    const types::PodDisruptionBudgetConfig& p = c_.PodDisruptionBudget;
    if (!p.Enabled) return;
    if (!p.MinAvailable.empty() && !p.MaxUnavailable.empty()) {
      error("podDisruptionBudget.maxUnavailable",
            "set together with minAvailable; Kubernetes takes one of the two");
    }
    if (p.MinAvailable.empty() && p.MaxUnavailable.empty()) {
      warning("podDisruptionBudget.enabled",
              "neither minAvailable nor maxUnavailable is set: the budget protects no pod");
    }
    // Texts that are not counts or percentages are the format's findings.
    if (IsIntOrPercent(p.MinAvailable)) percent(p.MinAvailable, "podDisruptionBudget.minAvailable");
    if (IsIntOrPercent(p.MaxUnavailable)) {
      percent(p.MaxUnavailable, "podDisruptionBudget.maxUnavailable");
    }
  }

  void serviceAccount() {
    const types::ServiceAccountConfig& sa = c_.ServiceAccount;
    if (!sa.Create && !sa.Annotations.empty()) {
      warning("serviceAccount.annotations",
              "no ServiceAccount is rendered without create: true, so these annotations reach "
              "no object");
    }
  }

  // Every container mount names a volume of each enabled workload's pod.
  void mounts() {
    struct Workload {
      bool enabled;
      const types::PodSettings* pod;
      const char* key;
      bool claimTemplate;
    };
    const Workload workloads[] = {
        {c_.Deployment.Enabled, &c_.Deployment, "deployment", false},
        {c_.StatefulSet.Enabled, &c_.StatefulSet, "statefulset", true},
        {c_.CronJob.Enabled, &c_.CronJob, "cronjob", false},
        {c_.DaemonSet.Enabled, &c_.DaemonSet, "daemonset", false},
    };
    for (const Workload& w : workloads) {
      if (!w.enabled) continue;
      std::set<std::string> volumes;
      for (const types::SecretRef& s : c_.Secrets) {
        if (!s.Mount.empty()) volumes.insert(generator::SecretVolumeName(s.Name));
      }
      for (const types::Volume& v : w.pod->Volumes) volumes.insert(v.Name);
      for (const types::ClaimConfig& claim : c_.Storage.Claims) {
        volumes.insert(generator::ClaimName(claim));
      }
      if (w.claimTemplate && c_.StatefulSet.VolumeClaimTemplate) {
        volumes.insert(generator::ClaimName(*c_.StatefulSet.VolumeClaimTemplate));
      }
      const auto& mounts = c_.Container.VolumeMounts;
      for (std::size_t i = 0; i < mounts.size(); ++i) {
        if (mounts[i].Name.empty() || volumes.count(mounts[i].Name) != 0) continue;
        error(fmt::format("container.volumeMounts[{}].name", i),
              fmt::format("{} is no volume of the {}'s pod (add it to {}.volumes)",
                          Shown(mounts[i].Name), w.key, w.key));
      }
    }
  }

  void headlessName() {
    const std::string& name = c_.App.Name;
    if (c_.StatefulSet.Enabled && c_.StatefulSet.ServiceName.empty() && !c_.Service.Enabled &&
        IsDNS1123Label(name) && !IsDNS1035Label(name)) {
      error("app.name", fmt::format("{} is not a valid DNS-1035 label, which the headless "
                                    "Service's name must be (a DNS-1123 label that starts with "
                                    "a letter)",
                                    Shown(name)));
    }
  }

  const types::ProjectConfig& c_;
  const Origins& origins_;
  Report& report_;
};

}  // namespace

void CheckSectionRules(const types::ProjectConfig& config, const Origins& origins, Report& report) {
  SectionRules(config, origins, report).Run();
}

}  // namespace quarvel::validate::detail
