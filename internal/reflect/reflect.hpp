// Field descriptions of quarvel's records. Each record type describes its
// fields once (name, YAML key, omission mark, accessor); the YAML writer, the
// typed YAML decode and the template engine all walk records through these
// descriptions instead of keeping hand-written copies per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarvel::reflect {

// The value kinds records are made of.
enum class Kind {
  String,     // std::string
  Int,        // std::int64_t
  Bool,       // bool
  StringMap,  // std::map<std::string, std::string>
  List,       // std::vector<T>
  Optional,   // std::optional<T>: an optional record, absent differs from empty
  Record,     // a struct with a field description
  RecordMap,  // std::map<std::string, T> of records T, entries in the map's key order
};

struct Type;

struct Field {
  std::string name;  // field name as templates see it: "Name", "LivenessProbe"
  std::string key;   // YAML key: "name", "livenessProbe"
  bool omitEmpty = false;
  const Type* type = nullptr;
  void* (*access)(void* record) = nullptr;  // address of this field inside a record

  // What `quarvel validate` checks and `quarvel schema` prints beyond the
  // kind: one sentence for people, the set of allowed texts (the empty text
  // always passes: it stands for the default), the name of a text format
  // ("dns-label", "quantity", ...; for a map, the format of its values), the
  // format of a map's keys, and the bounds of an integer.
  std::string description;
  std::vector<std::string> allowed;
  std::string format;
  std::string keyFormat;
  std::optional<std::int64_t> minimum;
  std::optional<std::int64_t> maximum;
  // A network port: 0 (the default) or 1 to 65535.
  bool port = false;

  // Builders for the members above: MakeField<...>(...).Describe("...").OneOf({...}).
  Field Describe(std::string text) && {
    description = std::move(text);
    return std::move(*this);
  }
  Field OneOf(std::vector<std::string> values) && {
    allowed = std::move(values);
    return std::move(*this);
  }
  Field Format(std::string format_name) && {
    format = std::move(format_name);
    return std::move(*this);
  }
  Field KeyFormat(std::string format_name) && {
    keyFormat = std::move(format_name);
    return std::move(*this);
  }
  Field Range(std::int64_t low, std::int64_t high) && {
    minimum = low;
    maximum = high;
    return std::move(*this);
  }
  Field Port() && {
    port = true;
    return std::move(*this).Range(0, kMaxPort);
  }

  static constexpr std::int64_t kMaxPort = 65535;
};

struct Type {
  Kind kind = Kind::Record;
  // Printed type name as error messages show it: "string", "int64", "bool",
  // "map[string]string", "[]types.SecretRef", "*types.ProbeConfig",
  // "types.AppConfig".
  std::string name;
  std::vector<Field> fields;   // Record only, in declaration order
  const Type* elem = nullptr;  // List, Optional and RecordMap: the element type

  // List operations.
  std::size_t (*size)(const void* list) = nullptr;
  void* (*at)(void* list, std::size_t index) = nullptr;
  void* (*append)(void* list) = nullptr;  // appends a zero value and returns it

  // Optional operations.
  void* (*get)(void* optional) = nullptr;      // nullptr when absent
  void* (*emplace)(void* optional) = nullptr;  // makes a zero value present, returns it

  // RecordMap operations.
  std::vector<std::string> (*keys)(const void* map) = nullptr;   // in the map's order
  void* (*find)(void* map, const std::string& key) = nullptr;    // nullptr when absent
  void* (*insert)(void* map, const std::string& key) = nullptr;  // the entry, made zero if new

  // Looks a Record field up by its template name; nullptr when missing.
  const Field* FieldByName(std::string_view field_name) const;
  // Looks a Record field up by its YAML key; nullptr when missing.
  const Field* FieldByKey(std::string_view yaml_key) const;
};

using StringMap = std::map<std::string, std::string>;

// A view of one value together with its type. It does not own the value.
struct Ref {
  const Type* type = nullptr;
  void* ptr = nullptr;

  Kind kind() const { return type->kind; }
  std::string& AsString() const { return *static_cast<std::string*>(ptr); }
  std::int64_t& AsInt() const { return *static_cast<std::int64_t*>(ptr); }
  bool& AsBool() const { return *static_cast<bool*>(ptr); }
  StringMap& AsStringMap() const { return *static_cast<StringMap*>(ptr); }

  Ref FieldRef(const Field& field) const { return Ref{field.type, field.access(ptr)}; }
  std::size_t ListSize() const { return type->size(ptr); }
  Ref ListAt(std::size_t index) const { return Ref{type->elem, type->at(ptr, index)}; }
  Ref ListAppend() const { return Ref{type->elem, type->append(ptr)}; }
  // The present value of an Optional, or a Ref with ptr == nullptr when absent.
  Ref OptionalValue() const { return Ref{type->elem, type->get(ptr)}; }
  Ref OptionalEmplace() const { return Ref{type->elem, type->emplace(ptr)}; }
  std::vector<std::string> MapKeys() const { return type->keys(ptr); }
  // The entry under `key`, or a Ref with ptr == nullptr when there is none.
  Ref MapFind(const std::string& key) const { return Ref{type->elem, type->find(ptr, key)}; }
  Ref MapInsert(const std::string& key) const { return Ref{type->elem, type->insert(ptr, key)}; }
};

