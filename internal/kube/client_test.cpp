/*
 * Tests the kube client in two ways. RecordingRunner stands in for process::Runner: it stores each
 * call's program, argument list and input and answers with a chosen Status and captured output.
 * That lets tables of context, namespace and flags be checked against exact argument vectors, and
 * exit codes be checked against results. RealKubectlTest runs the installed kubectl against a
 * kubeconfig whose server is a loopback port with no listener. It checks that each command fails
 * only when connecting, not because kubectl rejected a flag or command.
 */
#include "internal/kube/client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "internal/testutil/tempdir.hpp"

namespace quarvel::kube {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using Args = std::vector<std::string>;

// Records each call and answers with a chosen result.
class RecordingRunner final : public process::Runner {
 public:
  // The input is copied into a string because the string_view passed in may not outlive the call.
  struct Call {
    std::string program;
    Args args;
    std::optional<std::string> input;
  };

  // Run and Output both record the call. Output then returns result's error when one is set, and
  // otherwise the captured exit code and text.
  Status Run(const std::string& program, const Args& args,
             std::optional<std::string_view> input) const override {
    calls.push_back(
        {program, args, input ? std::optional<std::string>(std::string(*input)) : std::nullopt});
    return result;
  }

  Result<process::Captured> Output(const std::string& program, const Args& args,
                                   std::optional<std::string_view> input) const override {
    calls.push_back(
        {program, args, input ? std::optional<std::string>(std::string(*input)) : std::nullopt});
    if (!result) return result.error();
    return captured;
  }

  // Mutable because the overrides it records from are const.
  mutable std::vector<Call> calls;
  // Left default-constructed, it counts as success, as ApplyArguments relies on.
  Status result;
  process::Captured captured;
};

TEST(ClientTest, ApplyArguments) {
  struct Case {
    const char* context;
    const char* ns;
    bool dry_run;
    Args want;
  };
  // "my ctx" stays one argument despite its space, because arguments are passed as a vector and
  // never through a shell.
  const Case cases[] = {
      {"", "", false, {"apply", "-f", "-"}},
      {"kind-dev", "", false, {"apply", "-f", "-", "--context", "kind-dev"}},
      {"", "shop", false, {"apply", "-f", "-", "-n", "shop"}},
      {"my ctx", "shop", false, {"apply", "-f", "-", "-n", "shop", "--context", "my ctx"}},
      {"c", "shop", true, {"apply", "-f", "-", "-n", "shop", "--context", "c", "--dry-run=client"}},
      {"", "", true, {"apply", "-f", "-", "--dry-run=client"}},
  };
  for (const auto& c : cases) {
    RecordingRunner runner;
    ASSERT_TRUE(NewClient(c.context, c.ns).Apply("kind: A\n---\n", c.dry_run, runner).has_value());
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].program, "kubectl");
    EXPECT_EQ(runner.calls[0].args, c.want);
    EXPECT_EQ(runner.calls[0].input, std::optional<std::string>("kind: A\n---\n"));
  }
}

// An empty manifest is still piped as "" rather than as no input, so kubectl decides what an empty
// apply means.
TEST(ClientTest, ApplyStartsChildEvenForEmptyTextAndReturnsItsError) {
  RecordingRunner runner;
  runner.result = Error("exit status 1");
  auto got = NewClient("", "").Apply("", false, runner);
  ASSERT_EQ(runner.calls.size(), 1u);
  EXPECT_EQ(runner.calls[0].input, std::optional<std::string>(""));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().what(), "exit status 1");
}

