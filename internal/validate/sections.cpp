// The rules of the sections beyond the Deployment that need more than one
// field: what a CronJob, a claim, an autoscaler and a disruption budget need
// to be accepted, mounts that name a volume of their pod, and the sections
// that lead to a disabled one.
#include <fmt/format.h>

#include <fmt/ranges.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/generator/blocks.hpp"
#include "internal/generator/podblocks.hpp"
#include "internal/validate/formats.hpp"
#include "internal/validate/impl.hpp"

namespace quarvel::validate::detail {

namespace {

// Holds references to one configuration, its origins and the report for a single Run; each check
// reads the configuration and reports through error or warning, which place the finding where
// Origins says the field came from.
class SectionRules {
 public:
  SectionRules(const types::ProjectConfig& config, const Origins& origins, Report& report)
      : c_(config), origins_(origins), report_(report) {}

  // The checks are independent of one another; their order only decides the order of findings that
  // share a rank and position, since Report::Take sorts stably.
  void Run() {
    cronJob();
    claims();
    autoscaling();
    disruptionBudget();
    serviceAccount();
    mounts();
    headlessName();
    podSecurity();
    networkPolicy();
    // Checked in Run itself because it spans the Ingress and Service sections.
    if (c_.Ingress.Enabled && !c_.Service.Enabled) {
      warning("ingress.enabled",
              "the ingress leads to the service, which is disabled: requests would find no "
              "backend");
    }
  }

 private:
  void error(const std::string& field, std::string message) {
    // Findings land on the field's value, or on its nearest written ancestor's key when the field
    // is absent from the file.
    report_.Error(origins_.Value(field), field, std::move(message));
  }
  void warning(const std::string& field, std::string message) {
    report_.Warning(origins_.Value(field), field, std::move(message));
  }

  void cronJob() {
    // Only an enabled CronJob needs a schedule; the text of a non-empty schedule is not checked
    // here.
    if (c_.CronJob.Enabled && c_.CronJob.Schedule.empty()) {
      error("cronjob.schedule",
            "empty; a CronJob needs a schedule in cron syntax (such as "
            "\"0 2 * * *\")");
    }
  }

  void claim(const types::ClaimConfig& claim, const std::string& at) {
    // An empty size and a non-positive size are separate errors, for example "0Gi" gives "requests
    // no storage"; a size that QuantityValue does not read gives no finding here.
    if (claim.Size.empty()) {
      error(at + ".size", "empty; a claim needs the storage it requests (such as 10Gi)");
    } else if (auto size = QuantityValue(claim.Size); size && *size <= 0) {
      error(at + ".size", fmt::format("{} requests no storage", Shown(claim.Size)));
    }
  }

