// Ports a project leaves at 0, filled the way the cluster's own tools fill
// an unset port, so that no manifest asks for port 0.
#pragma once

#include "internal/errors/error.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::generator {

// The ports a project's manifests use, a port left at 0 decided the one way
// that the generator renders and validate checks: the service's target port
// is service.targetPort, else container.port, else service.port; the service
// port is service.port, else that target port; a probe's port is its own,
// else container.port. 0 where nothing gives a port (and for a probe that is
// absent).
struct EffectivePorts {
  std::int64_t ServiceTarget = 0;
  std::int64_t Service = 0;
  std::int64_t LivenessProbe = 0;
  std::int64_t ReadinessProbe = 0;
};
EffectivePorts DefaultPorts(const types::ProjectConfig& config);

// The record the port-using templates render: the whole project but the
// config map's data (those templates never read it and it may be large).
types::ProjectConfig RenderData(const types::ProjectConfig& config);

// Returns RenderData(config) with the ports of DefaultPorts filled in. Fails with
// "service.port: no port to expose (set service.port or container.port)"
// for an enabled service without any port, and with "deployment.<probe>.port:
// no port to probe (...)" for a probe of an enabled deployment without one.
Result<types::ProjectConfig> ResolvePorts(const types::ProjectConfig& config);

}  // namespace quarvel::generator
