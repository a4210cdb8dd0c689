// The installed tool: the version command and the build information, the
// man pages the build writes, and the Debian package with what it holds.
#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/cli/harness.hpp"

namespace quarvel::testing {
namespace {

// Runs the script with `sh -e`, so the first failing command ends it with that command's exit
// code; standard input is empty and `env` is passed to the run.
RunResult shell(const Sandbox& box, const std::string& script,
                const std::map<std::string, std::string>& env = {}) {
  return box.RunProgram("/bin/sh", {"-ec", script}, "", env);
}

// Wraps a path in single quotes so a path with spaces stays one shell word.
std::string quote(const std::string& s) { return "'" + s + "'"; }

// `getline` drops each newline, so "a\n\nb\n" gives "a", "" and "b"; a last line without a newline
// is still kept, and empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(InstallE2E, VersionCommandPrintsVersionCommitAndDate) {
  Sandbox box;  // no project file: like --version, nothing is read
  RunResult flag = box.Run({"--version"});
  RunResult r = box.Run({"version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines = splitLines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  // The first line of `version` must equal the whole output of `--version`.
  EXPECT_EQ(lines[0] + "\n", flag.out);
  // The commit is the source tree's HEAD, or "unknown" when `git rev-parse` fails there.
  RunResult head = shell(box, "git -C " + quote(QUARVEL_SOURCE_DIR) + " rev-parse HEAD");
  EXPECT_EQ(lines[1], "commit: " + (head.exitCode == 0 ? splitLines(head.out)[0] : "unknown"));
  // The build time is printed in UTC as a whole-second ISO form ending in Z.
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(built: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << lines[2];
}

// The build-information script on a repository of its own: the tag gives the
// version, the commit's time the date, and an unchanged text is not rewritten.
TEST(InstallE2E, BuildInformationComesFromGit) {
  Sandbox box;
  std::string script = std::string(QUARVEL_SOURCE_DIR) + "/cmake/BuildInfo.cmake";
  std::string tmpl = std::string(QUARVEL_SOURCE_DIR) + "/cmake/buildinfo.cpp.in";
  // Runs the script in `cmake -P` mode on the test's own "repo", then uses sed to print what
  // stands between "info{" and "};" in the written file. `extra_env` goes before the cmake word,
  // so it is a shell assignment for that command alone.
  auto info = [&](const std::string& version, const std::string& extra_env = "") {
    RunResult r = shell(box, extra_env + " " + quote(QUARVEL_CMAKE) +
                                 " -DSOURCE_DIR=repo -DTEMPLATE=" + quote(tmpl) +
                                 " -DOUTPUT=out/buildinfo.cpp -DVERSION=" + version +
                                 " -DDEFAULT_VERSION=v9.9.9 -P " + quote(script) +
                                 " && sed -n 's/.*info{\\(.*\\)};/\\1/p' out/buildinfo.cpp");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  };
  // A fixed committer date makes the expected date known, and the `-c` identity lets the commit
  // work with no global git user. `--allow-empty` is needed because the repository holds no files.
  RunResult made = shell(box,
                         "git init -q repo && cd repo && "
                         "GIT_COMMITTER_DATE='2001-02-03T04:05:06Z' git -c user.name=t "
                         "-c user.email=t@example.com commit -q --allow-empty -m one && "
                         "git rev-parse HEAD");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::string commit = splitLines(made.out)[0];

  // With no tag and an empty VERSION, the version falls back to DEFAULT_VERSION and the date is
  // the commit's time.
  EXPECT_EQ(info(""), "\"v9.9.9\", \"" + commit + "\", \"2001-02-03T04:05:06Z\"\n");
  EXPECT_EQ(box.ReadFile("out/version.txt"), "v9.9.9\n");
  // `%Y` gives whole seconds and `%y` the full time; after the one-second sleep, any rewrite would
  // change them.
  RunResult before = shell(box, "stat -c %Y.%y out/buildinfo.cpp");
  shell(box, "sleep 1");
  info("");
  EXPECT_EQ(shell(box, "stat -c %Y.%y out/buildinfo.cpp").out, before.out);

  // Once tagged, the tag gives the version in place of the default.
  ASSERT_EQ(shell(box, "git -C repo tag v1.2.3").exitCode, 0);
  EXPECT_EQ(info(""), "\"v1.2.3\", \"" + commit + "\", \"2001-02-03T04:05:06Z\"\n");
  // An explicit VERSION wins over the tag.
  EXPECT_EQ(info("v7.0.0"), "\"v7.0.0\", \"" + commit + "\", \"2001-02-03T04:05:06Z\"\n");
  // SOURCE_DATE_EPOCH=0 replaces the commit time with the epoch.
  EXPECT_EQ(info("", "SOURCE_DATE_EPOCH=0"),
            "\"v1.2.3\", \"" + commit + "\", \"1970-01-01T00:00:00Z\"\n");
}

// Every command that help lists, found by walking `--help` from the root.
std::vector<std::string> commandPaths(const Sandbox& box) {
  // Walks breadth-first from the root, which is the empty path. `paths` grows while it is read, so
  // an index loop is used; a range-for would be invalidated by `push_back`.
  std::vector<std::string> paths = {""};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::vector<std::string> args;
    std::istringstream words(paths[i]);
    for (std::string w; words >> w;) args.push_back(w);
    args.push_back("--help");
    // Only lines between the "Available Commands:" header and the next blank line are entries.
    bool listing = false;
    for (const std::string& line : splitLines(box.Run(args).out)) {
      if (line == "Available Commands:") {
        listing = true;
      } else if (line.empty()) {
        listing = false;
      } else if (listing) {
        // Entries are indented by two spaces and the name ends at the next space, so "  init
        // Create..." gives "init".
        std::string name = line.substr(2, line.find(' ', 2) - 2);
        paths.push_back(paths[i].empty() ? name : paths[i] + " " + name);
      }
    }
  }
  return paths;
}

// "policy generate" gives "quarvel-policy-generate.1.gz", and the root "" gives "quarvel.1.gz".
std::string pageName(std::string path) {
  std::replace(path.begin(), path.end(), ' ', '-');
  return path.empty() ? "quarvel.1.gz" : "quarvel-" + path + ".1.gz";
}

TEST(InstallE2E, ManPagesCoverTheTreeAndLintClean) {
  Sandbox box;
  std::string dir = std::string(QUARVEL_BUILD_DIR) + "/share/man/man1";
  std::set<std::string> expected;
  for (const std::string& path : commandPaths(box)) expected.insert(pageName(path));
  RunResult listing = shell(box, "cd " + quote(dir) + " && ls");
  std::vector<std::string> files = splitLines(listing.out);
  // Set equality means no command lacks a page and no page lacks a command.
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), expected);
  // A nested page must be expected, which shows the walk reached subcommands and did not stop at
  // the root.
  EXPECT_TRUE(expected.count("quarvel-policy-generate.1.gz") == 1);