TEST(ClientTest, WaitArguments) {
  struct Case {
    const char* context;
    std::chrono::nanoseconds timeout;
    Args want;
  };
  // The --context flag comes after the timeout, and is absent when the context is empty.
  const Case cases[] = {
      {"",
       minutes(5),
       {"rollout", "status", "deployment/shop-api", "-n", "shop", "--timeout=5m0s"}},
      {"prod cluster",
       seconds(90),
       {"rollout", "status", "deployment/shop-api", "-n", "shop", "--timeout=1m30s", "--context",
        "prod cluster"}},
  };
  for (const auto& c : cases) {
    RecordingRunner runner;
    ASSERT_TRUE(
        NewClient(c.context, "shop").WaitForDeployment("shop-api", c.timeout, runner).has_value());
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].program, "kubectl");
    EXPECT_EQ(runner.calls[0].args, c.want);
    EXPECT_EQ(runner.calls[0].input, std::nullopt) << "the rollout child gets no input";
  }
}

TEST(ClientTest, WaitWithoutNamespaceStartsNothing) {
  RecordingRunner runner;
  auto got = NewClient("ctx", "").WaitForDeployment("shop-api", minutes(5), runner);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().what(), "namespace required for wait");
  EXPECT_TRUE(runner.calls.empty());
}

TEST(ClientTest, GetAndDiffArguments) {
  struct Case {
    const char* context;
    const char* ns;
    Args get;
    Args diff;
  };
  const Case cases[] = {
      {"", "", {"get", "-f", "-", "-o", "json", "--ignore-not-found"}, {"diff", "-f", "-"}},
      {"my ctx",
       "shop",
       {"get", "-f", "-", "-o", "json", "--ignore-not-found", "-n", "shop", "--context", "my ctx"},
       {"diff", "-f", "-", "-n", "shop", "--context", "my ctx"}},
      {"c",
       "",
       {"get", "-f", "-", "-o", "json", "--ignore-not-found", "--context", "c"},
       {"diff", "-f", "-", "--context", "c"}},
  };
  for (const auto& c : cases) {
    RecordingRunner runner;
    // One captured answer serves both calls: exit 0 with a List.
    runner.captured = {0, "{\"kind\":\"List\"}"};
    Client client = NewClient(c.context, c.ns);
    auto got = client.Get("kind: A\n---\n", runner);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, "{\"kind\":\"List\"}");
    auto diff = client.Diff("kind: A\n---\n", runner);
    ASSERT_TRUE(diff.has_value());
    ASSERT_EQ(runner.calls.size(), 2u);
    EXPECT_EQ(runner.calls[0].program, "kubectl");
    EXPECT_EQ(runner.calls[0].args, c.get);
    EXPECT_EQ(runner.calls[1].args, c.diff);
    for (const auto& call : runner.calls) {
      EXPECT_EQ(call.input, std::optional<std::string>("kind: A\n---\n"));
    }
  }
}

TEST(ClientTest, GetAndDiffJudgeTheExitStatus) {
  RecordingRunner runner;
  Client client = NewClient("", "shop");
  // For Get, exit 1 is a failure, whereas for Diff it means differences.
  runner.captured = {1, ""};
  auto got = client.Get("x", runner);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().what(), "exit status 1");

  runner.captured = {0, ""};
  auto same = client.Diff("x", runner);
  ASSERT_TRUE(same.has_value());
  EXPECT_FALSE(same->Changed);
  runner.captured = {1, "-a\n+b\n"};
  auto changed = client.Diff("x", runner);
  ASSERT_TRUE(changed.has_value());
  EXPECT_TRUE(changed->Changed);
  EXPECT_EQ(changed->Text, "-a\n+b\n");
  runner.captured = {2, ""};
  auto failed = client.Diff("x", runner);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().what(), "exit status 2");

  // When the child cannot be started, both calls return the runner's error text unchanged.
  runner.result = Error("exec: \"kubectl\": executable file not found in $PATH");
  EXPECT_EQ(client.Get("x", runner).error().what(), runner.result.error().what());
  EXPECT_EQ(client.Diff("x", runner).error().what(), runner.result.error().what());
}

