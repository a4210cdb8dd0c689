/*
 * Renders pieces of Kubernetes manifests as YAML text for template functions. These cover pod and
 * container settings, StatefulSet claim templates, Ingress rules, autoscaler metrics and whole
 * PersistentVolumeClaim documents. Each function checks its argument list, usually an indentation
 * of 0 to 100 followed by records matched by exact reflected type. It returns text that begins
 * with a line break, so it can follow a key on the template's line, or an empty string when
 * nothing is set. Scalars go through yaml::QuoteScalar, and nested records through yaml::Write
 * shifted to the indentation. ClaimName, ClaimMountPath and ServiceAccountName supply defaults, so
 * claims, volumes and mounts agree on the same names.
 */
#include "internal/generator/podblocks.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/generator/blocks.hpp"
#include "internal/generator/manifests.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::generator {

namespace {

using Args = std::vector<render::Value>;

// Matches only when the reference's type is exactly T's registered type, so a std::optional<T> or
// any other type yields nullptr rather than a conversion. A null reference also yields nullptr.
template <typename T>
const T* recordOf(const render::Value& value) {
  const auto* r = std::get_if<reflect::Ref>(&value);
  if (r == nullptr || r->ptr == nullptr || r->type != &reflect::TypeOf<T>::Get()) return nullptr;
  return static_cast<const T*>(r->ptr);
}

// An optional record given to a function: absent and nothing both read as
// nullptr.
template <typename T>
const T* optionalOf(const render::Value& value) {
  // Tries std::optional<T> first and then a bare T. An empty optional therefore reads the same as
  // a missing record, and callers test only for nullptr.
  if (const auto* present = recordOf<std::optional<T>>(value)) {
    return present->has_value() ? &**present : nullptr;
  }
  return recordOf<T>(value);
}

// Relies on indentOf having kept the indentation non-negative, since a negative value cast to
// size_t would be huge.
std::string pad(std::int64_t indent) { return std::string(static_cast<std::size_t>(indent), ' '); }

std::string text(std::string_view s) { return yaml::QuoteScalar(s); }

Error wrongArgs(std::string_view want) { return Error(fmt::format("want {}", want)); }

// The first argument must be an integer from 0 to 100. An empty list, a non-integer or an
// out-of-range value gives nullopt, which callers report as wrong arguments.
std::optional<std::int64_t> indentOf(const Args& args) {
  std::optional<std::int64_t> indent = args.empty() ? std::nullopt : render::IntOf(args[0]);
  if (indent && (*indent < 0 || *indent > 100)) return std::nullopt;
  return indent;
}

// True only for plain digits. "3" passes, while "50%", "-1" and "" do not.
bool isCount(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// `lines` (ending with a line break) with every line moved right by `by`.
std::string shifted(std::string_view lines, std::int64_t by) {
  Result<std::string> moved = Nindent(by, lines);
  std::string out = moved ? std::move(moved).value() : std::string(lines);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A node selector requirement needs its operator: the API server takes no
// default for it.
Status checkNodeTerms(const types::Affinity& affinity) {
  // Collects terms from both the required selector and every preferred entry. The first expression
  // without an operator ends the check with an error that names its quoted key.
  if (!affinity.NodeAffinity) return Ok();
  std::vector<const types::NodeSelectorTerm*> terms;
  if (affinity.NodeAffinity->Required) {
    for (const auto& term : affinity.NodeAffinity->Required->NodeSelectorTerms) {
      terms.push_back(&term);
    }
  }
  for (const auto& preferred : affinity.NodeAffinity->Preferred) {
    terms.push_back(&preferred.Preference);
  }
  for (const types::NodeSelectorTerm* term : terms) {
    for (const types::SelectorRequirement& r : term->MatchExpressions) {
      if (r.Operator.empty()) {
        return Error(
            fmt::format("node affinity requirement {} has no operator (In, NotIn, "
                        "Exists, DoesNotExist, Gt or Lt)",
                        text(r.Key)));
      }
    }
  }
  return Ok();
}

// Needs exactly three arguments, and the value must be a reflected reference; anything else is an
// argument error.
Result<render::Value> yamlBlock(const Args& args) {
  std::optional<std::int64_t> indent = indentOf(args);
  std::optional<std::string_view> key =
      args.size() == 3 ? render::TextOf(args[1]) : std::optional<std::string_view>();
  const auto* r = args.size() == 3 ? std::get_if<reflect::Ref>(&args[2]) : nullptr;
  if (!indent || !key || r == nullptr) return wrongArgs("an indentation, a key and a value");
  reflect::Ref value = *r;
  if (value.ptr == nullptr) return render::Value("");
  // A present optional bool or int is written even when false or 0, because its presence is what
  // matters. It is handled before the emptiness test below could drop it.
  if (value.kind() == reflect::Kind::Optional) {
    value = value.OptionalValue();
    if (value.ptr == nullptr) return render::Value("");
    if (value.kind() == reflect::Kind::Bool) {
      return render::Value(
          fmt::format("\n{}{}: {}", pad(*indent), *key, value.AsBool() ? "true" : "false"));
    }
    if (value.kind() == reflect::Kind::Int) {
      return render::Value(fmt::format("\n{}{}: {}", pad(*indent), *key, value.AsInt()));
    }
  }
  if (reflect::IsEmpty(value)) return render::Value("");
  // Affinity is validated before it is written, so a bad node selector fails the render instead of
  // producing a manifest the API server would reject.
  if (value.type == &types::Affinity::Reflect()) {
    if (Status s = checkNodeTerms(*static_cast<const types::Affinity*>(value.ptr)); !s) {
      return s.error();
    }
  }
  switch (value.kind()) {
    case reflect::Kind::String:
      return render::Value(fmt::format("\n{}{}: {}", pad(*indent), *key, text(value.AsString())));
    case reflect::Kind::Int:
      return render::Value(fmt::format("\n{}{}: {}", pad(*indent), *key, value.AsInt()));
    // A bool reaching this point is written as true without reading its value.
    case reflect::Kind::Bool:
      return render::Value(fmt::format("\n{}{}: true", pad(*indent), *key));
    default:
      break;
  }
  // Other kinds are written as block YAML at indent + 2. For example, indent 6 and key affinity
  // give "\n      affinity:" followed by the writer's lines moved right by 8. Output of "{}", "[]"
  // or "null" means nothing to write.
  const std::string written = yaml::Write(value, yaml::WriteOptions{.indent = 2});
  if (written == "{}\n" || written == "[]\n" || written == "null\n") return render::Value("");
  return render::Value(
      fmt::format("\n{}{}:\n{}", pad(*indent), *key, shifted(written, *indent + 2)));
}

// Every argument after the indentation must be a string map, or the whole call fails. A later map
// overwrites an earlier one's key, so {a: 1} then {a: 2} gives a: 2. Both keys and values are
// quoted.
Result<render::Value> annotations(const Args& args) {
  std::optional<std::int64_t> indent = indentOf(args);
  if (!indent || args.size() < 2) return wrongArgs("an indentation and maps");
  reflect::StringMap merged;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto* map = recordOf<reflect::StringMap>(args[i]);
    if (map == nullptr) return wrongArgs("an indentation and maps");
    for (const auto& [key, value] : *map) merged.insert_or_assign(key, value);
  }
  if (merged.empty()) return render::Value("");
  std::string out = fmt::format("\n{}annotations:", pad(*indent));
  for (const auto& [key, value] : merged) {
    out += fmt::format("\n{}{}: {}", pad(*indent + 2), text(key), text(value));
  }
  return render::Value(out);
}

// Writes requests and limits in that order, each only if one of cpu, memory or ephemeral-storage
// is set. Names sit at indent + 2 and entries at indent + 4, and all-empty resources give "".
Result<render::Value> resources(const Args& args) {
  std::optional<std::int64_t> indent = indentOf(args);
  const auto* res = args.size() == 2 ? recordOf<types::ResourceRequirements>(args[1]) : nullptr;
  if (!indent || res == nullptr) return wrongArgs("an indentation and the resources");
  std::string body;
  for (const auto& [name, list] :
       {std::pair{"requests", &res->Requests}, std::pair{"limits", &res->Limits}}) {
    std::string entries;
    for (const auto& [key, value] :
         {std::pair{"cpu", &list->CPU}, std::pair{"memory", &list->Memory},
          std::pair{"ephemeral-storage", &list->EphemeralStorage}}) {
      if (!value->empty())
        entries += fmt::format("\n{}{}: {}", pad(*indent + 4), key, text(*value));
    }
    if (!entries.empty()) body += fmt::format("\n{}{}:{}", pad(*indent + 2), name, entries);
  }
  if (body.empty()) return render::Value("");
  return render::Value(fmt::format("\n{}resources:{}", pad(*indent), body));
}

// Each of the two lines is optional, so the result is "" when no name results and the token flag
// is unset. A flag set to false is still written.
Result<render::Value> serviceAccount(const Args& args) {
  std::optional<std::int64_t> indent = indentOf(args);
  const auto* sa = args.size() == 3 ? recordOf<types::ServiceAccountConfig>(args[1]) : nullptr;
  std::optional<std::string_view> app =
      args.size() == 3 ? render::TextOf(args[2]) : std::optional<std::string_view>();
  if (!indent || sa == nullptr || !app) {
    return wrongArgs("an indentation, the service account and the application's name");
  }
  std::string out;
  if (std::string name = ServiceAccountName(*sa, std::string(*app)); !name.empty()) {
    out += fmt::format("\n{}serviceAccountName: {}", pad(*indent), text(name));
  }
  if (sa->AutomountServiceAccountToken) {
    out += fmt::format("\n{}automountServiceAccountToken: {}", pad(*indent),
                       *sa->AutomountServiceAccountToken ? "true" : "false");
  }
  return render::Value(out);
}

// Every line starts with the prefix p. Without access modes, the default mode is written unquoted.
// The storage class is left out when empty, and the size is always written. Both the claim
// template and the standalone claims use this, so their specs match.
std::string claimSpec(const types::ClaimConfig& claim, const std::string& p) {
  std::string out = fmt::format("\n{}accessModes:", p);
  if (claim.AccessModes.empty()) {
    out += fmt::format("\n{}- {}", p, types::kDefaultAccessMode);
  }
  for (const std::string& mode : claim.AccessModes) out += fmt::format("\n{}- {}", p, text(mode));
  if (!claim.StorageClass.empty()) {
    out += fmt::format("\n{}storageClassName: {}", p, text(claim.StorageClass));
  }
  out += fmt::format("\n{0}resources:\n{0}  requests:\n{0}    storage: {1}", p, text(claim.Size));
  return out;
}

// An absent claim gives "". With indent 2, metadata and spec sit at 4 spaces and the spec's fields
// at 6 spaces.
Result<render::Value> volumeClaimTemplates(const Args& args) {
  std::optional<std::int64_t> indent = indentOf(args);
  if (!indent || args.size() != 2) return wrongArgs("an indentation and the claim template");
  const auto* claim = optionalOf<types::ClaimConfig>(args[1]);
  if (claim == nullptr) return render::Value("");
  const std::string p = pad(*indent);
  return render::Value(
      fmt::format("\n{0}volumeClaimTemplates:\n{0}- metadata:\n{0}    name: {1}\n{0}  spec:{2}", p,
                  text(ClaimName(*claim)), claimSpec(*claim, p + "    ")));
}

// With no hosts, everything goes to a defaultBackend. Otherwise each host lists its paths, and a
// host without paths gets a single "/" path. An empty path type becomes Prefix.
Result<render::Value> ingressRules(const Args& args) {
  std::optional<std::int64_t> indent = indentOf(args);
  const auto* ingress = args.size() == 3 ? recordOf<types::IngressConfig>(args[1]) : nullptr;
  std::optional<std::string_view> app =
      args.size() == 3 ? render::TextOf(args[2]) : std::optional<std::string_view>();
  if (!indent || ingress == nullptr || !app) {
    return wrongArgs("an indentation, the ingress and the application's name");
  }
  const std::string p = pad(*indent);
  // Every backend names the application's service and its port called http; the argument is the
  // prefix for the backend's own lines.
  auto backend = [&](const std::string& at) {
    return fmt::format("\n{0}service:\n{0}  name: {1}\n{0}  port:\n{0}    name: http", at,
                       text(*app));
  };
  if (ingress->Hosts.empty()) {
    return render::Value(fmt::format("\n{}defaultBackend:{}", p, backend(p + "  ")));
  }
  std::string out = fmt::format("\n{}rules:", p);
  static const std::vector<types::IngressPath> kRoot = {{"/", ""}};
  for (const types::IngressHost& host : ingress->Hosts) {
    out += fmt::format("\n{0}- host: {1}\n{0}  http:\n{0}    paths:", p, text(host.Host));
    for (const types::IngressPath& path : host.Paths.empty() ? kRoot : host.Paths) {
      out += fmt::format("\n{0}    - path: {1}\n{0}      pathType: {2}\n{0}      backend:{3}", p,
                         text(path.Path), text(path.PathType.empty() ? "Prefix" : path.PathType),
                         backend(p + "        "));
    }
  }
  return render::Value(out);
}

// A target of 0 is skipped. The metrics header is written before the first target that is set, so
// two zero targets give "".
Result<render::Value> metrics(const Args& args) {
  std::optional<std::int64_t> indent = indentOf(args);
  const auto* hpa = args.size() == 2 ? recordOf<types::AutoscalingConfig>(args[1]) : nullptr;
  if (!indent || hpa == nullptr) return wrongArgs("an indentation and the autoscaling section");
  const std::string p = pad(*indent);
  std::string out;
  for (const auto& [name, target] : {std::pair{"cpu", hpa->TargetCPUUtilizationPercentage},
                                     std::pair{"memory", hpa->TargetMemoryUtilizationPercentage}}) {
    if (target == 0) continue;
    if (out.empty()) out = fmt::format("\n{}metrics:", p);
    out += fmt::format(
        "\n{0}- type: Resource\n{0}  resource:\n{0}    name: {1}\n{0}    target:\n{0}      type: "
        "Utilization\n{0}      averageUtilization: {2}",
        p, name, target);
  }
  return render::Value(out);
}

// Writes complete documents, so no indentation is taken. Claims are separated by "---" lines, and
// each document ends with a line break. The name is the application name, a dash and the claim
// name, the same claimName that ExtraVolumes writes.
Result<render::Value> claims(const Args& args) {
  const auto* app = args.size() == 2 ? recordOf<types::AppConfig>(args[0]) : nullptr;
  const auto* storage = args.size() == 2 ? recordOf<types::StorageConfig>(args[1]) : nullptr;
  if (app == nullptr || storage == nullptr) return wrongArgs("the application and the storage");
  std::string out;
  for (const types::ClaimConfig& claim : storage->Claims) {
    if (!out.empty()) out += "---\n";
    out += fmt::format(
        "apiVersion: v1\nkind: PersistentVolumeClaim\nmetadata:\n  name: {}\n  namespace: {}\n  "
        "labels:\n    app: {}",
        text(app->Name + "-" + ClaimName(claim)), text(app->Namespace), text(app->Name));
    // The app label is always the application name. A user label with the key app is skipped so
    // the key is not written twice.
    for (const auto& [key, value] : app->Labels) {
      if (key != "app") out += fmt::format("\n    {}: {}", text(key), text(value));
    }
    if (!app->Annotations.empty()) {
      out += "\n  annotations:";
      for (const auto& [key, value] : app->Annotations) {
        out += fmt::format("\n    {}: {}", text(key), text(value));
      }
    }
    out += "\nspec:" + claimSpec(claim, "  ") + "\n";
  }
  return render::Value(out);
}

}  // namespace

std::string ClaimName(const types::ClaimConfig& claim) {
  return claim.Name.empty() ? types::kDefaultClaimName : claim.Name;
}

std::string ClaimMountPath(const types::ClaimConfig& claim) {
  return claim.MountPath.empty() ? types::kDefaultMountPath : claim.MountPath;
}

std::string ServiceAccountName(const types::ServiceAccountConfig& account, const std::string& app) {
  if (!account.Name.empty()) return account.Name;
  // With no name and Create false, the result is "", and serviceAccount then leaves the
  // serviceAccountName line out.
  return account.Create ? app : std::string();
}

std::string HeadlessServiceName(const types::ProjectConfig& config) {
  // For an application named web with no service name set, this gives web-headless.
  return config.StatefulSet.ServiceName.empty() ? config.App.Name + "-headless"
                                                : config.StatefulSet.ServiceName;
}

// Starts at index first and matches each argument by type: a mount list, a storage section whose
// claims mount at their paths, or a claim template. Other arguments, including an empty optional
// claim, add nothing.
std::string ExtraMounts(const std::string& p, const Args& args, std::size_t first) {
  std::string out;
  for (std::size_t i = first; i < args.size(); ++i) {
    if (const auto* mounts = recordOf<std::vector<types::VolumeMount>>(args[i])) {
      for (const types::VolumeMount& m : *mounts) {
        out += fmt::format("\n{0}- name: {1}\n{0}  mountPath: {2}", p, text(m.Name),
                           text(m.MountPath));
        if (!m.SubPath.empty()) out += fmt::format("\n{}  subPath: {}", p, text(m.SubPath));
        if (m.ReadOnly) out += fmt::format("\n{}  readOnly: true", p);
      }
    } else if (const auto* storage = recordOf<types::StorageConfig>(args[i])) {
      for (const types::ClaimConfig& claim : storage->Claims) {
        out += fmt::format("\n{0}- name: {1}\n{0}  mountPath: {2}", p, text(ClaimName(claim)),
                           text(ClaimMountPath(claim)));
      }
    } else if (const auto* claim = optionalOf<types::ClaimConfig>(args[i])) {
      out += fmt::format("\n{0}- name: {1}\n{0}  mountPath: {2}", p, text(ClaimName(*claim)),
                         text(ClaimMountPath(*claim)));
    }
  }
  return out;
}

// Volume names come from ClaimName, the same as ExtraMounts, so each mount finds its volume.
std::string ExtraVolumes(const std::string& p, const Args& args, std::size_t first) {
  std::string out;
  for (std::size_t i = first; i < args.size(); ++i) {
    if (const auto* volumes = recordOf<std::vector<types::Volume>>(args[i])) {
      for (const types::Volume& v : *volumes) {
        // The writer lays the volume out; its first line takes the item's dash.
        std::string written = yaml::Write(reflect::RefOf(v), yaml::WriteOptions{.indent = 2});
        // An emptyDir without settings is still the volume's source: the
        // writer leaves empty records out, the API server needs "{}".
        if (v.EmptyDir && reflect::IsEmpty(reflect::RefOf(*v.EmptyDir)))
          written += "emptyDir: {}\n";
        // Moves every line right by the prefix plus two, then replaces the first line's leading
        // p.size() + 2 characters with the prefix and "- ". With p of two spaces, the lines move
        // by 4, and the first becomes "  - " plus its content.
        std::string moved = shifted(written, static_cast<std::int64_t>(p.size()) + 2);
        out += "\n" + p + "- " + moved.substr(p.size() + 2);
      }
    } else if (const auto* storage = recordOf<types::StorageConfig>(args[i]);
               storage != nullptr && !args.empty()) {
      // The application record is read from the last argument, and its name prefixes each
      // claimName as in the documents that claims writes.
      const auto* app = recordOf<types::AppConfig>(args.back());
      for (const types::ClaimConfig& claim : storage->Claims) {
        out += fmt::format(
            "\n{0}- name: {1}\n{0}  persistentVolumeClaim:\n{0}    claimName: {2}", p,
            text(ClaimName(claim)),
            text((app != nullptr ? app->Name : std::string()) + "-" + ClaimName(claim)));
      }
    }
  }
  return out;
}

// Registers the blocks under the names templates call them by. A name that is already present is
// replaced.
void AddPodBlockFuncs(render::FuncMap& funcs) {
  funcs["quote"] = [](const Args& args) -> Result<render::Value> {
    std::optional<std::string_view> t =
        args.size() == 1 ? render::TextOf(args[0]) : std::optional<std::string_view>();
    if (!t) return wrongArgs("a text");
    return render::Value(text(*t));
  };
  // Plain digits are returned unquoted, so YAML reads them as a number, while anything else is
  // quoted. "3" gives 3, and "50%" is written as a quoted string.
  funcs["count"] = [](const Args& args) -> Result<render::Value> {
    std::optional<std::string_view> t =
        args.size() == 1 ? render::TextOf(args[0]) : std::optional<std::string_view>();
    if (!t) return wrongArgs("a text");
    return render::Value(isCount(*t) ? std::string(*t) : text(*t));
  };
  funcs["yamlBlock"] = yamlBlock;
  funcs["annotations"] = annotations;
  funcs["resources"] = resources;
  funcs["serviceAccount"] = serviceAccount;
  funcs["volumeClaimTemplates"] = volumeClaimTemplates;
  funcs["ingressRules"] = ingressRules;
  funcs["metrics"] = metrics;
  funcs["claims"] = claims;
}

}  // namespace quarvel::generator
