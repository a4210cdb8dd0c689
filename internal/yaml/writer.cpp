// The writer: described records as YAML in the project file format. libyaml's
// emitter is not used because it lays sequences out differently.

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "internal/text/text.hpp"
#include "internal/yaml/resolve.hpp"
#include "internal/yaml/scalar.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::yaml {
namespace {

// Keys longer than this are written as explicit "? key" entries, as YAML
// tooling does, because readers limit the length of an implicit key.
constexpr std::size_t kMaxImplicitKey = 128;

// Empty in the sense of the omission mark: as reflect::IsEmpty, except that
// a present optional record counts as empty when everything in it is empty,
// so that e.g. a valueFrom holding nothing disappears from the file.
// An optional scalar (a yes/no or a number that may be unset) is written
// whenever it is set, false and 0 included: being set is what it says.
bool isScalar(reflect::Kind kind) {
  return kind == reflect::Kind::String || kind == reflect::Kind::Int || kind == reflect::Kind::Bool;
}

bool isEmpty(reflect::Ref value) {
  switch (value.kind()) {
    case reflect::Kind::Optional: {
      reflect::Ref present = value.OptionalValue();
      if (present.ptr != nullptr && isScalar(present.kind())) return false;
      return present.ptr == nullptr || isEmpty(present);
    }
    case reflect::Kind::Record:
      for (const reflect::Field& f : value.type->fields) {
        if (!isEmpty(value.FieldRef(f))) return false;
      }
      return true;
    default:
      return reflect::IsEmpty(value);
  }
}

// Digits only: a field that holds a count or a percentage ("3", "50%")
// writes a count as a number, as the cluster reads it.
bool isCount(const std::string& s) {
  return !s.empty() && s.size() < 10 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         (s == "0" || s[0] != '0');
}

class Writer {
 public:
  explicit Writer(const WriteOptions& options)
      : step_(options.indent > 0 ? options.indent : 2), lower_(options.lowerCaseFieldNames) {}

  // Writes the lines of a record, map or list whose entries stand at column
  // `indent`. The first line starts with `first` in place of its indentation
  // when given (a list item's "- "). Returns false when nothing was written.
  bool Block(reflect::Ref value, int indent, const std::string* first) {
    bool wrote = false;
    auto lead = [&]() {
      if (!wrote && first != nullptr) {
        out_ += *first;
      } else {
        out_.append(static_cast<std::size_t>(indent), ' ');
      }
      wrote = true;
    };
    switch (value.kind()) {
      case reflect::Kind::Record:
        for (const reflect::Field& f : value.type->fields) {
          reflect::Ref field = value.FieldRef(f);
          if (f.omitEmpty && isEmpty(field)) continue;
          lead();
          out_ += lower_ ? text::ToLower(f.name) : f.key;
          out_ += ':';
          if (f.format == "int-or-percent" && field.kind() == reflect::Kind::String &&
              isCount(field.AsString())) {
            out_ += fmt::format(" {}\n", field.AsString());  // a count reads back as a count
            continue;
          }
          EntryValue(field, indent);
        }
        break;
      case reflect::Kind::Optional:
        if (value.OptionalValue().ptr == nullptr) return false;
        return Block(value.OptionalValue(), indent, first);
      case reflect::Kind::StringMap: {
        std::vector<const std::pair<const std::string, std::string>*> entries;
        for (const auto& entry : value.AsStringMap()) entries.push_back(&entry);
        std::sort(entries.begin(), entries.end(),
                  [](const auto* a, const auto* b) { return KeyLess(a->first, b->first); });
        for (const auto* entry : entries) {
          lead();
          mapKey(entry->first, indent);
          out_ += ':';
          textValue(entry->second, indent);
        }
        break;
      }
      case reflect::Kind::RecordMap:
        for (const std::string& key : value.MapKeys()) {
          lead();
          mapKey(key, indent);
          out_ += ':';
          EntryValue(value.MapFind(key), indent);
        }
        break;
      case reflect::Kind::List: {
        std::string dash = std::string(static_cast<std::size_t>(indent), ' ') + "- ";
        for (std::size_t i = 0; i < value.ListSize(); ++i) {
          std::string prefix = dash;
          if (!wrote && first != nullptr) prefix = *first + "- ";
          wrote = true;
          listItem(value.ListAt(i), indent + 2, prefix);
        }
        break;
      }
      default:  // scalars are written by EntryValue
        break;
    }
    return wrote;
  }

