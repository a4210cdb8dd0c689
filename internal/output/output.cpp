#include "internal/output/output.hpp"

#include <cmath>
#include <iomanip>
#include <utility>

#include <nlohmann/json.hpp>

#include "internal/yaml/yaml.hpp"

namespace quarvel::output {

namespace {

// Moves the texts of `value` into the JSON tree instead of copying them:
// a config map may hold most of the input.
nlohmann::json toJSON(yaml::Value&& value) {
  auto& data = value.data;
  if (auto* b = std::get_if<bool>(&data)) return *b;
  if (auto* i = std::get_if<std::int64_t>(&data)) return *i;
  if (auto* d = std::get_if<double>(&data)) {
    // JSON has no infinities or NaN; keep what the document said.
    if (std::isfinite(*d)) return *d;
    return std::isnan(*d) ? ".nan" : (*d > 0 ? ".inf" : "-.inf");
  }
  if (auto* s = std::get_if<std::string>(&data)) return std::move(*s);
  if (auto* list = std::get_if<yaml::List>(&data)) {
    nlohmann::json array = nlohmann::json::array();
    for (yaml::Value& item : *list) array.push_back(toJSON(std::move(item)));
    return array;
  }
  if (auto* map = std::get_if<yaml::Map>(&data)) {
    nlohmann::json object = nlohmann::json::object();
    for (auto& [key, item] : *map) object[key] = toJSON(std::move(item));
    return object;
  }
  return nullptr;
}

}  // namespace

Status WriteJSONList(std::string manifests, std::ostream& out) {
  nlohmann::json items = nlohmann::json::array();
  // Every document ends with a "---" line at the start of a line; the
  // documents' own lines below the top level are indented.
  std::size_t start = 0;
  while (start < manifests.size()) {
    std::size_t end = manifests.find("\n---\n", start);
    end = end == std::string::npos ? manifests.size() : end + 1;
    Result<yaml::Value> doc =
        yaml::DecodeGeneric(std::string_view(manifests).substr(start, end - start));
    if (!doc) return doc.error();
    if (!doc->IsNull()) items.push_back(toJSON(std::move(*doc)));
    start = end + 4;
  }
  std::string().swap(manifests);
  nlohmann::json list = nlohmann::json::object();
  list["apiVersion"] = "v1";
  list["items"] = std::move(items);
  list["kind"] = "List";
  out << std::setw(4) << list << '\n';
  return Ok();
}

}  // namespace quarvel::output