  void claims() {
    // The template is checked only when the StatefulSet that carries it is enabled, while
    // storage.claims are checked regardless.
    if (c_.StatefulSet.Enabled && c_.StatefulSet.VolumeClaimTemplate) {
      claim(*c_.StatefulSet.VolumeClaimTemplate, "statefulset.volumeClaimTemplate");
    }
    std::set<std::string> names;
    for (std::size_t i = 0; i < c_.Storage.Claims.size(); ++i) {
      const std::string at = fmt::format("storage.claims[{}]", i);
      claim(c_.Storage.Claims[i], at);
      // Uniqueness goes by generator::ClaimName; the first claim with a name is accepted and each
      // later one that repeats it gets the error at its own index.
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
    // A maxReplicas below 1 skips the min/max comparison, so minReplicas 2 with maxReplicas 0
    // gives one error, not two.
    if (a.MaxReplicas < 1) {
      error("autoscaling.maxReplicas",
            fmt::format("{} leaves the autoscaler no pod to run (Kubernetes requires 1 or more)",
                        a.MaxReplicas));
    } else if (a.MinReplicas > a.MaxReplicas) {
      error("autoscaling.minReplicas",
            fmt::format("{} is more than maxReplicas {}", a.MinReplicas, a.MaxReplicas));
    }
    // Still only a warning: the replica errors above are reported even when nothing would be
    // scaled.
    if (!c_.Deployment.Enabled && !c_.StatefulSet.Enabled) {
      warning("autoscaling.enabled",
              "no Deployment or StatefulSet is enabled: there is nothing to scale, and no "
              "autoscaler is rendered");
    }
    const types::ResourceList& requests = c_.Container.Resources.Requests;
    // A target of 0 counts as unset; a set target without the matching resource request gets a
    // warning.
    if (a.TargetCPUUtilizationPercentage != 0 && requests.CPU.empty()) {
      warning("autoscaling.targetCPUUtilizationPercentage",
              "the container requests no CPU, which the utilization is measured against");
    }
    if (a.TargetMemoryUtilizationPercentage != 0 && requests.Memory.empty()) {
      warning("autoscaling.targetMemoryUtilizationPercentage",
              "the container requests no memory, which the utilization is measured against");
    }
  }

  // Only texts ending in '%' are checked, so a plain count has no upper bound here: "150%" reads
  // 150 and is an error, "100%" passes.
  void percent(const std::string& value, const std::string& field) {
    if (value.empty() || value.back() != '%') return;
    if (std::stol(value.substr(0, value.size() - 1)) > 100) {
      error(field, fmt::format("{} is more than 100%", Shown(value)));
    }
  }

  void disruptionBudget() {
    const types::PodDisruptionBudgetConfig& p = c_.PodDisruptionBudget;
    if (!p.Enabled) return;
    // Both set is an error placed on maxUnavailable; neither set is only a warning.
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
    // Annotations are only a warning when create is false, since they have nothing to attach to.
    if (!sa.Create && !sa.Annotations.empty()) {
      warning("serviceAccount.annotations",
              "no ServiceAccount is rendered without create: true, so these annotations reach "
              "no object");
    }
  }

  // Every container mount names a volume of each enabled workload's pod.
  void mounts() {
    // claimTemplate marks the one workload whose pod also gets a volume from the StatefulSet's
    // volumeClaimTemplate.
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
      // The set is rebuilt for each workload because pod volumes differ between workloads; secret
      // mounts and storage claims are added to every pod.
      std::set<std::string> volumes;
      for (const types::SecretRef& s : c_.Secrets) {
        // Only secrets with a mount path become volumes, under the name SecretVolumeName gives
        // them.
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
        // Unnamed mounts are skipped; a mount that is missing from several enabled pods gets one
        // error per workload, each naming that workload.
        if (mounts[i].Name.empty() || volumes.count(mounts[i].Name) != 0) continue;
        error(fmt::format("container.volumeMounts[{}].name", i),
              fmt::format("{} is no volume of the {}'s pod (add it to {}.volumes)",
                          Shown(mounts[i].Name), w.key, w.key));
      }
    }
  }

  // The enabled flag, pod settings and key of each workload, in the same order mounts uses, for
  // the security checks.
  struct Pods {
    bool enabled;
    const types::PodSettings* pod;
    const char* key;
  };
  std::vector<Pods> pods() const {
    return {{c_.Deployment.Enabled, &c_.Deployment, "deployment"},
            {c_.StatefulSet.Enabled, &c_.StatefulSet, "statefulset"},
            {c_.CronJob.Enabled, &c_.CronJob, "cronjob"},
            {c_.DaemonSet.Enabled, &c_.DaemonSet, "daemonset"}};
  }

  // A setting as the container gets it: its own securityContext first, then
  // the pod's, then the security profile's; with the field that gave it.
  template <typename T>
  static std::optional<std::pair<T, std::string>> effective(
      std::initializer_list<std::pair<const std::optional<T>*, std::string>> places) {
    // The first place that holds a value wins, and a null pointer stands for an absent context:
    // with the container's value unset, the pod's runAsUser 0 and the profile's 1000, the result
    // is {0, "deployment.podSecurityContext.runAsUser"}.
    for (const auto& [value, field] : places) {
      if (value != nullptr && value->has_value()) return std::pair{**value, field};
    }
    return std::nullopt;
  }