  std::string Take() { return std::move(out_); }

  // Writes what follows "key:" for a value whose key stands at `indent`.
  void EntryValue(reflect::Ref value, int indent) {
    switch (value.kind()) {
      case reflect::Kind::String:
        return textValue(value.AsString(), indent);
      case reflect::Kind::Int:
        out_ += fmt::format(" {}\n", value.AsInt());
        return;
      case reflect::Kind::Bool:
        out_ += value.AsBool() ? " true\n" : " false\n";
        return;
      case reflect::Kind::StringMap:
      case reflect::Kind::List:
      case reflect::Kind::Record:
      case reflect::Kind::RecordMap:
      case reflect::Kind::Optional:
        break;
    }
    if (value.kind() == reflect::Kind::Optional && value.OptionalValue().ptr == nullptr) {
      out_ += " null\n";
      return;
    }
    if (value.kind() == reflect::Kind::Optional && isScalar(value.OptionalValue().kind())) {
      return EntryValue(value.OptionalValue(), indent);
    }
    std::size_t mark = out_.size();
    out_ += '\n';
    if (!Block(value, indent + step_, nullptr)) {
      out_.resize(mark);
      out_ += value.kind() == reflect::Kind::List ? " []\n" : " {}\n";
    }
  }

 private:
  void listItem(reflect::Ref item, int content_indent, const std::string& prefix) {
    switch (item.kind()) {
      case reflect::Kind::String:
      case reflect::Kind::Int:
      case reflect::Kind::Bool:
        out_ += prefix;
        out_.pop_back();  // entryValue starts with its own blank
        // A block scalar's lines are placed from the column of the dash.
        EntryValue(item, content_indent - 2);
        return;
      default:
        break;
    }
    if (item.kind() == reflect::Kind::Optional && item.OptionalValue().ptr == nullptr) {
      out_ += prefix + "null\n";
      return;
    }
    if (item.kind() == reflect::Kind::Optional && isScalar(item.OptionalValue().kind())) {
      return listItem(item.OptionalValue(), content_indent, prefix);
    }
    if (!Block(item, content_indent, &prefix)) {
      out_ += prefix + (item.kind() == reflect::Kind::List ? "[]\n" : "{}\n");
    }
  }

  void mapKey(const std::string& key, int indent) {
    if (key.size() > kMaxImplicitKey) {
      out_ += "? " + detail::QuoteKey(key) + '\n';
      out_.append(static_cast<std::size_t>(indent), ' ');
      return;
    }
    out_ += detail::QuoteKey(key);
  }

  void textValue(const std::string& text, int indent) {
    out_ += ' ';
    detail::AppendScalar(out_, text, indent, step_);
  }

  int step_;
  bool lower_;
  std::string out_;
};

}  // namespace

std::string Write(reflect::Ref record, const WriteOptions& options) {
  Writer writer(options);
  switch (record.kind()) {
    case reflect::Kind::String:
    case reflect::Kind::Int:
    case reflect::Kind::Bool:
      writer.EntryValue(record, 0);
      return writer.Take().substr(1);  // no key, so no blank after it
    default:
      break;
  }
  if (!writer.Block(record, 0, nullptr)) {
    bool absent = record.kind() == reflect::Kind::Optional;
    return absent ? "null\n" : record.kind() == reflect::Kind::List ? "[]\n" : "{}\n";
  }
  return writer.Take();
}

}  // namespace quarvel::yaml
