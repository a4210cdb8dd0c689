// The manifest blocks rendered from the project's lists and maps (extra
// labels, environment, secrets, strategy, tolerations): each is absent when
// its fields are empty, so projects that set none render as before.
#pragma once

#include <string>
#include <string_view>

#include "internal/errors/error.hpp"
#include "internal/render/template.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::generator {

// Adds the block functions to a manifest function table:
//   labels INDENT MAP [SKIP...]   "\n<indent>key: value" per entry but SKIP and "app"
//   labelBlock INDENT MAP          "\n<indent>labels:" and the entries, or nothing
//   env INDENT ENV SECRETS [ENABLED ENVFROM APP]
//                                  the container's env: and envFrom: lists (the
//                                  config map first when configmap.envFrom is set)
//   volumeMounts INDENT SECRETS [ENABLED MOUNT APP] [LISTS...]
//                                  read-only mounts of configmap.mount and of the
//                                  secrets with a mount path, then the LISTS'
//   volumes INDENT SECRETS [ENABLED MOUNT APP] [LISTS...]
//                                  the pod's config map and secret volumes, then
//                                  the LISTS' (see podblocks.hpp)
//   strategy DEPLOYMENT            spec.strategy when it differs from the default
//   tolerations INDENT LIST        the pod's tolerations
// Texts are written in the form that reads back as the same text.
void AddBlockFuncs(render::FuncMap& funcs);

// Fails with "deployment.maxSurge: not allowed with strategy Recreate" (or
// maxUnavailable) for a combination the API server refuses.
Status CheckStrategy(const types::DeploymentConfig& deployment);

// The volume that holds the application's config map in the pod.
inline constexpr const char* kConfigMapVolume = "configmap";

// The name of the application's config map: "<app>-config".
std::string ConfigMapName(std::string_view app);

// The name of the volume that holds a secret: the secret's name with dots
// made dashes (volume names are DNS labels).
std::string SecretVolumeName(const std::string& secret);

}  // namespace quarvel::generator
