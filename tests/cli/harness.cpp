/*
 * Starts the quarvel binary, or any program, with its working folder set to a sandbox's "work"
 * folder and its three standard streams tied to files in the folder above it. It then waits for
 * the program and reads those files back as a RunResult. startProgram builds a fixed environment
 * and argument vector and spawns the child; Finish reaps it and collects the streams. Run and
 * RunProgram do both at once, while Start hands the process id to the caller. The stream files
 * have fixed names per sandbox, so starting a second run before Finish truncates the first run's
 * files. UsageOf and CommandFailure build expected error text from the binary's own help output.
 */
#include "tests/cli/harness.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace quarvel::testing {

namespace {

// Reads the whole file as bytes; a file that cannot be opened yields an empty string rather than
// an exception, so a missing stream file shows up as empty output.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// QUARVEL_BINARY must be defined by the build as a string; this file does not compile without it.
std::string QuarvelBinary() { return QUARVEL_BINARY; }

mode_t ProcessUmask() {
  // The mask can only be read by setting it, so it is swapped for 0 and put straight back; the
  // value returned is the one in force before the call.
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

void ExpectFailure(const RunResult& result, const std::string& message) {
  // Exactly 1, not merely nonzero; a run ended by a signal would show 128 or more here (see
  // Finish).
  EXPECT_EQ(result.exitCode, 1);
  // Only the end is checked, so usage text or warnings before the error line are allowed; the
  // whole stream is printed when the check fails.
  EXPECT_TRUE(result.err.ends_with("Error: " + message + "\n")) << result.err;
}

// The work folder is one level down, so that the streams of a run can lie
// beside it without showing up among its files.
std::string UsageOf(const std::vector<std::string>& command) {
  // A fresh sandbox, so the help output cannot depend on files the calling test has written.
  Sandbox box;
  std::vector<std::string> args = command;
  // For {"policy", "apply"} this runs "quarvel policy apply --help".
  args.emplace_back("--help");
  RunResult help = box.Run(args);
  std::size_t at = help.out.find("Usage:");
  // Help that fails or prints no "Usage:" throws, naming only the last word of the command,
  // instead of letting a test compare against an empty usage.
  if (help.exitCode != 0 || at == std::string::npos) {
    throw std::runtime_error("no usage for " + command.back());
  }
  // Everything from the first "Usage:" to the end, trailing newline included; any text before it
  // is dropped.
  return help.out.substr(at);
}

std::string CommandFailure(const std::vector<std::string>& command, const std::string& message) {
  const std::string line = "Error: " + message + "\n";
  // For the message "m" this gives "Error: m\n", then the usage, a blank line, and "Error: m\n"
  // again.
  return line + UsageOf(command) + "\n" + line;
}

// root_ is declared before dir_, so it is built first and dir_ can be derived from it; swapping
// the two members would read an unbuilt root_.
Sandbox::Sandbox() : root_("quarvel-e2e"), dir_(root_.Path("work")) {
  // create_directory throws filesystem_error if the folder cannot be made, so a Sandbox never
  // exists without its work folder.
  std::filesystem::create_directory(dir_);
}

Sandbox::~Sandbox() = default;

void Sandbox::WriteFile(const std::string& name, const std::string& content, mode_t mode) const {
  std::string path = Path(name);
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << content; }
  // chmod runs after the stream was closed at the end of the block above. Unlike a mode given at
  // creation, it is not reduced by the umask, so the file gets exactly `mode`; its result is not
  // checked.
  chmod(path.c_str(), mode);
}

std::string Sandbox::ReadFile(const std::string& name) const { return slurp(Path(name)); }

bool Sandbox::Exists(const std::string& name) const {
  struct stat st;
  // stat follows links, so a dangling link or a link that loops to itself counts as absent.
  return stat(Path(name).c_str(), &st) == 0;
}

mode_t Sandbox::Mode(const std::string& name) const {
  // st is zeroed so that a failed stat, such as on a missing file, gives mode 0 rather than
  // garbage.
  struct stat st {};
  stat(Path(name).c_str(), &st);
  // 07777 keeps the permission bits together with setuid, setgid and sticky, dropping the
  // file-type bits.
  return st.st_mode & 07777;
}

RunResult Sandbox::Run(const std::vector<std::string>& args, const std::string& input,
                       const std::map<std::string, std::string>& env) const {
  return RunProgram(QuarvelBinary(), args, input, env);
}

RunResult Sandbox::RunProgram(const std::string& program, const std::vector<std::string>& args,
                              const std::string& input,
                              const std::map<std::string, std::string>& env) const {
  return Finish(startProgram(program, args, input, env));
}

pid_t Sandbox::Start(const std::vector<std::string>& args, const std::string& input,
                     const std::map<std::string, std::string>& env) const {
  return startProgram(QuarvelBinary(), args, input, env);
}

// Side files live in the TempDir root, one level above dir_, so they never appear among the work
// folder's files.
std::string Sandbox::sidePath(const std::string& name) const { return root_.Path(name); }

pid_t Sandbox::startProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string& input,
                            const std::map<std::string, std::string>& env) const {
  // Streams go through files beside the work folder, so nothing can block.
  std::string in_path = sidePath("stdin"), out_path = sidePath("stdout"),
              err_path = sidePath("stderr");
  { std::ofstream(in_path, std::ios::binary | std::ios::trunc) << input; }

  // The child gets only these variables plus `env`; nothing is inherited from the test process.
  // HOME points at the work folder, so anything written under it stays inside the sandbox.
  std::map<std::string, std::string> vars = {
      {"PATH", "/usr/bin:/bin"}, {"HOME", dir_}, {"TZ", "UTC"}, {"LANG", "C.UTF-8"}};
  // A key in env replaces the default outright: {"PATH", "/opt/bin"} drops /usr/bin:/bin entirely.
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> env_strings;
  // The map iterates in key order, so the child's environment is sorted by name.
  for (const auto& [k, v] : vars) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // envp and argv point into env_strings and argv_strings, which must outlive the spawn call
  // below; both are locals of this function.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  // argv[0] is the program exactly as given, whether a path or a bare name.
  std::vector<std::string> argv_strings = {program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they were added, so these three opens happen before the chdir
  // below and relative side paths resolve against the test's own working folder.
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  // 0644 applies only when the file is created; a file left by an earlier run is truncated
  // instead.
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // The _np action is a non-portable extension; it starts the child in dir_, so relative paths
  // used by the tested program land in the work folder.
  posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());

  pid_t pid = 0;
  // A bare name such as "sh" is searched for by posix_spawnp; anything with a slash, like
  // "/bin/sh" or the built binary's path, is used as given.
  int rc = program.find('/') == std::string::npos
               ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data())
               : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The actions are released whether or not the spawn succeeded.
  posix_spawn_file_actions_destroy(&actions);
  // A nonzero return means no child was created, so there is no pid to wait for.
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  return pid;
}

