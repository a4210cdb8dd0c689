/*
 * Runs apiserver.py as a child Python process and hands kubectl a kubeconfig that points at it.
 * The constructor clears the previous run's port file and request log, spawns the server, and
 * polls every 20 ms, for up to 20 seconds, until the server writes the port it listens on. It then
 * fills that port into the kubeconfig template. Started, Problem, Env and Requests only read the
 * folder and the fields the constructor set. The destructor stops and reaps the child whenever a
 * pid is still held.
 */
#include "tests/cluster/test_cluster.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Passed to posix_spawnp so the server inherits this process's environment unchanged.
extern char** environ;

namespace quarvel::testing {

namespace {

// A missing or not yet written file yields an empty string, which the port polling loop relies on
// to keep waiting.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each {PORT} is replaced after start-up. Context "other" reaches the same server under the path
// prefix /ctx/other, and the user carries no credentials.
const char* const kKubeconfig =
    "apiVersion: v1\n"
    "kind: Config\n"
    "clusters:\n"
    "- name: test\n"
    "  cluster:\n"
    "    server: http://127.0.0.1:{PORT}\n"
    "- name: other\n"
    "  cluster:\n"
    "    server: http://127.0.0.1:{PORT}/ctx/other\n"
    "users:\n"
    "- name: tester\n"
    "  user: {}\n"
    "contexts:\n"
    "- name: test\n"
    "  context:\n"
    "    cluster: test\n"
    "    user: tester\n"
    "- name: other\n"
    "  context:\n"
    "    cluster: other\n"
    "    user: tester\n"
    "current-context: test\n";

}  // namespace

// Only these two fixed paths are checked; PATH is not consulted.
bool KubectlInstalled() {
  return access("/usr/bin/kubectl", X_OK) == 0 || access("/bin/kubectl", X_OK) == 0;
}

TestCluster::TestCluster(const Sandbox& box, const std::vector<std::string>& server_args) {
  // The folder is a sibling named "cluster" beside the sandbox's work folder, so it is shared by
  // every cluster started for that sandbox.
  dir_ = std::filesystem::path(box.Dir()).parent_path() / "cluster";
  std::filesystem::create_directories(dir_);
  const std::string port_file = dir_ + "/port";
  // A cluster started before in the same folder must not answer for this one.
  std::filesystem::remove(port_file);
  // Clearing the log means Requests reports only what this server received.
  std::filesystem::remove(dir_ + "/requests.log");

  // Debian's python3 (scripts/install-deps) starts in a tenth of the time
  // that a version manager's shim on PATH takes.
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  // QUARVEL_SOURCE_DIR is a string literal joined at compile time with the script path.
  // server_args go last, after the fixed options.
  std::vector<std::string> argv_strings = {
      python,         QUARVEL_SOURCE_DIR "/tests/cluster/apiserver.py",
      "--port-file",  port_file,
      "--log",        dir_ + "/requests.log",
      "--namespaces", "shop,default"};
  argv_strings.insert(argv_strings.end(), server_args.begin(), server_args.end());
  std::vector<char*> argv;
  // The pointers refer into argv_strings, which must stay alive until posix_spawnp returns; the
  // array ends with nullptr as exec requires.
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The server's stdin is /dev/null. stdout goes to server.out, and stderr is duplicated onto it,
  // so the failure messages below can quote both.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/server.out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // posix_spawnp searches PATH when the name is the bare "python3".
  int rc = posix_spawnp(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    problem_ = "cannot start python3";
    return;
  }

  // The server writes its port once it listens.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string port = slurp(port_file);
    if (!port.empty()) {
      port_ = std::stoi(port);
      break;
    }
    int status = 0;
    // WNOHANG reaps an already exited server without blocking. pid_ is reset to -1 so the
    // destructor does not signal a reused pid.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      problem_ = "the stand-in API server ended: " + slurp(dir_ + "/server.out");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // After a timeout pid_ still holds the running child, which the destructor kills. port_ stays 0,
  // so Started reports false.
  if (port_ == 0) {
    problem_ = "the stand-in API server did not start: " + slurp(dir_ + "/server.out");
    return;
  }
  std::string config = kKubeconfig;
  // The template has two {PORT} markers, for test and other, and each is replaced by the decimal
  // port. The 6 is the marker's length.
  for (std::size_t at; (at = config.find("{PORT}")) != std::string::npos;) {
    config.replace(at, 6, std::to_string(port_));
  }
  std::ofstream(dir_ + "/kubeconfig") << config;
}

TestCluster::~TestCluster() {
  if (pid_ > 0) {
    // SIGTERM, then a blocking waitpid, so no zombie outlives the fixture.
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

std::map<std::string, std::string> TestCluster::Env() const {
  // KUBECACHEDIR keeps kubectl's discovery cache inside this cluster's folder, away from the
  // user's own cache.
  return {{"KUBECONFIG", dir_ + "/kubeconfig"}, {"KUBECACHEDIR", dir_ + "/kubecache"}};
}

std::string TestCluster::Requests() const { return slurp(dir_ + "/requests.log"); }

}  // namespace quarvel::testing