  void podSecurity() {
    // Each context is optional; its pointer is null when absent so effective skips that level.
    const auto* profile = c_.Security.PodSecurityPolicy ? &*c_.Security.PodSecurityPolicy : nullptr;
    const auto* own = c_.Container.SecurityContext ? &*c_.Container.SecurityContext : nullptr;
    std::set<std::string> told;
    for (const Pods& w : pods()) {
      if (!w.enabled) continue;
      const auto* pod = w.pod->PodSecurityContext ? &*w.pod->PodSecurityContext : nullptr;
      const std::string podKey = std::string(w.key) + ".podSecurityContext";
      // runAsNonRoot and runAsUser are resolved separately, so they may come from different
      // levels.
      auto nonRoot = effective<bool>(
          {{own ? &own->RunAsNonRoot : nullptr, "container.securityContext.runAsNonRoot"},
           {pod ? &pod->RunAsNonRoot : nullptr, podKey + ".runAsNonRoot"},
           {profile ? &profile->RunAsNonRoot : nullptr,
            "security.podSecurityPolicy.runAsNonRoot"}});
      auto user = effective<std::int64_t>(
          {{own ? &own->RunAsUser : nullptr, "container.securityContext.runAsUser"},
           {pod ? &pod->RunAsUser : nullptr, podKey + ".runAsUser"},
           {profile ? &profile->RunAsUser : nullptr, "security.podSecurityPolicy.runAsUser"}});
      // told holds the field that gave runAsUser: a 0 from the container or the profile is shared
      // by every pod and reported once, while each pod's own 0 gets its own error.
      if (nonRoot && nonRoot->first && user && user->first == 0 &&
          told.insert(user->second).second) {
        error(user->second,
              fmt::format("0 is root, and {} refuses to start the {}'s container as root: the pod "
                          "would never run",
                          nonRoot->second, w.key));
      }
    }
    // The volume kinds are checked once, after all pods, and only when a profile exists.
    if (profile != nullptr) allowedVolumes(*profile);
  }

  // The volume kinds the pods use, each against the profile's list.
  void allowedVolumes(const types::PodSecurityPolicyConfig& profile) {
    // An empty list restricts nothing, so no kind is refused.
    if (profile.Volumes.empty()) return;
    // An entry of "*" allows every kind.
    auto allowed = [&](std::string_view kind) {
      return std::any_of(profile.Volumes.begin(), profile.Volumes.end(),
                         [&](const std::string& v) { return v == kind || v == "*"; });
    };
    auto refuse = [&](const std::string& field, std::string_view kind) {
      if (allowed(kind)) return;
      error(field, fmt::format("a {} volume, which security.podSecurityPolicy.volumes does not "
                               "allow ({})",
                               kind, fmt::join(profile.Volumes, ", ")));
    };
    for (const Pods& w : pods()) {
      if (!w.enabled) continue;
      for (std::size_t i = 0; i < w.pod->Volumes.size(); ++i) {
        const types::Volume& v = w.pod->Volumes[i];
        const std::string at = fmt::format("{}.volumes[{}]", w.key, i);
        // A volume that sets several sources is checked against each of them.
        if (v.HostPath) refuse(at + ".hostPath", "hostPath");
        if (v.ConfigMap) refuse(at + ".configMap", "configMap");
        if (v.Secret) refuse(at + ".secret", "secret");
        if (v.PersistentVolumeClaim) refuse(at + ".persistentVolumeClaim", "persistentVolumeClaim");
        if (v.EmptyDir) refuse(at + ".emptyDir", "emptyDir");
      }
    }
    // Mounts and claims from other sections are checked as the kind they name, and reported at
    // those sections' own fields.
    if (c_.ConfigMap.Enabled && !c_.ConfigMap.Mount.empty()) refuse("configmap.mount", "configMap");
    for (std::size_t i = 0; i < c_.Secrets.size(); ++i) {
      if (!c_.Secrets[i].Mount.empty()) refuse(fmt::format("secrets[{}].mount", i), "secret");
    }
    // All storage claims share one finding, on the list as a whole.
    if (!c_.Storage.Claims.empty()) refuse("storage.claims", "persistentVolumeClaim");
    if (c_.StatefulSet.Enabled && c_.StatefulSet.VolumeClaimTemplate) {
      refuse("statefulset.volumeClaimTemplate", "persistentVolumeClaim");
    }
    // When readOnlyRootFilesystem is true, emptyDir must be in the list, or the error lands on
    // that field.
    if (profile.ReadOnlyRootFilesystem.value_or(false)) {
      refuse("security.podSecurityPolicy.readOnlyRootFilesystem", "emptyDir");
    }
  }