// The real kubectl, pointed at a closed port: it must get as far as trying
// to connect, which proves it accepted our command lines.
class RealKubectlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test is skipped when kubectl is neither at /usr/bin nor found by the shell.
    if (access("/usr/bin/kubectl", X_OK) != 0 && system("command -v kubectl >/dev/null") != 0) {
      GTEST_SKIP() << "kubectl is not installed";
    }
    temp_ = std::make_unique<testutil::TempDir>("quarvel-kube");
    dir_ = temp_->Path();
    // The current context is empty, so only --context selects "my ctx"; its server is the closed
    // loopback port.
    std::ofstream(dir_ + "/config") << fmt::format(
        "apiVersion: v1\nkind: Config\n"
        "clusters:\n- name: closed\n  cluster:\n    server: https://127.0.0.1:{}\n"
        "    insecure-skip-tls-verify: true\n"
        "users:\n- name: nobody\n  user:\n    token: none\n"
        "contexts:\n- name: my ctx\n  context:\n    cluster: closed\n    user: nobody\n"
        "current-context: \"\"\n",
        closedPort());
    // The saved values are restored in TearDown. HOME is also pointed at the temporary folder so
    // kubectl's home is there too.
    saved_env_ = {env("KUBECONFIG"), env("HOME")};
    setenv("KUBECONFIG", (dir_ + "/config").c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    // dir_ is empty when SetUp skipped the test, and then there is nothing to restore.
    if (dir_.empty()) return;
    restore("KUBECONFIG", saved_env_[0]);
    restore("HOME", saved_env_[1]);
    temp_.reset();
  }

  static std::optional<std::string> env(const char* name) {
    const char* v = getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  // A port that was free a moment ago and has nobody listening now.
  static int closedPort() {
    // Binding to port 0 on loopback lets the kernel pick a port, and getsockname reads which one.
    // Closing the socket leaves that port with no listener.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    close(s);
    return ntohs(addr.sin_port);
  }

  // Runs `call` with our standard error going to a file and returns that text.
  template <typename F>
  std::string captureStderr(F call, Status& result) {
    // File descriptor 2 is redirected so a kubectl child writing to the test's standard error
    // lands in the file. The duplicate saved beforehand puts the original back.
    std::string path = dir_ + "/stderr";
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int saved = dup(2);
    dup2(file, 2);
    close(file);
    result = call();
    dup2(saved, 2);
    close(saved);
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::unique_ptr<testutil::TempDir> temp_;
  std::string dir_;
  std::vector<std::optional<std::string>> saved_env_;
};

TEST_F(RealKubectlTest, AcceptsOurCommandLinesAndFailsToConnect) {
  Client client = NewClient("my ctx", "shop");
  const std::string manifest =
      "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: probe\n  namespace: shop\n---\n";
  struct Case {
    const char* name;
    std::function<Status()> call;
    // The failure every case expects unless it names its own.
    const char* error = "exit status 1";
  };
  const Case cases[] = {
      {"apply", [&] { return client.Apply(manifest, false); }},
      {"apply dry run", [&] { return client.Apply(manifest, true); }},
      {"rollout", [&] { return client.WaitForDeployment("shop-api", seconds(5)); }},
      {"get",
       [&]() -> Status {
         auto got = client.Get(manifest);
         return got ? Ok() : Status(got.error());
       }},
      // kubectl diff adds one to the status of its errors: 1 means "differences".
      {"diff",
       [&]() -> Status {
         auto got = client.Diff(manifest);
         return got ? Ok() : Status(got.error());
       },
       "exit status 2"},
  };
  for (const auto& c : cases) {
    Status result;
    std::string err = captureStderr(c.call, result);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().what(), c.error) << c.name << "\n" << err;
    // "refused" shows kubectl parsed the command and tried to connect. The absence of "unknown"
    // shows no flag or command was rejected.
    EXPECT_NE(err.find("refused"), std::string::npos) << c.name << "\n" << err;
    EXPECT_EQ(err.find("unknown"), std::string::npos) << c.name << "\n" << err;
  }
}

}  // namespace
}  // namespace quarvel::kube
