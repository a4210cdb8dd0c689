#include "internal/generator/blocks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/generator/podblocks.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::generator {

namespace {

using Args = std::vector<render::Value>;

// The record or list a template argument points at, when it has type T.
template <typename T>
const T* recordOf(const render::Value& value) {
  const auto* r = std::get_if<reflect::Ref>(&value);
  if (r == nullptr || r->ptr == nullptr || r->type != &reflect::TypeOf<T>::Get()) return nullptr;
  return static_cast<const T*>(r->ptr);
}

// The widest indentation a block takes, as nindent: every line gets that
// many blanks, so a huge width from a template must fail, not exhaust memory.
constexpr std::int64_t kMaxIndent = 1000;

// The blanks of an indentation, refused as a template error when the width
// is negative or unreasonable.
Result<std::string> padOf(std::int64_t indent) {
  if (indent < 0) return Error(fmt::format("negative indentation count {}", indent));
  if (indent > kMaxIndent) return Error(fmt::format("indentation count {} too large", indent));
  return std::string(static_cast<std::size_t>(indent), ' ');
}

// The form of a text after "key: " that reads back as the same text.
std::string text(std::string_view s) { return yaml::QuoteScalar(s); }

Error wrongArgs(std::string_view want) { return Error(fmt::format("want {}", want)); }

Result<render::Value> labels(const Args& args, bool block) {
  std::optional<std::int64_t> indent = args.empty() ? std::nullopt : render::IntOf(args[0]);
  const auto* map = args.size() < 2 ? nullptr : recordOf<reflect::StringMap>(args[1]);
  if (!indent || map == nullptr) return wrongArgs("an indentation, a map and keys to skip");
  std::set<std::string, std::less<>> skip = {"app"};
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (auto s = render::TextOf(args[i])) skip.emplace(*s);
  }
  auto outer = padOf(*indent);
  if (!outer) return outer.error();
  const std::string at = block ? *outer + "  " : *outer;
  std::string lines;
  for (const auto& [key, value] : *map) {
    if (skip.count(key) == 0) lines += fmt::format("\n{}{}: {}", at, text(key), text(value));
  }
  if (block && !lines.empty()) return render::Value(fmt::format("\n{}labels:{}", *outer, lines));
  return render::Value(lines);
}

// The config map a pod refers to, from the arguments at `at`: whether it is
// rendered, the field that says how (configmap.envFrom or .mount) and the
// application's name. Templates that leave them out (the first is not a
// boolean) get an empty use, and `next` stays at `at`.
// Only these fields are passed, never the record: the guard judges every
// text a function is given, and the data is not printed here.
struct ConfigMapUse {
  bool envFrom = false;
  std::string mount;
  std::string name;
  std::size_t next = 0;  // the first argument after the config map's
};

std::optional<bool> boolOf(const render::Value& value) {
  if (const auto* b = std::get_if<bool>(&value)) return *b;
  const auto* r = std::get_if<reflect::Ref>(&value);
  if (r != nullptr && r->ptr != nullptr && r->kind() == reflect::Kind::Bool) return r->AsBool();
  return std::nullopt;
}

// A use that refers to no config map, with the arguments going on at `next`.
ConfigMapUse noConfigMap(std::size_t next) {
  ConfigMapUse use;
  use.next = next;
  return use;
}

std::optional<ConfigMapUse> configMapOf(const Args& args, std::size_t at, bool mounts) {
  std::optional<bool> enabled = args.size() > at ? boolOf(args[at]) : std::nullopt;
  if (!enabled) return noConfigMap(at);
  if (args.size() < at + 3) return std::nullopt;
  std::optional<std::string_view> app = render::TextOf(args[at + 2]);
  if (!app) return std::nullopt;
  ConfigMapUse use = noConfigMap(at + 3);
  if (mounts) {
    std::optional<std::string_view> mount = render::TextOf(args[at + 1]);
    if (!mount) return std::nullopt;
    use.mount = *mount;
  } else {
    std::optional<bool> envFrom = boolOf(args[at + 1]);
    if (!envFrom) return std::nullopt;
    use.envFrom = *envFrom;
  }
  // A config map that is not rendered cannot be referred to.
  if (!*enabled) return noConfigMap(at + 3);
  use.name = ConfigMapName(*app);
  return use;
}

