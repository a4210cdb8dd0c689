/*
 * Holds the out-of-line part of the field descriptions: field lookup in a record, the emptiness
 * test that RefOf values are checked with, the shared descriptions of the four basic kinds, and
 * MakeRecord, which builds a record description from its field list.
 */
#include "internal/reflect/reflect.hpp"

namespace quarvel::reflect {

namespace {

Type basicType(Kind kind, std::string name) {
  Type t;
  t.kind = kind;
  t.name = std::move(name);
  return t;
}

}  // namespace

// A linear scan in declaration order: with two fields of the same name the first wins, and a type
// without fields gives nullptr.
const Field* Type::FieldByName(std::string_view field_name) const {
  for (const Field& f : fields) {
    if (f.name == field_name) return &f;
  }
  return nullptr;
}

const Field* Type::FieldByKey(std::string_view yaml_key) const {
  for (const Field& f : fields) {
    if (f.key == yaml_key) return &f;
  }
  return nullptr;
}

// Records recurse field by field. An Optional is empty only when absent, even if the present value
// is itself empty, and a List is non-empty as soon as it has one element, whatever that element
// holds.
bool IsEmpty(Ref value) {
  switch (value.kind()) {
    case Kind::String:
      return value.AsString().empty();
    case Kind::Int:
      return value.AsInt() == 0;
    case Kind::Bool:
      return !value.AsBool();
    case Kind::StringMap:
      return value.AsStringMap().empty();
    case Kind::List:
      return value.ListSize() == 0;
    case Kind::Optional:
      return value.OptionalValue().ptr == nullptr;
    case Kind::RecordMap:
      return value.MapKeys().empty();
    case Kind::Record:
      for (const Field& f : value.type->fields) {
        if (!IsEmpty(value.FieldRef(f))) return false;
      }
      return true;
  }
  return true;
}

// A function-local static is built once on first use, so every string field points at the same
// Type object.
const Type& TypeOf<std::string>::Get() {
  static const Type t = basicType(Kind::String, "string");
  return t;
}
const Type& TypeOf<std::int64_t>::Get() {
  static const Type t = basicType(Kind::Int, "int64");
  return t;
}
const Type& TypeOf<bool>::Get() {
  static const Type t = basicType(Kind::Bool, "bool");
  return t;
}
const Type& TypeOf<StringMap>::Get() {
  static const Type t = basicType(Kind::StringMap, "map[string]string");
  return t;
}

// The fields keep the order given, which FieldByName, FieldByKey and IsEmpty walk.
Type MakeRecord(std::string name, std::vector<Field> fields) {
  Type t = basicType(Kind::Record, std::move(name));
  t.fields = std::move(fields);
  return t;
}

}  // namespace quarvel::reflect