RunResult Sandbox::Finish(pid_t pid) const {
  RunResult result;
  int status = 0;
  // Blocks until the child ends; the stream files are read only afterwards, so they hold
  // everything it wrote.
  waitpid(pid, &status, 0);
  // A child killed by a signal reports 128 plus the signal number, so SIGINT (2) gives 130, as a
  // shell would show it.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = slurp(sidePath("stdout"));
  result.err = slurp(sidePath("stderr"));
  return result;
}

// The raw string starts with a newline, so it can be appended straight after a script's opening
// lines. It reads $dir, which the script must set first, and a call that matches neither branch
// runs on past the end of this piece.
const char* const kStandInLooks = R"sh(
if [ "$1" = api-resources ]; then
  printf '%s\n' "$@" > "$dir/look.api-resources"
  if [ -f "$dir/served" ]; then cat "$dir/served"; else cat <<'TABLE'
configmaps                  cm       v1                        true    ConfigMap
namespaces                  ns       v1                        false   Namespace
services                    svc      v1                        true    Service
daemonsets                  ds       apps/v1                   true    DaemonSet
deployments                 deploy   apps/v1                   true    Deployment
servicemonitors             smon     monitoring.coreos.com/v1  true    ServiceMonitor
routes                               route.openshift.io/v1     true    Route
TABLE
  fi
  exit 0
fi
if [ "$1" = get ] && [ "$2" = namespace ]; then
  printf '%s\n' "$@" > "$dir/look.namespace"
  [ -f "$dir/missing-namespace" ] || echo "namespace/$3"
  exit 0
fi
)sh";

}  // namespace quarvel::testing
