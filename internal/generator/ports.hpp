// Ports a project leaves at 0, filled the way the cluster's own tools fill
// an unset port, so that no manifest asks for port 0.
#pragma once

#include "internal/errors/error.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::generator {

// Returns the record the port-using templates render: `config` with the
// service's target port (service.targetPort, else container.port, else
// service.port), the service port (else that target port) and each probe's
// port (else container.port) filled in. The config-map data is left out:
// those templates never read it and it may be large. Fails with
// "service.port: no port to expose (set service.port or container.port)"
// for an enabled service without any port, and with "deployment.<probe>.port:
// no port to probe (...)" for a probe of an enabled deployment without one.
Result<types::ProjectConfig> ResolvePorts(const types::ProjectConfig& config);

}  // namespace quarvel::generator
