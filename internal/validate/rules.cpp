// The rules that need more than one field, or what the generator renders:
// the name as a Service needs it, the ports after the generator's defaults,
// requests against limits, TLS termination, the generator's own refusal of
// unsafe values, and the warnings.
#include <fmt/format.h>

#include "internal/generator/manifests.hpp"
#include "internal/generator/ports.hpp"
#include "internal/generator/values.hpp"
#include "internal/validate/formats.hpp"
#include "internal/validate/impl.hpp"

namespace quarvel::validate::detail {

namespace {

// Runs the cross-field checks of one project over references to the config, the origins and the
// report, which must outlive it; each finding is placed through origins_ at the value or key it is
// about.
class Rules {
 public:
  Rules(const types::ProjectConfig& config, const Origins& origins, Report& report)
      : c_(config), origins_(origins), report_(report) {}

  // The order below is the order of findings that share a place, and the errors reported before
  // unsafeValues are the ones its ErrorAt check can see.
  void Run(bool rendered) {
    name();
    ports();
    requestsWithinLimits();
    route();
    serviceType();
    // A render that already ran found no unsafe value, so the generator is not asked again.
    if (!rendered) unsafeValues();
    image();
    deployment();
    servicesBehind();
    CheckSectionRules(c_, origins_, report_);
  }

 private:
  void error(const std::string& field, std::string message) {
    report_.Error(origins_.Value(field), field, std::move(message));
  }
  void warning(const std::string& field, std::string message) {
    report_.Warning(origins_.Value(field), field, std::move(message));
  }

  void name() {
    const std::string& name = c_.App.Name;
    // A project that renders nothing (the networking templates) names nothing.
    if (name.empty() && !generator::RenderedTemplates(c_).empty()) {
      error("app.name", "empty; every object is named after the application (a DNS-1123 label)");
    } else if (c_.Service.Enabled && IsDNS1123Label(name) && !IsDNS1035Label(name)) {
      error("app.name", fmt::format("{} is not a valid DNS-1035 label, which the Service's name "
                                    "must be (a DNS-1123 label that starts with a letter)",
                                    Shown(name)));
    }
  }

  // The ports after the generator's defaults (generator::DefaultPorts).
  // Values out of range are the field descriptions' own errors.
  void ports() {
    const generator::EffectivePorts effective = generator::DefaultPorts(c_);
    if (c_.Service.Enabled && effective.Service == 0) {
      error("service.port", "no port to expose (set service.port or container.port)");
    }
    // Only ports in range are compared; the others are errors of their own.
    auto valid = [](std::int64_t port) { return port >= 1 && port <= 65535; };
    // listens is 0 when container.port is unset or out of range, which turns off both comparisons
    // with it below.
    const std::int64_t listens = valid(c_.Container.Port) ? c_.Container.Port : 0;
    const bool workload = c_.Deployment.Enabled || c_.StatefulSet.Enabled || c_.DaemonSet.Enabled;
    // Example: container.port 8080 and an effective target port of 80 warn here; with both at 8080
    // nothing is reported.
    if (c_.Service.Enabled && workload && listens != 0 && valid(effective.ServiceTarget) &&
        effective.ServiceTarget != listens) {
      warning("service.targetPort",
              fmt::format("{} is not the port the container listens on (container.port {}): "
                          "the Service would send its traffic where nothing listens",
                          effective.ServiceTarget, listens));
    }
    if (!c_.Deployment.Enabled) return;
    for (const auto& [probe, port, key] :
         {std::tuple{&c_.Deployment.LivenessProbe, effective.LivenessProbe, "livenessProbe"},
          std::tuple{&c_.Deployment.ReadinessProbe, effective.ReadinessProbe, "readinessProbe"}}) {
      // A probe that is set but got no port from the generator's defaults is an error; one whose
      // port differs from container.port only warns.
      if (*probe && port == 0) {
        error(fmt::format("deployment.{}.port", key),
              "no port to probe (set it or container.port)");
      } else if (*probe && listens != 0 && valid(port) && port != listens) {
        warning(fmt::format("deployment.{}.port", key),
                fmt::format("{} is not the port the container listens on (container.port {}): "
                            "the probe would fail",
                            port, listens));
      }
    }
  }

  void requestsWithinLimits() {
    const types::ResourceRequirements& r = c_.Container.Resources;
    for (const auto& [request, limit, key] :
         {std::tuple{&r.Requests.CPU, &r.Limits.CPU, "cpu"},
          std::tuple{&r.Requests.Memory, &r.Limits.Memory, "memory"}}) {
      // Quantities are compared by value, so suffixes may differ: a request of 1Gi (1073741824)
      // against a limit of 1000Mi (1048576000) is an error. A side that is empty or does not parse
      // gives no value and skips the comparison.
      auto requested = QuantityValue(*request);
      auto limited = QuantityValue(*limit);
      if (requested && limited && *requested > *limited) {
        error(fmt::format("container.resources.requests.{}", key),
              fmt::format("{} is more than the limit {} (Kubernetes: a request must not exceed "
                          "its limit)",
                          *request, *limit));
      }
    }
  }

  void route() {
    if (c_.Route.Enabled && c_.Route.TLS.Enabled && c_.Route.TLS.Termination.empty()) {
      error("route.tls.termination",
            "empty; a route with TLS needs edge, passthrough or reencrypt");
    }
  }

  void serviceType() {
    if (c_.Service.Enabled && c_.Service.Type == "ExternalName") {
      error("service.type",
            "ExternalName needs an external name, which project-ci.yaml cannot hold (Kubernetes: "
            "spec.externalName is required for this type)");
    }
  }

