// The hash chain, the file and syslog destinations and the trail's
// settings, on real files and sockets.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/audit/chain.hpp"
#include "internal/audit/reader.hpp"
#include "internal/audit/sink.hpp"
#include "internal/audit/trail.hpp"
#include "internal/testutil/tempdir.hpp"

namespace quarvel::audit {
namespace {

std::string readAll(const std::string& path) {
  // Binary mode keeps the bytes as written, including a missing final line feed.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// getline strips each line feed and still returns a last line that has none.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each line gets a line feed, so joining the lines of a log that ends in one gives back the same
// text.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

ChainReport verify(const std::string& text) {
  std::istringstream in(text);
  return VerifyChain(in);
}

// A chained log of `n` events written through the file destination.
std::string chainedLog(const testutil::TempDir& dir, int n) {
  FileSink sink(dir.Path("audit.log"));
  for (int i = 1; i <= n; ++i) {
    EXPECT_TRUE(sink.Write(fmt::format(R"({{"timestamp":"2026-01-01T00:00:0{}Z","n":{}}})", i, i)));
  }
  return readAll(dir.Path("audit.log"));
}

TEST(FileSinkTest, AppendsChainedLinesOwnerOnly) {
  testutil::TempDir dir;
  const std::string text = chainedLog(dir, 3);
  std::vector<std::string> lines = linesOf(text);
  ASSERT_EQ(lines.size(), 3u);
  // The first event has seq 1 and links to the hash of the empty string, with the chain fields
  // after the event's own keys.
  EXPECT_EQ(lines[0], R"({"timestamp":"2026-01-01T00:00:01Z","n":1,"seq":1,"prev_sha256":")" +
                          Sha256Hex("") + "\"}");
  // Each later line carries the next seq and the hash of the previous line's text without its line
  // feed.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    nlohmann::json event = nlohmann::json::parse(lines[i]);
    EXPECT_EQ(event["seq"], i + 1);
    EXPECT_EQ(event["prev_sha256"], Sha256Hex(lines[i - 1]));
  }
  struct stat st {};
  ASSERT_EQ(::stat(dir.Path("audit.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(verify(text).Intact);
}

TEST(FileSinkTest, RefusesToContinueABrokenEnd) {
  testutil::TempDir dir;
  // One tail is an unfinished line without a line feed, the other a complete line that is not
  // JSON.
  for (const char* tail : {"{\"partial\":", "not json\n"}) {
    const std::string before = chainedLog(dir, 1) + tail;
    writeAll(dir.Path("audit.log"), before);
    Status written = FileSink(dir.Path("audit.log")).Write(R"({"n":2})");
    EXPECT_FALSE(written) << tail;
    // A refused write leaves the file byte for byte as it was.
    EXPECT_EQ(readAll(dir.Path("audit.log")), before) << "the file is never rewritten";
    // The sink appends to an existing file, so it is removed before the next round builds a fresh
    // log.
    std::remove(dir.Path("audit.log").c_str());
  }
}

TEST(FileSinkTest, ConcurrentWritersKeepOneChain) {
  testutil::TempDir dir;
  // Each thread uses its own FileSink on the same file; an intact 100-line chain shows appends
  // from separate sinks interleave without breaking the links.
  auto write = [&dir](int from) {
    FileSink sink(dir.Path("audit.log"));
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(sink.Write(fmt::format(R"({{"n":{}}})", from + i)));
  };
  std::thread a(write, 0);
  std::thread b(write, 100);
  a.join();
  b.join();
  ChainReport report = verify(readAll(dir.Path("audit.log")));
  EXPECT_TRUE(report.Intact) << report.Problem;
  EXPECT_EQ(report.Lines, 100);
}

TEST(VerifyChainTest, NamesTheFirstLineAtFault) {
  testutil::TempDir dir;
  const std::vector<std::string> lines = linesOf(chainedLog(dir, 5));
  auto edited = lines;
  // The five-character match swaps n's value, so the hash stored in the fourth line no longer
  // matches and the report blames the third.
  edited[2].replace(edited[2].find("\"n\":3"), 5, "\"n\":9");
  auto removed = lines;
  // Removing the second line leaves a seq gap, reported before the line that now stands second.
  removed.erase(removed.begin() + 1);
  auto removedTwo = lines;
  // Erasing the third and fourth lines reports a gap of two before the new third line.
  removedTwo.erase(removedTwo.begin() + 2, removedTwo.begin() + 4);
  auto swapped = lines;
  std::swap(swapped[1], swapped[2]);
  auto headless = lines;
  headless.erase(headless.begin());
  auto garbled = lines;
  garbled[3] = "{\"n\":";
  struct Case {
    const char* name;
    std::string text;
    std::string problem;
  } cases[] = {
      {"edited", joined(edited), "line 3 was changed: line 4 does not hold its hash"},
      {"removed", joined(removed), "1 line removed before line 2"},
      {"two removed", joined(removedTwo), "2 lines removed before line 3"},
      {"swapped", joined(swapped), "line 2 is out of order"},
      {"first removed", joined(headless), "1 line removed before line 1"},
      {"not json", joined(garbled), "line 4 is not a chained audit event"},
      {"no final line feed", joined(lines).substr(0, joined(lines).size() - 1),
       "line 5 does not end with a line feed"},
  };
  for (const Case& c : cases) {
    ChainReport report = verify(c.text);
    EXPECT_FALSE(report.Intact) << c.name;
    EXPECT_EQ(report.Problem, c.problem) << c.name;
  }
  ChainReport intact = verify(joined(lines));
  EXPECT_TRUE(intact.Intact);
  EXPECT_EQ(intact.Lines, 5);
  // LastSha256 is the hash the next appended event would have to carry.
  EXPECT_EQ(intact.LastSha256, Sha256Hex(lines.back()));
  // Empty text counts as an intact chain of no lines.
  EXPECT_TRUE(verify("").Intact);
}

TEST(DestinationTest, ReadsEachForm) {
  // An empty destination means stdout; "file" adds the default name to the base folder, a relative
  // "file:" path is joined to it and an absolute one kept.
  EXPECT_EQ(ParseDestination("stdout", "/etc/q")->kind, Destination::Kind::Stdout);
  EXPECT_EQ(ParseDestination("", "/etc/q")->kind, Destination::Kind::Stdout);
  EXPECT_EQ(ParseDestination("syslog", "/etc/q")->kind, Destination::Kind::Syslog);
  EXPECT_EQ(ParseDestination("file", "/etc/q")->Path, "/etc/q/quarvel-audit.log");
  EXPECT_EQ(ParseDestination("file:logs/a.log", "/etc/q")->Path, "/etc/q/logs/a.log");
  EXPECT_EQ(ParseDestination("file:/var/log/a.log", "/etc/q")->Path, "/var/log/a.log");
  EXPECT_EQ(ParseDestination("file", ".")->Path, "quarvel-audit.log");
  // Kinds are case-sensitive, "file:" needs a path and syslog takes no argument.
  for (const char* bad : {"File", "file:", "elastic", "syslog:x"}) {
    auto d = ParseDestination(bad, ".");
    ASSERT_FALSE(d) << bad;
    EXPECT_EQ(d.error().what(), fmt::format("unknown audit destination \"{}\" (stdout, file, "
                                            "file:PATH, syslog)",
                                            bad));
  }
}

// A datagram socket standing in for the system logger.
class FakeSyslog {
 public:
  // The test relies on QUARVEL_AUDIT_SYSLOG_SOCKET sending SyslogSink to this socket; snprintf
  // cuts a path longer than sun_path.
  explicit FakeSyslog(const std::string& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::setenv("QUARVEL_AUDIT_SYSLOG_SOCKET", path.c_str(), 1);
  }
  // The variable is cleared so later tests do not send to a closed socket.
  ~FakeSyslog() {
    ::unsetenv("QUARVEL_AUDIT_SYSLOG_SOCKET");
    ::close(fd_);
  }
  std::string Receive() const {
    char buffer[8192];
    // MSG_DONTWAIT returns at once: if nothing was queued the result is empty, so Write must have
    // delivered before returning.
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    return n < 0 ? "" : std::string(buffer, static_cast<std::size_t>(n));
  }

 private:
  std::string path_;
  int fd_;
};

TEST(SyslogSinkTest, SendsAuthprivMessages) {
  testutil::TempDir dir;
  {
    FakeSyslog logger(dir.Path("log.sock"));
    // The inner scope ends the fake logger before the socket variable is pointed at a path nobody
    // listens on.
    ASSERT_TRUE(SyslogSink().Write(R"({"operation":"deploy"})"));
    const std::string message = logger.Receive();
    // authpriv (10) * 8 + info (6)
    EXPECT_TRUE(message.starts_with("<86>")) << message;
    EXPECT_TRUE(message.ends_with(
        fmt::format(" quarvel[{}]: AUDIT: {{\"operation\":\"deploy\"}}", ::getpid())))
        << message;
  }
  ::setenv("QUARVEL_AUDIT_SYSLOG_SOCKET", dir.Path("nobody.sock").c_str(), 1);
  EXPECT_FALSE(SyslogSink().Write("{}")) << "no logger listening is a failure";
  ::unsetenv("QUARVEL_AUDIT_SYSLOG_SOCKET");
}

TEST(TrailTest, OffWithoutSettingsOrWhenDisabled) {
  testutil::TempDir dir;
  std::ostringstream out;
  auto trail = Trail::Open({dir.Path("project-ci.yaml"), ""}, out);
  ASSERT_TRUE(trail);
  EXPECT_FALSE(trail->Enabled());
  // enabled: false wins even with an unknown destination, which Open never parses.
  writeAll(dir.Path("audit-config.yaml"), "enabled: false\ndestination: elastic\n");
  trail = Trail::Open({dir.Path("project-ci.yaml"), ""}, out);
  ASSERT_TRUE(trail);
  EXPECT_FALSE(trail->Enabled());
  // An explicit settings path that does not exist fails instead of giving an off trail.
  auto missing = Trail::Open({dir.Path("project-ci.yaml"), dir.Path("other.yaml")}, out);
  EXPECT_FALSE(missing) << "a settings file named on purpose must exist";
}

TEST(OperationTest, StartThenOutcomeToAFileBesideTheSettings) {
  testutil::TempDir dir;
  // loglevel request is not detailed, so reads are not recorded, and destination file puts the log
  // beside the settings.
  writeAll(dir.Path("audit-config.yaml"), "enabled: true\nloglevel: request\ndestination: file\n");
  std::ostringstream out;
  auto trail = Trail::Open({dir.Path("project-ci.yaml"), ""}, out);
  ASSERT_TRUE(trail);
  {
    Operation op(*trail, "rollback", "rolled back");
    op.What().Application = "shop-api";
    op.What().RollbackTo = 2;
    ASSERT_TRUE(op.Start());
    // Revision is set only after Start, so the start event lacks it and the outcome carries 4;
    // RollbackTo appears in both.
    op.What().Revision = 4;
    std::ostringstream err;
    EXPECT_TRUE(op.Finish(Outcome::Success, Ok(), err));
  }
  EXPECT_TRUE(trail->RecordRead("status", {}, Ok())) << "request level records no reads";
  // Stdout gets nothing because events go to the file.
  EXPECT_EQ(out.str(), "");
  std::vector<std::string> lines = linesOf(readAll(dir.Path("quarvel-audit.log")));
  ASSERT_EQ(lines.size(), 2u);
  auto start = nlohmann::ordered_json::parse(lines[0]);
  auto outcome = nlohmann::ordered_json::parse(lines[1]);
  std::vector<std::string> keys;
  for (auto it = start.begin(); it != start.end(); ++it) keys.push_back(it.key());
  // The seven event fields come first in order and the chain's prev_sha256 last.
  ASSERT_GE(keys.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 7),
            (std::vector<std::string>{"timestamp", "user_id", "operation", "resource", "status",
                                      "details", "compliance_tag"}));
  EXPECT_EQ(keys.back(), "prev_sha256");
  EXPECT_EQ(start["status"], "started");
  EXPECT_EQ(start["compliance_tag"], "SOX-CRITICAL");
  EXPECT_EQ(start["rollback_to"], 2);
  EXPECT_FALSE(start.contains("revision"));
  EXPECT_EQ(outcome["status"], "success");
  EXPECT_EQ(outcome["revision"], 4);
  // The shared id pairs the two events.
  EXPECT_EQ(outcome["operation_id"], start["operation_id"]);
}

TEST(OperationTest, FailsClosedAndReportsALostOutcome) {
  testutil::TempDir dir;
  // A file where a folder should be: unwritable for root as well.
  writeAll(dir.Path("locked"), "");
  writeAll(dir.Path("audit-config.yaml"), "enabled: true\ndestination: file:locked/audit.log\n");
  std::ostringstream out;
  auto trail = Trail::Open({dir.Path("project-ci.yaml"), ""}, out);
  ASSERT_TRUE(trail);
  Operation op(*trail, "deploy", "deployed");
  Status started = op.Start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().what(), "audit trail unavailable: open " +
                                        dir.Path("locked/audit.log") +
                                        ": not a directory; nothing was deployed");
  std::ostringstream err;
  // Start already counted as started, so Finish only tries the outcome, fails again, returns the
  // command's own error and warns on err.
  Status failed = op.Finish(Outcome::Failed, Error("deployment failed: boom"), err);
  EXPECT_EQ(failed.error().what(), "deployment failed: boom");
  EXPECT_NE(err.str().find("Audit outcome not recorded"), std::string::npos) << err.str();
}

TEST(OperationTest, AnOutcomeThatCannotBeWrittenFailsASuccess) {
  testutil::TempDir dir;
  writeAll(dir.Path("audit-config.yaml"), "enabled: true\ndestination: file\n");
  std::ostringstream out;
  auto trail = Trail::Open({dir.Path("project-ci.yaml"), ""}, out);
  ASSERT_TRUE(trail);
  Operation op(*trail, "delete", "deleted");
  ASSERT_TRUE(op.Start());
  // The file now ends in a line the chain cannot continue from.
  std::ofstream(dir.Path("quarvel-audit.log"), std::ios::app) << "tampered\n";
  std::ostringstream err;
  // The command succeeded, yet the lost outcome turns Finish into a failure.
  Status finished = op.Finish(Outcome::Success, Ok(), err);
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().what(),
            "audit trail unavailable: " + dir.Path("quarvel-audit.log") +
                ": its last line is not a chained audit event (see quarvel audit verify); the "
                "outcome was not recorded");
}

TEST(ReaderTest, FiltersAndParsesTimestamps) {
  // An offset time equals the same instant written in UTC, and half a second equals its nine-digit
  // form.
  auto t = ParseTimestamp("2026-12-14T22:16:30.5+02:00");
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, *ParseTimestamp("2026-12-14T20:16:30.500000000Z"));
  EXPECT_FALSE(ParseTimestamp("yesterday"));
  std::istringstream log(
      R"({"timestamp":"2026-01-01T00:00:00Z","operation":"deploy","status":"started","environment":"dev"})"
      "\n"
      R"({"timestamp":"2026-01-02T00:00:00Z","operation":"deploy","status":"failed","environment":"prod"})"
      "\n"
      R"({"timestamp":"2026-01-03T00:00:00Z","operation":"status","status":"success"})"
      "\n");
  // Since drops the first event and the operation filter drops the status read, leaving only the
  // failed deploy.
  LogFilter filter;
  filter.Since = *ParseTimestamp("2026-01-01T12:00:00Z");
  filter.Operation = "deploy";
  auto events = ReadLog(log, filter);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0]["environment"], "prod");
  // An object with no event fields is rejected, with its line named.
  std::istringstream bad("{}\n");
  EXPECT_EQ(ReadLog(bad, {}).error().what(), "line 1 is not an audit event");
}

}  // namespace
}  // namespace quarvel::audit
