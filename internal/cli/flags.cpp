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

Result<bool> parseBool(std::string_view text) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return true;
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return false;
  }
  return Error::Format("strconv.ParseBool: parsing {:?}: invalid syntax", text);
}

// Integers as option values are written the way Kubernetes tooling accepts
// them: decimal, 0x/0o/0b prefixes, a leading 0 for octal, and underscores
// between digits when a prefix is given ("0x_1F", "1_000" is not decimal).
Result<std::int64_t> parseInt(std::string_view text) {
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
  return negative ? static_cast<std::int64_t>(~magnitude + 1)
                  : static_cast<std::int64_t>(magnitude);
}

// Checks `text` for the option's kind and gives the converted value to the
// option's field; returns the value in its printed form.
Result<std::string> store(Flag& flag, std::string_view text) {
  switch (flag.kind) {
    case FlagKind::String:
      *std::get<std::string*>(flag.target) = text;
      return std::string(text);
    case FlagKind::StringArray: {
      // One count for the whole process keeps the order across options.
      static std::size_t given = 0;
      auto& values = *std::get<std::vector<Occurrence>*>(flag.target);
      values.push_back(Occurrence{++given, std::string(text)});
      std::vector<std::string_view> texts;
      texts.reserve(values.size());
      for (const Occurrence& o : values) texts.emplace_back(o.value);
      return fmt::format("[{}]", fmt::join(texts, ","));
    }
    case FlagKind::Bool: {
      auto value = parseBool(text);
      if (!value) return value.error();
      *std::get<bool*>(flag.target) = *value;
      return std::string(*value ? "true" : "false");
    }
    case FlagKind::Int: {
      auto value = parseInt(text);
      if (!value) return value.error();
      *std::get<std::int64_t*>(flag.target) = *value;
      return std::to_string(*value);
    }
    case FlagKind::Duration: {
      auto value = duration::Parse(text);
      if (!value) return value.error();
      // Every duration option is a span of time to wait or look: a negative
      // one has no meaning and must not reach kubectl or a deadline.
      if (*value < duration::Duration::zero()) {
        return Error(fmt::format("negative duration \"{}\"", text), ErrorKind::InvalidInput);
      }
      *std::get<duration::Duration*>(flag.target) = *value;
      return std::string(text);
    }
  }
  return Error("unknown option kind");
}

// The words being parsed and the place of the current one.
struct Words {
  const std::vector<std::string>& args;
  std::size_t at = 0;

  const std::string& Current() const { return args[at]; }
  bool HasNext() const { return at + 1 < args.size(); }
  const std::string& TakeNext() { return args[++at]; }
};

// "--name=value", "--name" for a yes/no option, "--name value".
Status parseLong(const FlagSet& set, Words& words) {
  std::string body = words.Current().substr(2);
  std::size_t eq = body.find('=');
  std::string name = body.substr(0, eq);
  Flag* flag = set.Long(name);
  if (flag == nullptr) return Error::Format("unknown flag: --{}", name);
  if (eq != std::string::npos) return SetFlagValue(*flag, body.substr(eq + 1));
  if (flag->kind == FlagKind::Bool) return SetFlagValue(*flag, "true");
  if (words.HasNext()) return SetFlagValue(*flag, words.TakeNext());
  return Error::Format("flag needs an argument: --{}", name);
}

// True when the option took its value: from the cluster or the next word.
Result<bool> tookValue(const Status& set) {
  if (!set) return set.error();
  return true;
}

// The letter at `at` of a cluster of short options ("abc" of "-abc"). A
// yes/no option lets the cluster go on; any other takes the rest of the
// cluster ("-cvalue", "-c=value") or the next word ("-c value").
Result<bool> parseShort(const FlagSet& set, Words& words, const std::string& shorts,
                        std::size_t at) {
  char letter = shorts[at];
  Flag* flag = set.Short(letter);
  if (flag == nullptr) {
    return Error::Format("unknown shorthand flag: '{}' in -{}", letter, shorts);
  }
  std::string rest = shorts.substr(at + 1);
  if (!rest.empty() && rest[0] == '=') return tookValue(SetFlagValue(*flag, rest.substr(1)));
  if (flag->kind == FlagKind::Bool) {
    if (Status st = SetFlagValue(*flag, "true"); !st) return st.error();
    return false;
  }
  if (!rest.empty()) return tookValue(SetFlagValue(*flag, rest));
  if (words.HasNext()) return tookValue(SetFlagValue(*flag, words.TakeNext()));
  return Error::Format("flag needs an argument: '{}' in -{}", letter, shorts);
}

// A cluster of short options: "-abc", "-cvalue", "-c=value", "-c value".
Status parseShorts(const FlagSet& set, Words& words) {
  std::string shorts = words.Current().substr(1);
  for (std::size_t at = 0; at < shorts.size(); ++at) {
    Result<bool> took = parseShort(set, words, shorts, at);
    if (!took) return took.error();
    if (*took) break;
  }
  return Ok();
}

}  // namespace

Status SetFlagValue(Flag& flag, std::string_view text) {
  Result<std::string> value = store(flag, text);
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
  for (Words words{args}; words.at < args.size(); ++words.at) {
    const std::string& arg = words.Current();
    if (arg == "--") {
      positionals.insert(positionals.end(), args.begin() + static_cast<long>(words.at) + 1,
                         args.end());
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      positionals.push_back(arg);
      continue;
    }
    Status parsed = arg[1] == '-' ? parseLong(set, words) : parseShorts(set, words);
    if (!parsed) return parsed.error();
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