Result<render::Value> env(const Args& args) {
  std::optional<std::int64_t> indent = args.size() >= 3 ? render::IntOf(args[0]) : std::nullopt;
  const auto* vars =
      args.size() >= 3 ? recordOf<std::vector<types::EnvironmentVariable>>(args[1]) : nullptr;
  const auto* secrets =
      args.size() >= 3 ? recordOf<std::vector<types::SecretRef>>(args[2]) : nullptr;
  std::optional<ConfigMapUse> configMap = configMapOf(args, 3, false);
  if (!indent || vars == nullptr || secrets == nullptr || !configMap) {
    return wrongArgs(
        "an indentation, the environment, the secrets [, configmap.enabled, configmap.envFrom, "
        "the name]");
  }
  auto padded = padOf(*indent);
  if (!padded) return padded.error();
  const std::string& p = *padded;
  std::string out;
  if (!vars->empty()) out += fmt::format("\n{}env:", p);
  for (const types::EnvironmentVariable& v : *vars) {
    out += fmt::format("\n{}- name: {}", p, text(v.Name));
    if (v.ValueFrom && v.ValueFrom->SecretKeyRef) {
      const types::SecretKeySelector& ref = *v.ValueFrom->SecretKeyRef;
      out += fmt::format(
          "\n{0}  valueFrom:\n{0}    secretKeyRef:\n{0}      name: {1}\n{0}      key: {2}", p,
          text(ref.Name), text(ref.Key));
    } else {
      out += fmt::format("\n{}  value: {}", p, text(v.Value));
    }
  }
  const bool mapEnvFrom = configMap->envFrom;
  const bool anyEnvFrom =
      mapEnvFrom || std::any_of(secrets->begin(), secrets->end(),
                                [](const types::SecretRef& s) { return s.EnvFrom; });
  if (anyEnvFrom) out += fmt::format("\n{}envFrom:", p);
  if (mapEnvFrom) {
    out += fmt::format("\n{0}- configMapRef:\n{0}    name: {1}", p, text(configMap->name));
  }
  for (const types::SecretRef& s : *secrets) {
    if (s.EnvFrom) out += fmt::format("\n{0}- secretRef:\n{0}    name: {1}", p, text(s.Name));
  }
  return render::Value(out);
}

Result<render::Value> secretBlock(const Args& args, bool mounts) {
  std::optional<std::int64_t> indent = args.size() >= 2 ? render::IntOf(args[0]) : std::nullopt;
  const auto* secrets =
      args.size() >= 2 ? recordOf<std::vector<types::SecretRef>>(args[1]) : nullptr;
  std::optional<ConfigMapUse> configMap = configMapOf(args, 2, true);
  if (!indent || secrets == nullptr || !configMap) {
    return wrongArgs(
        "an indentation, the secrets [, configmap.enabled, configmap.mount, the name] and "
        "further lists");
  }
  auto padded = padOf(*indent);
  if (!padded) return padded.error();
  const std::string& p = *padded;
  std::string out;
  if (!configMap->mount.empty()) {
    out = fmt::format("\n{}{}:", p, mounts ? "volumeMounts" : "volumes");
    const std::string volume = text(kConfigMapVolume);
    if (mounts) {
      out += fmt::format("\n{0}- name: {1}\n{0}  mountPath: {2}\n{0}  readOnly: true", p, volume,
                         text(configMap->mount));
    } else {
      out += fmt::format("\n{0}- name: {1}\n{0}  configMap:\n{0}    name: {2}", p, volume,
                         text(configMap->name));
    }
  }
  for (const types::SecretRef& s : *secrets) {
    if (s.Mount.empty()) continue;
    if (out.empty()) out = fmt::format("\n{}{}:", p, mounts ? "volumeMounts" : "volumes");
    const std::string volume = text(SecretVolumeName(s.Name));
    if (mounts) {
      out += fmt::format("\n{0}- name: {1}\n{0}  mountPath: {2}\n{0}  readOnly: true", p, volume,
                         text(s.Mount));
    } else {
      out += fmt::format("\n{0}- name: {1}\n{0}  secret:\n{0}    secretName: {2}", p, volume,
                         text(s.Name));
    }
  }
  // The pod's other volumes and the container's other mounts follow the secrets'.
  const std::string extra =
      mounts ? ExtraMounts(p, args, configMap->next) : ExtraVolumes(p, args, configMap->next);
  if (out.empty() && !extra.empty()) {
    out = fmt::format("\n{}{}:", p, mounts ? "volumeMounts" : "volumes");
  }
  out += extra;
  return render::Value(out);
}