  // groff reports unknown macros, escapes and glyphs; man renders the page
  // as a reader sees it.
  std::map<std::string, std::string> env = {{"MANWIDTH", "80"}, {"MAN_DISABLE_SECCOMP", "1"}};
  // With `-z` groff prints nothing, and `-ww` turns on every warning, so any text on standard
  // error is a warning about the page.
  for (const std::string& file : files) {
    RunResult groff =
        shell(box, "zcat " + quote(dir + "/" + file) + " | groff -Tutf8 -ww -man -z", env);
    EXPECT_EQ(groff.exitCode, 0) << file;
    EXPECT_EQ(groff.err, "") << file;
  }
  // MANWIDTH=80 in `env` fixes the layout, so the banner and its box below are matched by their
  // exact indent.
  RunResult man = shell(box, "man --warnings -l " + quote(dir + "/quarvel.1.gz"), env);
  EXPECT_EQ(man.err, "");
  EXPECT_NE(man.out.find("       🧭 QUARVEL 🧭\n       "
                         "╭─────────────────────╮\n"),
            std::string::npos)
      << man.out;

  // A page shows the command's long help and every option of its help.
  RunResult page = shell(box, "man -l " + quote(dir + "/quarvel-init.1.gz"), env);
  // Every long option in `init --help` must appear in the page. Each match is cut off with
  // `suffix()` so the search moves on, and the count of at least 10 shows the regex really found
  // options.
  RunResult help = box.Run({"init", "--help"});
  EXPECT_NE(page.out.find("quarvel init --namespace prod   # With custom namespace"),
            std::string::npos)
      << page.out;
  std::smatch m;
  std::string rest = help.out;
  int options = 0;
  while (std::regex_search(rest, m, std::regex(R"(--[a-z-]+)"))) {
    EXPECT_NE(page.out.find(m.str()), std::string::npos) << m.str();
    rest = m.suffix();
    ++options;
  }
  EXPECT_GE(options, 10);
  EXPECT_NE(page.out.find("Configuration file path (default \"project-ci.yaml\")"),
            std::string::npos);
}

TEST(InstallE2E, DebianPackageInstallsAWorkingTool) {
  Sandbox box;
  std::string build = QUARVEL_BUILD_DIR;
  // A dynamic (sanitizer) binary is large and only its own dependency scan
  // would be tested: that scan is left out to keep the test quick.
  std::string scan = QUARVEL_STATIC_BINARY ? "" : " -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF";
  RunResult packed =
      shell(box, quote(QUARVEL_CPACK) + " -G DEB --config " + quote(build + "/CPackConfig.cmake") +
                     scan + " -B pkg >/dev/null");
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  RunResult found = shell(box, "ls pkg/*.deb");
  ASSERT_EQ(found.exitCode, 0) << found.err;
  // The first `.deb` that cpack wrote to `pkg` is the one checked.
  std::string deb = splitLines(found.out)[0];
  std::string arch = splitLines(shell(box, "dpkg --print-architecture").out)[0];
  // The `--version` text loses its "quarvel version " prefix and a leading "v", so "v1.2.3" gives
  // pkg/quarvel_1.2.3_<arch>.deb. The name is checked only when the version has no '-'.
  std::string version = splitLines(box.Run({"--version"}).out)[0];
  version = version.substr(std::string("quarvel version ").size());
  if (version.starts_with("v")) version.erase(0, 1);
  if (version.find('-') == std::string::npos) {
    EXPECT_EQ(deb, "pkg/quarvel_" + version + "_" + arch + ".deb");
  }

  // `dpkg-deb -f` prints each named field as "Name: value" in the order asked.
  RunResult fields = shell(box, "dpkg-deb -f " + deb + " Package Section Recommends");
  EXPECT_EQ(fields.out, "Package: quarvel\nSection: devel\nRecommends: kubectl\n");
  // The static binary needs no other package.
  if (QUARVEL_STATIC_BINARY) {
    EXPECT_EQ(shell(box, "dpkg-deb -f " + deb + " Depends").out, "\n");  // the field is absent
  }
  EXPECT_NE(shell(box, "dpkg-deb -f " + deb + " Description").out.find("Kubernetes manifests"),
            std::string::npos);

  // Extracted into a root of its own, the binary runs and completion answers.
  ASSERT_EQ(shell(box, "dpkg -x " + deb + " root").exitCode, 0);
  for (const char* file :
       {"usr/bin/quarvel", "usr/share/bash-completion/completions/quarvel",
        "usr/share/zsh/vendor-completions/_quarvel",
        "usr/share/fish/vendor_completions.d/quarvel.fish", "usr/share/man/man1/quarvel.1.gz",
        "usr/share/man/man1/quarvel-init.1.gz", "usr/share/man/man1/quarvel-policy-generate.1.gz",
        "usr/share/doc/quarvel/README.md", "usr/share/doc/quarvel/examples/shop/project-ci.yaml"}) {
    // Every path is checked under the extracted root: binary, the three shells' completions, man
    // pages and documents.
    EXPECT_TRUE(box.Exists(std::string("root/") + file)) << file;
  }
  // The extracted bin directory comes first in PATH, so `quarvel` resolves to the packaged binary.
  std::map<std::string, std::string> path = {{"PATH", box.Path("root/usr/bin") + ":/usr/bin:/bin"}};
  RunResult installed = shell(box, "cd root && quarvel --version", path);
  EXPECT_EQ(installed.out, box.Run({"--version"}).out);
  // Sets COMP_WORDS and COMP_CWORD=3 as bash would for the word being typed, calls the completion
  // function and prints COMPREPLY. The empty word lists the environments; "web" lists the matching
  // templates.
  RunResult completed =
      box.RunProgram("/bin/bash",
                     {"-c",
                      "source root/usr/share/bash-completion/completions/quarvel\n"
                      "COMP_WORDS=(quarvel deploy --env ''); COMP_CWORD=3; _quarvel_complete\n"
                      "echo \"${COMPREPLY[*]}\"\n"
                      "COMP_WORDS=(quarvel init --template web); COMP_CWORD=3; _quarvel_complete\n"
                      "echo \"${COMPREPLY[*]}\"\n"},
                     "", path);
  EXPECT_EQ(completed.out, "dev prod staging\nweb-app\n") << completed.err;

  // cmake --install puts the same files under its prefix.
  RunResult installed_files = shell(
      box,
      quote(QUARVEL_CMAKE) + " --install " + quote(build) +
          " --prefix \"$PWD/prefix/usr\" >/dev/null && "
          "(cd prefix && find . -type f | sort) && echo -- && (cd root && find . -type f | sort)");
  ASSERT_EQ(installed_files.exitCode, 0) << installed_files.err;
  std::string listings = installed_files.out;
  // The lists are split at the first "--\n"; the +3 skips that marker.
  std::size_t cut = listings.find("--\n");
  ASSERT_NE(cut, std::string::npos);
  EXPECT_EQ(listings.substr(0, cut), listings.substr(cut + 3));
}

}  // namespace
}  // namespace quarvel::testing
