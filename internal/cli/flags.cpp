// Option parsing for one command: long and short forms, values inline or
// in the next word, bare yes/no options, and "--" ending the options.
#include "internal/cli/flags.hpp"

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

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

Result<std::string> parseInt(std::string_view text) {
  std::string s(text);
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  bool digits_only = !s.empty() && s.find_first_not_of("+-0123456789") == std::string::npos;
  if (!digits_only || end == s.c_str() || *end != '\0') {
    return Error::Format("strconv.ParseInt: parsing {:?}: invalid syntax", text);
  }
  if (errno == ERANGE) {
    return Error::Format("strconv.ParseInt: parsing {:?}: value out of range", text);
  }
  return std::to_string(v);
}

}  // namespace

Status SetFlagValue(Flag& flag, std::string_view text) {
  Result<std::string> value = std::string(text);
  switch (flag.kind) {
    case FlagKind::String:
      break;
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

bool TakesSeparateValue(const FlagSet& set, const std::string& arg) {
  if (arg.size() < 2 || arg[0] != '-' || arg.find('=') != std::string::npos) return false;
  const Flag* flag =
      arg[1] == '-' ? set.Long(arg.substr(2)) : (arg.size() == 2 ? set.Short(arg[1]) : nullptr);
  return flag != nullptr && flag->kind != FlagKind::Bool;
}

}  // namespace quarvel::cli