  // A policy that lets nothing in leaves the Route and the Ingress without
  // a pod to reach.
  void networkPolicy() {
    const types::NetworkPolicyConfig& p = c_.NetworkPolicy;
    // Port coverage is checked for every rendered policy; the deny-all warnings below also need an
    // empty ingress list.
    if (types::NetworkPolicyRendered(p)) ingressPorts(p);
    if (!types::NetworkPolicyRendered(p) || !p.Ingress.empty()) return;
    const std::vector<std::string> directions = types::PolicyDirections(p);
    // Only a policy whose directions include Ingress refuses incoming traffic; any other returns
    // here.
    if (std::find(directions.begin(), directions.end(), "Ingress") == directions.end()) return;
    // The warning points at defaultDeny when it is set, otherwise at the section as a whole.
    const std::string field = p.DefaultDeny ? "networkPolicy.defaultDeny" : "networkPolicy";
    if (c_.Route.Enabled) {
      warning(field,
              "the network policy denies all ingress, so the Route (route.enabled) reaches "
              "no pod: add an ingress rule from the router's namespace");
    }
    if (c_.Ingress.Enabled) {
      warning(field,
              "the network policy denies all ingress, so the Ingress (ingress.enabled) "
              "reaches no pod: add an ingress rule from the ingress controller's "
              "namespace");
    }
  }

  // An ingress rule whose ports leave out the one the container listens on
  // lets nothing in to it: the Service's own traffic is refused.
  void ingressPorts(const types::NetworkPolicyConfig& p) {
    const std::int64_t port = c_.Container.Port;
    const bool listens = c_.Deployment.Enabled || c_.StatefulSet.Enabled || c_.DaemonSet.Enabled;
    // A CronJob alone does not count as listening, so no port warning is given for it.
    if (port < 1 || port > 65535 || !listens) return;  // a bad port is its own error
    auto covers = [port](const types::NetworkPolicyPort& allowed) {
      // An empty protocol is taken as TCP, a Port of 0 matches every port, and an EndPort of 0
      // means a single port rather than an inclusive range: container port 8080 is covered by
      // {8000, 9000} but not by {80, 0}.
      if (!allowed.Protocol.empty() && allowed.Protocol != "TCP") return false;
      if (allowed.Port == 0) return true;
      return allowed.EndPort == 0 ? allowed.Port == port
                                  : allowed.Port <= port && port <= allowed.EndPort;
    };
    for (std::size_t i = 0; i < p.Ingress.size(); ++i) {
      const std::vector<types::NetworkPolicyPort>& ports = p.Ingress[i].Ports;
      // A rule with no ports list puts no limit on ports and is skipped.
      if (ports.empty() || std::any_of(ports.begin(), ports.end(), covers)) continue;
      warning(fmt::format("networkPolicy.ingress[{}].ports", i),
              fmt::format("the rule leaves out TCP {0}, the port the container listens on "
                          "(container.port), so it lets nothing in to the pods: allow port {0}",
                          port));
    }
  }

  void headlessName() {
    const std::string& name = c_.App.Name;
    // Fires only when the StatefulSet has no serviceName and the Service is disabled, and only for
    // a name that passes the DNS-1123 check but fails the DNS-1035 one, such as "1app"; other
    // invalid names get no finding here.
    if (c_.StatefulSet.Enabled && c_.StatefulSet.ServiceName.empty() && !c_.Service.Enabled &&
        IsDNS1123Label(name) && !IsDNS1035Label(name)) {
      error("app.name", fmt::format("{} is not a valid DNS-1035 label, which the headless "
                                    "Service's name must be (a DNS-1123 label that starts with "
                                    "a letter)",
                                    Shown(name)));
    }
  }

  // References only: the configuration, origins and report must outlive the object, which
  // CheckSectionRules ensures by running a temporary.
  const types::ProjectConfig& c_;
  const Origins& origins_;
  Report& report_;
};

}  // namespace

// Runs every multi-field section check once, adding its findings to report.
void CheckSectionRules(const types::ProjectConfig& config, const Origins& origins, Report& report) {
  SectionRules(config, origins, report).Run();
}

}  // namespace quarvel::validate::detail