// True for the empty value of each kind: "", 0, false, no entries, absent,
// or a record all of whose fields are empty in this sense.
bool IsEmpty(Ref value);

// ---- building descriptions ------------------------------------------------

template <typename T, typename = void>
struct TypeOf;  // TypeOf<T>::Get() returns the description of T

template <>
struct TypeOf<std::string> {
  static const Type& Get();
};
template <>
struct TypeOf<std::int64_t> {
  static const Type& Get();
};
template <>
struct TypeOf<bool> {
  static const Type& Get();
};
template <>
struct TypeOf<StringMap> {
  static const Type& Get();
};

template <typename T>
struct TypeOf<std::vector<T>> {
  static const Type& Get() {
    static const Type type = [] {
      Type t;
      t.kind = Kind::List;
      t.name = "[]" + TypeOf<T>::Get().name;
      t.elem = &TypeOf<T>::Get();
      t.size = [](const void* p) { return static_cast<const std::vector<T>*>(p)->size(); };
      t.at = [](void* p, std::size_t i) -> void* { return &(*static_cast<std::vector<T>*>(p))[i]; };
      t.append = [](void* p) -> void* { return &static_cast<std::vector<T>*>(p)->emplace_back(); };
      return t;
    }();
    return type;
  }
};

template <typename T>
struct TypeOf<std::optional<T>> {
  static const Type& Get() {
    static const Type type = [] {
      Type t;
      t.kind = Kind::Optional;
      t.name = "*" + TypeOf<T>::Get().name;
      t.elem = &TypeOf<T>::Get();
      t.get = [](void* p) -> void* {
        auto* o = static_cast<std::optional<T>*>(p);
        return o->has_value() ? &**o : nullptr;
      };
      t.emplace = [](void* p) -> void* { return &static_cast<std::optional<T>*>(p)->emplace(); };
      return t;
    }();
    return type;
  }
};

// Maps of records by name, ordered by the map's own comparison.
template <typename T, typename Compare>
struct TypeOf<std::map<std::string, T, Compare>, std::void_t<decltype(T::Reflect())>> {
  using Map = std::map<std::string, T, Compare>;
  static const Type& Get() {
    static const Type type = [] {
      Type t;
      t.kind = Kind::RecordMap;
      t.name = "map[string]" + TypeOf<T>::Get().name;
      t.elem = &TypeOf<T>::Get();
      t.keys = [](const void* p) {
        std::vector<std::string> names;
        for (const auto& entry : *static_cast<const Map*>(p)) names.push_back(entry.first);
        return names;
      };
      t.find = [](void* p, const std::string& key) -> void* {
        auto* map = static_cast<Map*>(p);
        auto it = map->find(key);
        return it == map->end() ? nullptr : &it->second;
      };
      t.insert = [](void* p, const std::string& key) -> void* {
        return &(*static_cast<Map*>(p))[key];
      };
      return t;
    }();
    return type;
  }
};

// Records: a struct T with `static const reflect::Type& Reflect();`.
template <typename T>
struct TypeOf<T, std::void_t<decltype(T::Reflect())>> {
  static const Type& Get() { return T::Reflect(); }
};

template <typename T>
Ref RefOf(T& value) {
  return Ref{&TypeOf<std::remove_const_t<T>>::Get(),
             const_cast<void*>(static_cast<const void*>(&value))};
}

namespace detail {
template <typename M>
struct MemberTraits;
template <typename C, typename V>
struct MemberTraits<V C::*> {
  using Class = C;
  using Value = V;
};
}  // namespace detail

inline constexpr bool kOmitEmpty = true;

// Describes one field: MakeField<&AppConfig::Name>("Name", "name", kOmitEmpty).
template <auto Member>
Field MakeField(std::string name, std::string key, bool omit_empty = false) {
  using Traits = detail::MemberTraits<decltype(Member)>;
  Field f;
  f.name = std::move(name);
  f.key = std::move(key);
  f.omitEmpty = omit_empty;
  f.type = &TypeOf<typename Traits::Value>::Get();
  f.access = [](void* record) -> void* {
    return &(static_cast<typename Traits::Class*>(record)->*Member);
  };
  return f;
}

// Describes a field that `Record` inherits from a base record:
// MakeFieldIn<DeploymentConfig, &DeploymentConfig::NodeSelector>(...). The
// field is reached through `Record`, so its place in the record is right
// whatever the base's offset.
template <typename Record, auto Member>
Field MakeFieldIn(std::string name, std::string key, bool omit_empty = false) {
  using Traits = detail::MemberTraits<decltype(Member)>;
  Field f = MakeField<Member>(std::move(name), std::move(key), omit_empty);
  f.access = [](void* record) -> void* {
    return &(static_cast<typename Traits::Class&>(*static_cast<Record*>(record)).*Member);
  };
  return f;
}

// Describes a record type named `name` ("types.AppConfig") with its fields.
Type MakeRecord(std::string name, std::vector<Field> fields);

}  // namespace quarvel::reflect