Result<render::Value> strategy(const Args& args) {
  const auto* d = args.size() == 1 ? recordOf<types::DeploymentConfig>(args[0]) : nullptr;
  if (d == nullptr) return wrongArgs("the deployment");
  const bool surge = d->MaxUnavailable != 0 || d->MaxSurge != 0;
  // A rolling update with the default surge is what the cluster does anyway.
  if (!surge && (d->Strategy.empty() || d->Strategy == "RollingUpdate")) return render::Value("");
  if (!surge) return render::Value(fmt::format("\n  strategy:\n    type: {}", text(d->Strategy)));
  std::string out = fmt::format("\n  strategy:\n    type: {}\n    rollingUpdate:",
                                text(d->Strategy.empty() ? "RollingUpdate" : d->Strategy));
  if (d->MaxUnavailable != 0) out += fmt::format("\n      maxUnavailable: {}", d->MaxUnavailable);
  if (d->MaxSurge != 0) out += fmt::format("\n      maxSurge: {}", d->MaxSurge);
  return render::Value(out);
}

Result<render::Value> tolerations(const Args& args) {
  std::optional<std::int64_t> indent = args.size() == 2 ? render::IntOf(args[0]) : std::nullopt;
  const auto* list = args.size() == 2 ? recordOf<std::vector<types::Toleration>>(args[1]) : nullptr;
  if (!indent || list == nullptr) return wrongArgs("an indentation and the tolerations");
  auto padded = padOf(*indent);
  if (!padded) return padded.error();
  const std::string& p = *padded;
  std::string out;
  for (const types::Toleration& t : *list) {
    if (out.empty()) out = fmt::format("\n{}tolerations:", p);
    std::string lead = "- ";
    for (const auto& [key, value] : {std::pair<const char*, const std::string&>{"key", t.Key},
                                     {"operator", t.Operator},
                                     {"value", t.Value},
                                     {"effect", t.Effect}}) {
      if (value.empty()) continue;
      out += fmt::format("\n{}{}{}: {}", p, lead, key, text(value));
      lead = "  ";
    }
    if (t.TolerationSeconds) {
      out += fmt::format("\n{}{}tolerationSeconds: {}", p, lead, *t.TolerationSeconds);
      lead = "  ";
    }
    if (lead == "- ") out += fmt::format("\n{}- {{}}", p);  // every part empty
  }
  return render::Value(out);
}

}  // namespace

void AddBlockFuncs(render::FuncMap& funcs) {
  funcs["labels"] = [](const Args& a) { return labels(a, false); };
  funcs["labelBlock"] = [](const Args& a) { return labels(a, true); };
  funcs["env"] = env;
  funcs["volumeMounts"] = [](const Args& a) { return secretBlock(a, true); };
  funcs["volumes"] = [](const Args& a) { return secretBlock(a, false); };
  funcs["strategy"] = strategy;
  funcs["tolerations"] = tolerations;
}

Status CheckStrategy(const types::DeploymentConfig& d) {
  if (d.Strategy != "Recreate") return Ok();
  if (d.MaxUnavailable != 0) {
    return Error("deployment.maxUnavailable: not allowed with strategy Recreate");
  }
  if (d.MaxSurge != 0) return Error("deployment.maxSurge: not allowed with strategy Recreate");
  return Ok();
}

std::string ConfigMapName(std::string_view app) { return std::string(app) + "-config"; }

std::string SecretVolumeName(const std::string& secret) {
  std::string name = secret;
  std::replace(name.begin(), name.end(), '.', '-');
  return name;
}

}  // namespace quarvel::generator