  // What the generator refuses before rendering, found by the generator
  // itself, at the place of the value (or of the map key) it is about.
  void unsafeValues() {
    for (std::string_view name : generator::RenderedTemplates(c_)) {
      for (const generator::UnsafeValue& unsafe : generator::UnsafeValues(name, c_)) {
        std::string field = unsafe.field;
        std::string message;
        At at;
        // For a map key the key is appended to the field path and the mark is the key's, so the
        // finding points at the key rather than at its value.
        if (unsafe.key) {
          field = fmt::format("{}.{}", unsafe.field, unsafe.text);
          at = origins_.Key(field);
          message = fmt::format("the key {} {}", Shown(unsafe.text), unsafe.problem);
        } else {
          at = origins_.Value(field);
          message = fmt::format("{} {}", Shown(unsafe.text), unsafe.problem);
        }
        // One finding per place: a value that breaks its field's format, or
        // that another template refuses too, is reported once.
        if (report_.ErrorAt(at)) continue;
        // The rule text names the template, so the findings of each manifest are counted and
        // capped in the report as one group.
        report_.Error(at, field,
                      fmt::format("{}, which would change the structure of the {} manifest (the "
                                  "generator refuses it)",
                                  message, name),
                      fmt::format("unsafe values in the {} manifest", name));
      }
    }
  }

  void image() {
    if (!c_.Deployment.Enabled && !c_.DaemonSet.Enabled) return;
    const std::string& image = c_.Container.Image;
    const std::string& tag = c_.Container.Tag;
    auto placeholder = [](const std::string& s) { return s.find("${") != std::string::npos; };
    auto unexpanded = [&](const char* field, const std::string& s) {
      warning(field, fmt::format("{} is not expanded by quarvel; the cluster would pull it as "
                                 "written",
                                 Shown(s)));
    };
    // origins_.Given tells an image written as an empty text apart from one left out; only the
    // written one is an error.
    if (image.empty() && origins_.Given("container.image")) {
      // An empty text written out renders as null, which the API server
      // refuses for a container; a missing one keeps its warning.
      error("container.image",
            "empty; the pods would have no image to run (Kubernetes: a container's image is "
            "required)");
    } else if (image.empty()) {
      warning("container.image", "empty; the pods would have no image to run");
    } else if (placeholder(image)) {
      unexpanded("container.image", image);
    }
    // The image may carry its own tag or digest ("registry/app:1.0").
    std::size_t slash = image.rfind('/');
    std::size_t colon = image.rfind(':');
    // The image counts as tagged when it has a digest or a colon after its last slash;
    // "localhost:5000/app" has its colon before the slash and is untagged.
    bool image_tagged =
        image.find('@') != std::string::npos ||
        (colon != std::string::npos && (slash == std::string::npos || colon > slash));
    if (placeholder(tag)) {
      unexpanded("container.tag", tag);
    } else if (tag.empty() && !image.empty() && !image_tagged) {
      warning("container.tag",
              "empty; the cluster pulls the image's latest tag, which can "
              "change from one pull to the next");
    } else if (tag == "latest" || (tag.empty() && image.size() > 7 &&
                                   image.compare(image.size() - 7, 7, ":latest") == 0)) {
      warning(tag.empty() ? "container.image" : "container.tag",
              "latest can change from one pull to the next; pin a version");
    }
    // The reference check is skipped for an empty image or any placeholder, which already got
    // their own finding above.
    if (image.empty() || placeholder(image) || placeholder(tag)) return;
    // A tag given beside an image that carries its own yields "app:1:2", which IsImageReference
    // refuses, so that case warns here.
    std::string reference = tag.empty() ? image : fmt::format("{}:{}", image, tag);
    if (!IsImageReference(reference)) {
      warning("container.image",
              fmt::format("{} is not a valid image reference ([registry/]name[:tag][@digest], "
                          "the name in lower case); pulling it would fail",
                          Shown(reference)));
    }
  }

  void deployment() {
    if (!c_.Deployment.Enabled) return;
    if (!c_.Deployment.LivenessProbe) {
      warning("deployment.livenessProbe", "absent; a container that hangs is never restarted");
    }
    if (!c_.Deployment.ReadinessProbe) {
      warning("deployment.readinessProbe",
              "absent; the service sends traffic to pods before they are ready");
    }
    if (c_.Deployment.Replicas == 0) warning("deployment.replicas", "0 runs no pod");
    const types::ResourceList& limits = c_.Container.Resources.Limits;
    // missing names what the warning lists, and is empty when both limits are set.
    std::string missing = limits.CPU.empty() && limits.Memory.empty() ? "CPU or memory"
                          : limits.CPU.empty()                        ? "CPU"
                          : limits.Memory.empty()                     ? "memory"
                                                                      : "";
    if (!missing.empty()) {
      warning("container.resources.limits",
              fmt::format("no {} limit; the container may take all that its node has", missing));
    }
  }

  void servicesBehind() {
    // Both warnings below are about objects that lead to the Service, so nothing is checked while
    // it is enabled.
    if (c_.Service.Enabled) return;
    if (c_.Route.Enabled) {
      warning("route.enabled",
              "the route leads to the service, which is disabled: the router would answer 503");
    }
    if (c_.Monitoring.Enabled && c_.Monitoring.ServiceMonitor.Enabled) {
      warning("monitoring.serviceMonitor.enabled",
              "the service monitor selects the service, which is disabled: nothing would be "
              "scraped");
    }
  }

  const types::ProjectConfig& c_;
  const Origins& origins_;
  Report& report_;
};

}  // namespace

void CheckRules(const types::ProjectConfig& config, const Origins& origins, bool rendered,
                Report& report) {
  // The Rules object lives only for this call, holding references to the caller's arguments.
  Rules(config, origins, report).Run(rendered);
}

}  // namespace quarvel::validate::detail
