// Whether the rollout a wait followed is still the one this run applied:
// deploys that run at the same time each wait for whatever rollout is
// current, and only the last apply's images end up running.
#include <fmt/format.h>
#include <fmt/ostream.h>
#include <nlohmann/json.hpp>

#include "internal/rollout/rollout.hpp"
#include "internal/text/text.hpp"

namespace quarvel::rollout {

namespace {

using nlohmann::json;

// The annotation where kubectl apply keeps the configuration it applied.
constexpr const char* kLastApplied = "kubectl.kubernetes.io/last-applied-configuration";

const json& member(const json& object, const char* key) {
  static const json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it != object.end() ? *it : kNull;
}

// The images of an object's pod template, init containers first.
std::vector<std::string> templateImages(const json& object) {
  const json& pod = member(member(member(object, "spec"), "template"), "spec");
  std::vector<std::string> images;
  for (const char* list : {"initContainers", "containers"}) {
    const json& containers = member(pod, list);
    if (!containers.is_array()) continue;
    for (const json& c : containers) {
      const json& image = member(c, "image");
      images.push_back(image.is_string() ? image.get<std::string>() : std::string());
    }
  }
  return images;
}

std::string joined(const std::vector<std::string>& images) {
  std::string out;
  for (const std::string& image : images) {
    out += (out.empty() ? "" : ", ") + text::ForTerminal(image);
  }
  return out.empty() ? "no image" : out;
}

}  // namespace

Result<Workload> WorkloadOf(std::string_view object_json) {
  json object;
  try {
    object = json::parse(object_json);
  } catch (const json::exception& e) {
    return Error::Format("cannot read the workload: {}", e.what());
  }
  if (!object.is_object()) return Error("cannot read the workload: not an object");
  Workload live;
  live.Running = templateImages(object);
  const json& applied = member(member(member(object, "metadata"), "annotations"), kLastApplied);
  if (applied.is_string()) {
    try {
      live.LastApplied = templateImages(json::parse(applied.get<std::string>()));
    } catch (const json::exception&) {
      // Not kubectl's: judged by the running images.
    }
  }
  return live;
}

bool Superseded(const Workload& live, const std::vector<std::string>& applied) {
  return (live.LastApplied ? *live.LastApplied : live.Running) != applied;
}

Status RequireOwnRollout(const kube::Client& client, const std::string& object,
                         const std::vector<std::string>& applied, const process::Runner& runner,
                         std::ostream& report) {
  if (applied.empty()) return Ok();
  auto got = client.Object(object, runner);
  auto live = got ? WorkloadOf(*got) : got.error();
  if (!live) {
    fmt::print(report, "⚠️ Cannot tell whether another deploy superseded {}: {}\n", object,
               text::ForTerminal(live.error().what()));
    return Ok();
  }
  if (!Superseded(*live, applied)) return Ok();
  return Error::Format("{} was superseded by another deploy, which runs {}", object,
                       joined(live->Running));
}

}  // namespace quarvel::rollout
