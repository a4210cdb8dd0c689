/*
 * Works out the ports a project leaves at 0 and writes them into a copy of the project that the
 * port-using templates render. DefaultPorts derives each port from the service, container and
 * probe settings in a fixed fallback order. RenderData copies the whole record through its
 * reflection descriptions, leaving out the config map's data. ResolvePorts joins the two: it
 * writes the derived ports into the copy and fails when an enabled service, or a probe of an
 * enabled deployment, still has no port. The ports are computed from the caller's config, not from
 * the copy.
 */
#include "internal/generator/ports.hpp"

#include <fmt/format.h>

#include <optional>

namespace quarvel::generator {

namespace {

// An absent probe gives 0. A probe's own nonzero port wins; otherwise it takes the container's
// port, which may itself be 0. Example: probe port 0 and container 8080 give 8080.
std::int64_t probePort(const std::optional<types::ProbeConfig>& probe, std::int64_t container) {
  if (!probe) return 0;
  return probe->Port != 0 ? probe->Port : container;
}

// Copies every described field of `from` into `to` (both of one type),
// leaving out the config map's data.
void copyFields(reflect::Ref from, reflect::Ref to, const reflect::Field* skip) {
  // Scalar and string-map kinds are assigned whole, and containers recurse item by item. List
  // items are appended after whatever `to` already holds, so `to` should start with empty lists.
  switch (from.kind()) {
    case reflect::Kind::String:
      to.AsString() = from.AsString();
      return;
    case reflect::Kind::Int:
      to.AsInt() = from.AsInt();
      return;
    case reflect::Kind::Bool:
      to.AsBool() = from.AsBool();
      return;
    case reflect::Kind::StringMap:
      to.AsStringMap() = from.AsStringMap();
      return;
    case reflect::Kind::List:
      for (std::size_t i = 0; i < from.ListSize(); ++i) {
        copyFields(from.ListAt(i), to.ListAppend(), skip);
      }
      return;
    case reflect::Kind::Optional:
      // An empty optional in `from` leaves `to`'s optional as it was; nothing is reset.
      if (from.OptionalValue().ptr != nullptr) {
        copyFields(from.OptionalValue(), to.OptionalEmplace(), skip);
      }
      return;
    case reflect::Kind::Record:
      // `skip` is matched by address, so only that one Field object of the ConfigMapConfig
      // description is left out. A field of the same name in another record is still copied.
      for (const reflect::Field& field : from.type->fields) {
        if (&field != skip) copyFields(from.FieldRef(field), to.FieldRef(field), skip);
      }
      return;
    case reflect::Kind::RecordMap:
      for (const std::string& key : from.MapKeys()) {
        copyFields(from.MapFind(key), to.MapInsert(key), skip);
      }
      return;
  }
}

Status requireProbePort(const std::optional<types::ProbeConfig>& probe, std::int64_t port,
                        std::string_view key) {
  // Only a present probe whose resolved port is 0 fails. `key` fills both {0} slots, e.g.
  // "livenessProbe" gives "deployment.livenessProbe.port: ... (set deployment.livenessProbe.port
  // or container.port)".
  if (!probe || port != 0) return Ok();
  return Error(
      fmt::format("deployment.{0}.port: no port to probe (set deployment.{0}.port or "
                  "container.port)",
                  key));
}

}  // namespace

EffectivePorts DefaultPorts(const types::ProjectConfig& config) {
  EffectivePorts p;
  const std::int64_t container = config.Container.Port;
  const types::ServiceConfig& s = config.Service;
  // Example: targetPort 0, container 8080, service port 80 give a target of 8080. With the
  // container also at 0 the target falls back to 80, and with all three at 0 it is 0.
  p.ServiceTarget = s.TargetPort != 0 ? s.TargetPort : container != 0 ? container : s.Port;
  // The service port falls back to the target already derived, so a lone container port 8080 gives
  // 8080 for both.
  p.Service = s.Port != 0 ? s.Port : p.ServiceTarget;
  p.LivenessProbe = probePort(config.Deployment.LivenessProbe, container);
  p.ReadinessProbe = probePort(config.Deployment.ReadinessProbe, container);
  return p;
}

types::ProjectConfig RenderData(const types::ProjectConfig& config) {
  // Through the field descriptions, so that a section added to the record
  // reaches the templates without a change here.
  static const reflect::Field* const data = types::ConfigMapConfig::Reflect().FieldByName("Data");
  types::ProjectConfig copy;
  copyFields(reflect::RefOf(config), reflect::RefOf(copy), data);
  return copy;
}

Result<types::ProjectConfig> ResolvePorts(const types::ProjectConfig& config) {
  // The result starts from RenderData, so it also lacks the config map's data.
  types::ProjectConfig r = RenderData(config);
  const EffectivePorts ports = DefaultPorts(config);
  // A disabled service keeps its ports as given and is never checked.
  if (r.Service.Enabled) {
    r.Service.TargetPort = ports.ServiceTarget;
    r.Service.Port = ports.Service;
    if (ports.Service == 0) {
      return Error("service.port: no port to expose (set service.port or container.port)");
    }
  }
  if (r.Deployment.Enabled) {
    types::DeploymentConfig& d = r.Deployment;
    // Liveness is checked before readiness, so when both lack a port the liveness error is the one
    // returned. Neither probe is rewritten unless both checks pass.
    if (Status st = requireProbePort(d.LivenessProbe, ports.LivenessProbe, "livenessProbe"); !st) {
      return st.error();
    }
    if (Status st = requireProbePort(d.ReadinessProbe, ports.ReadinessProbe, "readinessProbe");
        !st) {
      return st.error();
    }
    if (d.LivenessProbe) d.LivenessProbe->Port = ports.LivenessProbe;
    if (d.ReadinessProbe) d.ReadinessProbe->Port = ports.ReadinessProbe;
  }
  return r;
}

}  // namespace quarvel::generator
