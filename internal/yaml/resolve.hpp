// Scalar resolution shared by the reader, the decoders and the writer of the
// yaml package (not part of the package's public interface).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarvel::yaml::detail {

// The kind a scalar stands for.
enum class ScalarKind { Null, Bool, Int, Float, Timestamp, String };

// Resolves a plain scalar the wide way: YAML 1.2 core forms plus the integer
// forms of YAML 1.1 (0b101, 017, 1_000) and dates and timestamps. The typed
// decode reads by this rule, and the writer quotes every text that it would
// not give back as text.
ScalarKind ResolveWide(std::string_view text);

// Resolves a plain scalar by the YAML 1.2 core schema only.
ScalarKind ResolveCore(std::string_view text);

// The older yes/no words (y, yes, on, n, no, off in their usual
// capitalisations): their truth value, or nothing for any other text.
std::optional<bool> OldBool(std::string_view text);

// A number in sexagesimal form such as 1:20 or 190:20:30.5.
bool IsSexagesimal(std::string_view text);

// Parses an integer in any form ResolveWide accepts as Int; nothing when the
// text is no integer or does not fit in 64 bits.
std::optional<std::int64_t> ParseWideInt(std::string_view text);

// Parses an integer in YAML 1.2 core form (decimal, 0o, 0x).
std::optional<std::int64_t> ParseCoreInt(std::string_view text);

// Parses a float in YAML 1.2 core form, .inf and .nan included.
std::optional<double> ParseCoreFloat(std::string_view text);

// The short form of a tag as libyaml reports it: "tag:yaml.org,2002:str"
// becomes "!!str"; other tags are kept.
std::string ShortTag(std::string_view tag);

// A text in double quotes with Go-style escapes, as "%#v" shows a text.
std::string QuoteLiteral(std::string_view text);

}  // namespace quarvel::yaml::detail
