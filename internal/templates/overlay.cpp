/*
 * Merges an overlay's YAML mapping into a base mapping, while the shared owners map records which
 * overlay set each leaf path. Into descends wherever both sides are mappings and otherwise calls
 * Replace. Replace refuses a path that another overlay owns, at it or below it, with a different
 * value; otherwise it moves ownership to this overlay and swaps the value in. Base values have no
 * owner, so overlays replace them freely.
 */
#include "internal/templates/overlay.hpp"

#include <fmt/format.h>

#include <memory>

namespace quarvel::templates {

namespace {

// Compares after resolving aliases: scalars by value and tag, sequences and mappings item by item
// in order, so the same keys in another order count as different.
bool sameNode(const yaml::Node& a_start, const yaml::Node& b_start) {
  const yaml::Node& a = a_start.Resolved();
  const yaml::Node& b = b_start.Resolved();
  if (a.kind != b.kind || a.items.size() != b.items.size()) return false;
  if (a.kind == yaml::NodeKind::Scalar) return a.value == b.value && a.tag == b.tag;
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    if (!sameNode(*a.items[i], *b.items[i])) return false;
  }
  return true;
}

// True only when path lies strictly below outer: inside("app.labels.cloud", "app.labels") holds,
// while "app.labelsx" and "app.labels" itself do not.
bool inside(const std::string& path, const std::string& outer) {
  return path.size() > outer.size() && path.compare(0, outer.size(), outer) == 0 &&
         path[outer.size()] == '.';
}

class Merge {
 public:
  Merge(const std::string& name, OverlayOwners& owners) : name_(name), owners_(owners) {}

  // Replaces `slot` (the base's value at `path`) with `value`, unless an
  // earlier overlay set it or a key inside it otherwise.
  Status Replace(std::shared_ptr<yaml::Node>& slot, const std::shared_ptr<yaml::Node>& value,
                 const std::string& path) {
    // Walks the sorted owners from path onward and stops at the first entry that is neither at
    // path nor below it. An entry this overlay set passes, and so does an equal value at exactly
    // path; any other is refused. For example, after overlay a set security.policy.deny, overlay b
    // replacing security.policy with a scalar is refused on security.policy.deny.
    for (auto it = owners_.lower_bound(path); it != owners_.end(); ++it) {
      if (it->first != path && !inside(it->first, path)) break;
      if (it->second == name_) continue;
      if (it->first == path && slot != nullptr && sameNode(*slot, *value)) continue;
      return Error(
          fmt::format("overlays {} and {} both set {}; use one of them, or set the value "
                      "in the project file after init",
                      it->second, name_, it->first));
    }
    // Reached only when no conflict was found, so a refused Replace leaves this path's ownership
    // as it was.
    for (auto it = owners_.lower_bound(path);
         it != owners_.end() && (it->first == path || inside(it->first, path));) {
      it = owners_.erase(it);
    }
    own(*value, path);
    slot = value;
    return Ok();
  }

  // Records this overlay as the owner of each value inside `value`, so that
  // a later overlay conflicts with exactly the values it set.
  void own(const yaml::Node& start, const std::string& path) {
    const yaml::Node& value = start.Resolved();
    // Scalars, sequences and empty mappings are owned as one leaf, while a filled mapping is owned
    // through its leaves, so {labels: {cloud: x}} at app gives app.labels.cloud.
    if (value.kind != yaml::NodeKind::Mapping || value.items.empty()) {
      owners_[path] = name_;
      return;
    }
    for (std::size_t i = 0; i + 1 < value.items.size(); i += 2) {
      own(*value.items[i + 1], path + "." + value.items[i]->Resolved().value);
    }
  }

  Status Into(yaml::Node& base, const yaml::Node& overlay, const std::string& path) {
    for (std::size_t i = 0; i + 1 < overlay.items.size(); i += 2) {
      const yaml::Node& key = overlay.items[i]->Resolved();
      const std::string child = path.empty() ? key.value : path + "." + key.value;
      std::shared_ptr<yaml::Node>* slot = nullptr;
      for (std::size_t j = 0; j + 1 < base.items.size(); j += 2) {
        const yaml::Node& have = base.items[j]->Resolved();
        if (have.kind == yaml::NodeKind::Scalar && have.value == key.value) {
          slot = &base.items[j + 1];
          break;
        }
      }
      const std::shared_ptr<yaml::Node>& value = overlay.items[i + 1];
      // A key the base lacks is appended with a null value, which Replace then fills; a null slot
      // never counts as the same value in the conflict check.
      if (slot == nullptr) {
        base.items.push_back(overlay.items[i]);
        base.items.push_back(nullptr);
        slot = &base.items.back();
      }
      const bool bothMaps = *slot != nullptr && (*slot)->kind == yaml::NodeKind::Mapping &&
                            value->Resolved().kind == yaml::NodeKind::Mapping;
      Status s = bothMaps ? Into(**slot, value->Resolved(), child) : Replace(*slot, value, child);
      if (!s) return s;
    }
    return Ok();
  }

 private:
  const std::string& name_;
  OverlayOwners& owners_;
};

}  // namespace

Status MergeOverlay(yaml::Node& base, const yaml::Node& overlay, const std::string& name,
                    OverlayOwners& owners) {
  const yaml::Node& top = overlay.Resolved();
  if (top.kind != yaml::NodeKind::Mapping || base.kind != yaml::NodeKind::Mapping) {
    return Error(fmt::format("template {} is not a mapping of sections", name));
  }
  return Merge(name, owners).Into(base, top, "");
}

}  // namespace quarvel::templates
