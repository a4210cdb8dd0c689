/*
 * Tests Detect through a map-backed Lookup: when a run counts as a pipeline, which variables each
 * CI system is read from, and how values are cleaned and bounded before anyone prints them.
 */
#include "internal/pipeline/pipeline.hpp"

#include <gtest/gtest.h>

#include <map>

namespace quarvel::pipeline {
namespace {

// The map is moved into the lambda, so the Lookup owns its variables; a name absent from the map
// gives nullopt, as an unset variable would.
Lookup From(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    if (auto it = vars.find(std::string(name)); it != vars.end()) return it->second;
    return std::nullopt;
  };
}

TEST(PipelineTest, APipelineNeedsCiTrueAndNoTerminal) {
  struct Case {
    std::map<std::string, std::string> vars;
    bool terminal;
    bool in_pipeline;
  };
  // "TRUE" passes because case is ignored; "1" and "truthy" fail because only the four letters of
  // true count; a terminal makes even "true" fail.
  const Case cases[] = {
      {{{"CI", "true"}}, false, true},    {{{"CI", "TRUE"}}, false, true},
      {{{"CI", "true"}}, true, false},    {{{"CI", "false"}}, false, false},
      {{{"CI", "1"}}, false, false},      {{}, false, false},
      {{{"CI", "truthy"}}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Detect(From(c.vars), c.terminal).InPipeline, c.in_pipeline)
        << (c.vars.empty() ? "unset" : c.vars.begin()->second) << " terminal=" << c.terminal;
  }
}

TEST(PipelineTest, ReadsEachCiSystemsNames) {
  // This run URL is composed from server, repository and run id rather than read from a variable
  // of its own.
  auto github = Detect(From({{"GITHUB_RUN_ID", "77"},
                             {"GITHUB_SERVER_URL", "https://git.example"},
                             {"GITHUB_REPOSITORY", "team/shop"},
                             {"GITHUB_SHA", "0123456789abcdef0123"},
                             {"GITHUB_ACTOR", "alice"}}),
                       false);
  EXPECT_EQ(github.RunUrl, "https://git.example/team/shop/actions/runs/77");
  // The 20-character commit shows only its first 12 characters.
  EXPECT_EQ(github.Describe(),
            "run 77 by alice at 0123456789ab (https://git.example/team/shop/actions/runs/77)");

  auto gitlab = Detect(From({{"CI_PIPELINE_ID", "9"},
                             {"CI_PIPELINE_URL", "https://lab.example/p/9"},
                             {"CI_COMMIT_SHA", "abc"},
                             {"GITLAB_USER_LOGIN", "bob"}}),
                       false);
  EXPECT_EQ(gitlab.Describe(), "run 9 by bob at abc (https://lab.example/p/9)");

  // With no actor or commit set, Describe leaves both out and keeps single spaces.
  auto jenkins =
      Detect(From({{"BUILD_NUMBER", "12"}, {"BUILD_URL", "https://j.example/12/"}}), false);
  EXPECT_EQ(jenkins.Describe(), "run 12 (https://j.example/12/)");

  EXPECT_EQ(Detect(From({}), false).Describe(), "");
}

TEST(PipelineTest, KeepsValuesPrintableAndBounded) {
  // Each control byte, the escape and the bell, becomes '?', printable bytes stay, and the
  // 1000-character run id is cut to 256.
  auto identity = Detect(
      From({{"GITHUB_ACTOR", "eve\x1b]0;owned\a"}, {"GITHUB_RUN_ID", std::string(1000, '7')}}),
      false);
  EXPECT_EQ(identity.Actor, "eve?]0;owned?");
  EXPECT_EQ(identity.RunId.size(), 256U);
}

}  // namespace
}  // namespace quarvel::pipeline
