/*
 * Works out who is running the program from environment variables. Detect reads through a Lookup
 * function, so tests can feed it a map while Current passes the process environment and whether
 * standard input is a terminal. Each fact is the first non-empty value among a fixed list of
 * variable names, passed through Printable; the run URL is composed from three variables first and
 * taken from its list only when that fails. Describe joins whatever was found into one line.
 */
#include "internal/pipeline/pipeline.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>

namespace quarvel::pipeline {
namespace {

// Longer values are cut to this many bytes; a 1000-byte run id comes back 256 bytes long.
constexpr std::size_t kMaxValue = 256;

// Each fact in the order the CI systems are tried: GitHub Actions, GitLab CI,
// Jenkins, Azure Pipelines, CircleCI, Buildkite.
constexpr std::array kRunIdNames{"GITHUB_RUN_ID", "CI_PIPELINE_ID",   "BUILD_NUMBER",
                                 "BUILD_BUILDID", "CIRCLE_BUILD_NUM", "BUILDKITE_BUILD_ID"};
// Two of the six systems have no entry here; the run URL of one of them is composed by
// ComposedRunUrl, which is tried before this list.
constexpr std::array kRunUrlNames{"CI_PIPELINE_URL", "BUILD_URL", "CIRCLE_BUILD_URL",
                                  "BUILDKITE_BUILD_URL"};
constexpr std::array kCommitNames{"GITHUB_SHA",          "CI_COMMIT_SHA", "GIT_COMMIT",
                                  "BUILD_SOURCEVERSION", "CIRCLE_SHA1",   "BUILDKITE_COMMIT"};
constexpr std::array kActorNames{"GITHUB_ACTOR",    "GITLAB_USER_LOGIN",
                                 "BUILD_USER_ID",   "BUILD_REQUESTEDFOR",
                                 "CIRCLE_USERNAME", "BUILDKITE_BUILD_CREATOR"};

// Cuts first and replaces after, so at most kMaxValue bytes are scanned; bytes below 0x20 and 0x7f
// become '?', while bytes from 0x80 up pass unchanged.
std::string Printable(std::string value) {
  if (value.size() > kMaxValue) value.resize(kMaxValue);
  for (char& c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return value;
}

// An unset variable and an empty one are treated alike, both moving on to the next name; "" when
// no name has a value.
template <std::size_t N>
std::string First(const Lookup& env, const std::array<const char*, N>& names) {
  for (const char* name : names) {
    if (auto value = env(name); value && !value->empty()) return Printable(*value);
  }
  return "";
}

// Compares without regard to case: OR with 0x20 lowers an ASCII capital, so "TRUE" matches, while
// "1" or "truthy" never does.
bool IsTrue(const std::optional<std::string>& value) {
  if (!value || value->size() != 4) return false;
  static constexpr std::string_view kTrue = "true";
  for (std::size_t i = 0; i < 4; ++i) {
    if (((*value)[i] | 0x20) != kTrue[i]) return false;
  }
  return true;
}

// GitHub Actions names no URL for the run; it is composed from the server,
// the repository and the run id.
std::string ComposedRunUrl(const Lookup& env) {
  auto server = env("GITHUB_SERVER_URL");
  auto repository = env("GITHUB_REPOSITORY");
  auto run = env("GITHUB_RUN_ID");
  if (!server || !repository || !run || server->empty() || repository->empty() || run->empty()) {
    return "";
  }
  // Printable runs over the whole joined URL, so the length cap counts the server and repository
  // too.
  return Printable(*server + "/" + *repository + "/actions/runs/" + *run);
}

}  // namespace

// The commit is cut to its first 12 characters; a space goes only between parts that are present,
// so an empty Identity gives "".
std::string Identity::Describe() const {
  std::string text;
  auto add = [&text](std::string_view part) {
    if (!text.empty()) text += ' ';
    text += part;
  };
  if (!RunId.empty()) add("run " + RunId);
  if (!Actor.empty()) add("by " + Actor);
  if (!Commit.empty()) add("at " + Commit.substr(0, 12));
  if (!RunUrl.empty()) add("(" + RunUrl + ")");
  return text;
}

Identity Detect(const Lookup& env, bool stdin_is_terminal) {
  Identity identity;
  // CI set to true at an interactive terminal counts as a person, not a pipeline.
  identity.InPipeline = IsTrue(env("CI")) && !stdin_is_terminal;
  identity.RunId = First(env, kRunIdNames);
  identity.RunUrl = ComposedRunUrl(env);
  if (identity.RunUrl.empty()) identity.RunUrl = First(env, kRunUrlNames);
  identity.Commit = First(env, kCommitNames);
  identity.Actor = First(env, kActorNames);
  return identity;
}

Identity Current() {
  Lookup env = [](std::string_view name) -> std::optional<std::string> {
    if (const char* value = std::getenv(std::string(name).c_str())) return std::string(value);
    return std::nullopt;
  };
  // isatty gives 1 only for a terminal, and 0 both for a non-terminal and on error, so either
  // counts as no terminal.
  return Detect(env, ::isatty(STDIN_FILENO) == 1);
}

std::string LocalUser() {
  for (const char* name : {"USER", "LOGNAME"}) {
    // An empty USER falls through to LOGNAME, and an empty LOGNAME to the numeric user id.
    if (const char* user = std::getenv(name); user && *user) return user;
  }
  return std::to_string(::geteuid());
}

std::string HostName() {
  char name[256] = {};
  // One byte less than the buffer is passed, so the zeroed last byte still ends the string if a
  // long name comes back cut without a terminator.
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace quarvel::pipeline
