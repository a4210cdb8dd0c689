// Option parsing for one command: long and short forms, values inline or
// in the next word, bare yes/no options, and "--" ending the options.
#include "internal/cli/flags.hpp"

#include <cctype>
#include <cstdint>

#include <fmt/format.h>

#include "internal/text/text.hpp"

namespace quarvel::cli {

namespace {

std::string displayName(const Flag& f) {
  return f.shorthand != 0 ? fmt::format("-{}, --{}", f.shorthand, f.name)
                          : fmt::format("--{}", f.name);
}

Result<std::string> parseBool(std::string_view text) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return std::string("true");
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return std::string("false");
  }
  return Error::Format("strconv.ParseBool: parsing {:?}: invalid syntax", text);
}

// Integers as option values are written the way Kubernetes tooling accepts
// them: decimal, 0x/0o/0b prefixes, a leading 0 for octal, and underscores
// between digits when a prefix is given ("0x_1F", "1_000" is not decimal).
Result<std::string> parseInt(std::string_view text) {
  auto syntax = [&] {
    return Error::Format("strconv.ParseInt: parsing {:?}: invalid syntax", text);
  };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return syntax();
  int base = 10;
  bool prefixed = false;
  if (s.size() > 1 && s[0] == '0') {
    char p = static_cast<char>(std::tolower(static_cast<unsigned char>(s[1])));
    if (p == 'x' || p == 'o' || p == 'b') {
      base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
    prefixed = true;
  }
  // Underscores only with a prefix, and only between digits (or right after it).
  std::string digits;
  bool last_digit = prefixed;
  for (char c : s) {
    if (c == '_') {
      if (!prefixed || !last_digit) return syntax();
      last_digit = false;
      continue;
    }
    digits += c;
    last_digit = true;
  }
  if (!last_digit) return syntax();
  const text::Magnitude m = text::ParseMagnitude(digits, base);
  if (m.error == text::NumberError::Syntax) return syntax();
  const std::uint64_t magnitude = m.value;
  const std::uint64_t limit = static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0);
  if (m.error == text::NumberError::Range || magnitude > limit) {
    return Error::Format("strconv.ParseInt: parsing {:?}: value out of range", text);
  }
  // Two's complement: negating the magnitude as unsigned gives INT64_MIN too.
  std::int64_t value =
      negative ? static_cast<std::int64_t>(~magnitude + 1) : static_cast<std::int64_t>(magnitude);
  return std::to_string(value);
}

}  // namespace

Status SetFlagValue(Flag& flag, std::string_view text) {
  Result<std::string> value = std::string(text);
  switch (flag.kind) {
    case FlagKind::String:
      break;
    case FlagKind::StringArray: {
      // One count for the whole process keeps the order across options.
      static std::size_t given = 0;
      flag.values.emplace_back(text);
      flag.sequence.push_back(++given);
      value = fmt::format("[{}]", fmt::join(flag.values, ","));
      break;
    }
    case FlagKind::Bool:
      value = parseBool(text);
      break;
    case FlagKind::Int:
      value = parseInt(text);
      break;
    case FlagKind::Duration: {
      auto d = duration::Parse(text);
      if (!d) value = d.error();
      break;
    }
  }
  if (!value) {
    return Error::Format("invalid argument {:?} for {:?} flag: {}", text, displayName(flag),
                         value.error().what());
  }
  flag.value = std::move(*value);
  flag.changed = true;
  return Ok();
}

Flag* FlagSet::Long(std::string_view name) const {
  for (Flag* f : flags) {
    if (f->name == name) return f;
  }
  return nullptr;
}

Flag* FlagSet::Short(char letter) const {
  for (Flag* f : flags) {
    if (f->shorthand == letter) return f;
  }
  return nullptr;
}

Result<std::vector<std::string>> ParseFlags(const FlagSet& set,
                                            const std::vector<std::string>& args) {
  std::vector<std::string> positionals;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      positionals.insert(positionals.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      positionals.push_back(arg);
      continue;
    }
    if (arg[1] == '-') {
      std::string body = arg.substr(2);
      std::size_t eq = body.find('=');
      std::string name = body.substr(0, eq);
      Flag* flag = set.Long(name);
      if (flag == nullptr) return Error::Format("unknown flag: --{}", name);
      if (eq != std::string::npos) {
        if (auto st = SetFlagValue(*flag, body.substr(eq + 1)); !st) return st.error();
      } else if (flag->kind == FlagKind::Bool) {
        if (auto st = SetFlagValue(*flag, "true"); !st) return st.error();
      } else if (i + 1 < args.size()) {
        if (auto st = SetFlagValue(*flag, args[++i]); !st) return st.error();
      } else {
        return Error::Format("flag needs an argument: --{}", name);
      }
      continue;
    }
    // A cluster of short options: "-abc", "-cvalue", "-c=value", "-c value".
    std::string shorts = arg.substr(1);
    for (std::size_t j = 0; j < shorts.size(); ++j) {
      char letter = shorts[j];
      Flag* flag = set.Short(letter);
      if (flag == nullptr) {
        return Error::Format("unknown shorthand flag: '{}' in -{}", letter, shorts);
      }
      std::string rest = shorts.substr(j + 1);
      if (!rest.empty() && rest[0] == '=') {
        if (auto st = SetFlagValue(*flag, rest.substr(1)); !st) return st.error();
        break;
      }
      if (flag->kind == FlagKind::Bool) {
        if (auto st = SetFlagValue(*flag, "true"); !st) return st.error();
        continue;
      }
      if (!rest.empty()) {
        if (auto st = SetFlagValue(*flag, rest); !st) return st.error();
      } else if (i + 1 < args.size()) {
        if (auto st = SetFlagValue(*flag, args[++i]); !st) return st.error();
      } else {
        return Error::Format("flag needs an argument: '{}' in -{}", letter, shorts);
      }
      break;
    }
  }
  return positionals;
}

std::string FlagValueName(const Flag& flag) {
  switch (flag.kind) {
    case FlagKind::String:
      return "string";
    case FlagKind::Int:
      return "int";
    case FlagKind::Duration:
      return "duration";
    case FlagKind::StringArray:
      return "stringArray";
    case FlagKind::Bool:
      return "";
  }
  return "";
}

std::string FlagDefaultSuffix(const Flag& flag) {
  const std::string& d = flag.defaultValue;
  switch (flag.kind) {
    case FlagKind::String:
      return d.empty() ? "" : fmt::format(" (default \"{}\")", d);
    case FlagKind::Int:
      return d == "0" ? "" : fmt::format(" (default {})", d);
    case FlagKind::Duration:
      return d == "0s" ? "" : fmt::format(" (default {})", d);
    case FlagKind::StringArray:
      return d == "[]" ? "" : fmt::format(" (default {})", d);
    case FlagKind::Bool:
      return d == "false" ? "" : fmt::format(" (default {})", d);
  }
  return "";
}

bool TakesSeparateValue(const FlagSet& set, const std::string& arg) {
  if (arg.size() < 2 || arg[0] != '-' || arg.find('=') != std::string::npos) return false;
  const Flag* flag =
      arg[1] == '-' ? set.Long(arg.substr(2)) : (arg.size() == 2 ? set.Short(arg[1]) : nullptr);
  return flag != nullptr && flag->kind != FlagKind::Bool;
}

}  // namespace quarvel::cli
