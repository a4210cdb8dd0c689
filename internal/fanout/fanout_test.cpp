/*
 * Tests Run, PrintSummary and Judge against a real shell child. Run is tried for three contexts at
 * parallelism 1 and 4, checking outcomes in context order, whole prefixed lines on each stream,
 * revisions read from descriptor 3, and Judge's failure message; the summary test checks the
 * table's column layout and the missing-revision dash.
 */
#include "internal/fanout/fanout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace quarvel::fanout {
namespace {

// A child that prints on both streams, reports a revision and fails for the
// context "bad"; "--context C" arrives as $1 and $2.
Plan shellPlan(std::vector<std::string> contexts, std::int64_t parallel) {
  Plan plan;
  plan.program = "/bin/sh";
  // The trailing "sh" fills $0, so "--context C" lands in $1 and $2; "two" has no newline, and
  // "bad" exits 3 before writing its revision.
  plan.args = {"-c",
               "printf 'one %s\\ntwo' \"$2\"; echo \"warn $2\" >&2; "
               "[ \"$2\" = bad ] && exit 3; echo 'revision 7' >&3",
               "sh"};
  plan.contexts = std::move(contexts);
  plan.parallel = parallel;
  return plan;
}

// The lines of `text` that start with `prefix`, in order.
std::string linesOf(const std::string& text, const std::string& prefix) {
  std::istringstream in(text);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    // rfind at position 0 matches only when the line starts with the prefix.
    if (line.rfind(prefix, 0) == 0) kept += line + "\n";
  }
  return kept;
}

TEST(FanOut, PrefixesLinesAndReportsEachChild) {
  // At 4, all three children overlap, so the lines must stay whole and the outcomes in context
  // order even when output interleaves.
  for (std::int64_t parallel : {1, 4}) {
    std::ostringstream out;
    std::ostringstream err;
    auto outcomes = fanout::Run(shellPlan({"eu", "bad", "us"}, parallel), out, err);
    ASSERT_TRUE(outcomes) << outcomes.error().what();
    ASSERT_EQ(outcomes->size(), 3U);
    EXPECT_EQ((*outcomes)[0].context, "eu");
    EXPECT_EQ((*outcomes)[0].exitCode, 0);
    EXPECT_EQ((*outcomes)[0].revision, 7);
    EXPECT_EQ((*outcomes)[1].exitCode, 3);
    EXPECT_FALSE((*outcomes)[1].revision);
    EXPECT_EQ((*outcomes)[2].exitCode, 0);
    // Whole lines only, each with its context; an unfinished last line is
    // ended.
    for (const std::string context : {"eu", "bad", "us"}) {
      const std::string prefix = "[" + context + "] ";
      EXPECT_EQ(linesOf(out.str(), prefix), prefix + "one " + context + "\n" + prefix + "two\n");
      EXPECT_EQ(linesOf(err.str(), prefix), prefix + "warn " + context + "\n");
    }
    const std::string printed = out.str();
    // Two lines for each of three contexts give 6, so no unprefixed line reached standard output.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 6);
    Status judged = Judge(*outcomes, "deploy");
    ASSERT_FALSE(judged);
    EXPECT_EQ(judged.error().what(), std::string("deploy failed on 1 of 3 contexts: bad"));
  }
}

TEST(FanOut, SummaryNamesEachContext) {
  // Fields in order: context, exitCode, took, revision; 1500 ms prints as "1.5s" and a missing
  // revision as "-".
  std::vector<Outcome> outcomes{{"eu", 0, std::chrono::milliseconds(1500), 4},
                                {"us-east", 1, std::chrono::seconds(2), std::nullopt}};
  std::ostringstream out;
  PrintSummary(outcomes, out);
  EXPECT_EQ(out.str(),
            "CONTEXT   RESULT                   DURATION   REVISION\n"
            "eu        succeeded                1.5s       4\n"
            "us-east   failed (exit status 1)   2s         -\n");
  EXPECT_TRUE(Judge({outcomes[0]}, "deploy"));
}

}  // namespace
}  // namespace quarvel::fanout
