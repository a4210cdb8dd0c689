// The texts init and reset print, shared by their tests off and at a terminal.
#pragma once

#include <string>

namespace quarvel::testing {

inline const std::string kBanner =
    "🧭 QUARVEL 🧭\n🪄 Initializing your deployment magic...\n\n";

// The analysis of a file that holds no customization (or cannot be read).
inline const std::string kDefaultsAnalysis =
    "⚠️  project-ci.yaml already exists!\n🔍 File appears to use default values\n";
inline const std::string kMenu =
    "\nOptions:\n  1. Cancel (keep existing) [default]\n  2. Reset to defaults (--force)\n"
    "  3. Create backup and reset\n\nChoice [1]: ";

inline std::string summary(const std::string& app, const std::string& ns, const std::string& image,
                           int port, int replicas, const std::string& file = "project-ci.yaml") {
  return "✨ Configuration created: " + file + "\n\n📋 Summary:\n  App:       " + app +
         "\n  Namespace: " + ns + "\n  Image:     " + image +
         "\n  Port:      " + std::to_string(port) + "\n  Replicas:  " + std::to_string(replicas) +
         "\n\n🚀 Next steps:\n  quarvel preview    # Preview generated manifests\n"
         "  quarvel validate   # Validate configuration\n  quarvel deploy     # Deploy to "
         "cluster\n\n";
}

// The defaults written for a plain init, with the given name, namespace and image.
inline std::string defaultsFile(const std::string& name, const std::string& ns,
                                const std::string& image) {
  return "app:\n  name: " + name + "\n  version: 1.0.0\n  namespace: " + ns +
         "\ncontainer:\n  image: " + image +
         "\n  tag: ${BUILD_NUMBER}\n  port: 8080\n  resources:\n    requests:\n      cpu: 100m\n"
         "      memory: 128Mi\n    limits:\n      cpu: 500m\n      memory: 512Mi\n"
         "deployment:\n  enabled: true\n  replicas: 3\n  strategy: RollingUpdate\n"
         "  livenessProbe:\n    path: /health\n    port: 8080\n    initialDelaySeconds: 30\n"
         "    periodSeconds: 10\n  readinessProbe:\n    path: /ready\n    port: 8080\n"
         "    initialDelaySeconds: 5\n    periodSeconds: 5\nservice:\n  enabled: true\n"
         "  type: ClusterIP\n  port: 80\n  targetPort: 8080\nroute:\n  enabled: false\n  tls:\n"
         "    enabled: true\n    termination: edge\ndaemonset:\n  enabled: false\nconfigmap:\n"
         "  enabled: false\nmonitoring:\n  enabled: false\n  serviceMonitor:\n    enabled: false\n"
         "    path: /metrics\n    interval: 30s\n";
}

// A file with two customizations, and their analysis.
inline const std::string kCustomized =
    "container:\n  resources:\n    limits:\n      cpu: 1000m\nmonitoring:\n  enabled: true\n";
inline const std::string kCustomizedAnalysis =
    "⚠️  project-ci.yaml already exists!\n🔍 Detected customizations:\n"
    "   • custom CPU limits\n   • monitoring enabled\n";

}  // namespace quarvel::testing
