// End-to-end runs of init and reset off a terminal (standard input is a
// file): no question is asked.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/cli/harness.hpp"
#include "tests/cli/init_texts.hpp"

namespace quarvel::testing {
namespace {

TEST(InitE2E, WorkedExampleWithTemplate) {
  Sandbox box;
  // Off a terminal the namespace's default is taken without a question.
  RunResult r = box.Run({"init", "myapp", "--template", "web-app"}, "prod\n");
  // ASSERT, so a failed run stops before reading a file that may not exist.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Port 3000 and three replicas in the summary come from web-app, since no option overrides them.
  EXPECT_EQ(r.out, kBanner +
                       "🎨 Using template: web-app\n"
                       "📄 Frontend web application with public route and health checks\n\n"
                       "📱 App name: myapp\n🏠 Namespace: default\n" +
                       summary("myapp", "default", "registry.example.com/myapp", 3000, 3));
  // The file is compared byte for byte, so a change to any template default, key order or quoting
  // shows up here; tag is written as an empty quoted string.
  EXPECT_EQ(box.ReadFile("project-ci.yaml"),
            "app:\n  name: myapp\n  namespace: default\n  labels:\n    tier: web\n"
            "    type: frontend\ncontainer:\n  image: registry.example.com/myapp\n  tag: \"\"\n"
            "  port: 3000\n  resources:\n    requests:\n      cpu: 100m\n      memory: 256Mi\n"
            "    limits:\n      cpu: 500m\n      memory: 512Mi\ndeployment:\n  enabled: true\n"
            "  replicas: 3\n  strategy: RollingUpdate\n  livenessProbe:\n    path: /health\n"
            "    port: 3000\n  readinessProbe:\n    path: /ready\n    port: 3000\nservice:\n"
            "  enabled: true\n  type: ClusterIP\n  port: 80\n  targetPort: 3000\nroute:\n"
            "  enabled: true\n  host: myapp.apps.example.com\n  tls:\n    enabled: true\n"
            "    termination: edge\ndaemonset:\n  enabled: false\nconfigmap:\n  enabled: false\n"
            "monitoring:\n  enabled: true\n  serviceMonitor:\n    enabled: true\n"
            "    path: /metrics\n");
}

// The rendered Deployment and Service of the project in `box`.
std::string rendered(const Sandbox& box) {
  // Runs preview in the same folder, so it reads the project file init just wrote; EXPECT rather
  // than ASSERT lets the caller still search the output.
  RunResult r = box.Run({"preview", "-o", "yaml"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

TEST(InitE2E, OptionsGivenWithATemplateWinOverItsValues) {
  Sandbox box;
  // -n, -p, -r and -i override web-app's values; the trailing words "extra" and "names" are
  // accepted without error.
  RunResult r = box.Run({"init", "shop", "-t", "web-app", "-n", "shop", "-p", "9000", "-r", "5",
                         "-i", "ghcr.io/acme/shop:2.1", "extra", "names"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The summary shows the image without its tag, while the rendered Deployment below carries
  // ":2.1".
  EXPECT_EQ(r.out, kBanner +
                       "🎨 Using template: web-app\n"
                       "📄 Frontend web application with public route and health checks\n\n"
                       "📱 App name: shop\n🏠 Namespace: shop\n" +
                       summary("shop", "shop", "ghcr.io/acme/shop", 9000, 5));
  const std::string yaml = rendered(box);
  // Each option must reach every place it feeds: the port appears as container port, probe port
  // and target port.
  for (const char* line : {"  replicas: 5\n", "        image: ghcr.io/acme/shop:2.1\n",
                           "        - containerPort: 9000\n", "            port: 9000\n",
                           "    targetPort: 9000\n", "  namespace: shop\n"}) {
    EXPECT_NE(yaml.find(line), std::string::npos) << line << yaml;
  }
  // Nothing of the template's port or of the default registry may survive anywhere in the rendered
  // YAML.
  for (const char* gone : {"3000", "registry.example.com"}) {
    EXPECT_EQ(yaml.find(gone), std::string::npos) << gone << yaml;
  }
}

TEST(InitE2E, ImageWithATagOrDigestIsStoredSoItRenders) {
  struct Case {
    const char* given;
    const char* stored;  // container.image and container.tag as written
    const char* shown;   // the image line of the Deployment
  };
  // A plain tag is split off. In "localhost:5000/shop" the colon belongs to the registry, so there
  // is no tag and a build-number variable is stored. A digest stays in the image with an empty
  // tag.
  const Case cases[] = {
      {"nginx:1.27", "  image: nginx\n  tag: \"1.27\"\n", "image: nginx:1.27\n"},
      {"localhost:5000/shop", "  image: localhost:5000/shop\n  tag: ${BUILD_NUMBER}\n",
       "image: localhost:5000/shop:${BUILD_NUMBER}\n"},
      {"nginx@sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
       "  image: nginx@sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n"
       "  tag: \"\"\n",
       "image: nginx@sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    RunResult r = box.Run({"init", "shop", "--image", c.given});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // find, not equality: only the image and tag lines are checked, and "1.27" must be quoted so
    // YAML reads it back as a string.
    EXPECT_NE(box.ReadFile("project-ci.yaml").find(c.stored), std::string::npos)
        << c.given << "\n"
        << box.ReadFile("project-ci.yaml");
    // Rendering joins image and tag again, showing that the stored split reads back as the image
    // that was given.
    EXPECT_NE(rendered(box).find(c.shown), std::string::npos) << c.given;
  }
}

TEST(InitE2E, PlainRoadWithNamespaceAsksNothing) {
  Sandbox box;
  // -n is given and no file exists, so nothing is asked even without a terminal.
  RunResult r = box.Run({"init", "myapp", "-n", "prod"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + "📱 App name: myapp\n" +
                       summary("myapp", "prod", "registry.example.com/myapp", 8080, 3));
  EXPECT_EQ(box.ReadFile("project-ci.yaml"),
            defaultsFile("myapp", "prod", "registry.example.com/myapp"));
  // The file is created with 0666 less the umask, so 0644 under a umask of 022, with no explicit
  // mode set.
  EXPECT_EQ(box.Mode("project-ci.yaml"), 0666u & ~ProcessUmask());
}

TEST(InitE2E, PlainRoadTakesOptionsAndThePortFollows) {
  Sandbox box;
  RunResult r =
      box.Run({"init", "shop", "--namespace", "default", "-p", "9090", "-r", "5", "-i", "img"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + "📱 App name: shop\n" + summary("shop", "default", "img", 9090, 5));
  // The probes and the Service's target port followed the container port:
  // 8080 stands in the defaults for these four alone.
  std::string expected = defaultsFile("shop", "default", "img");
  // After each replacement the search resumes at the same index, which now holds "9090", so it
  // moves on without looping.
  for (std::size_t at = expected.find("8080"); at != std::string::npos;
       at = expected.find("8080", at)) {
    expected.replace(at, 4, "9090");
  }
  // 14 is the length of "  replicas: 3\n"; the expected file differs from the defaults only in the
  // port and this line.
  expected.replace(expected.find("  replicas: 3\n"), 14, "  replicas: 5\n");
  EXPECT_EQ(box.ReadFile("project-ci.yaml"), expected);
}

TEST(InitE2E, OffATerminalAMissingNameIsNamedAndNothingIsRead) {
  Sandbox box;
  // Neither a template nor --yes makes up for the missing name.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"init"}, {"init", "-t", "web-app"}, {"init", "--yes"}}) {
    // Standard input holds answers, yet nothing is read from it off a terminal.
    RunResult r = box.Run(args, "shop\nprod\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // The start-up read's failure line comes first because no project file exists; the usage error
    // follows, and no banner is printed.
    EXPECT_EQ(r.err, kNoProjectFile + CommandFailure({"init"},
                                                     "app name needed: pass it as an "
                                                     "argument (init NAME)"));
    // One sandbox serves all three runs; since none of them writes, each starts from the same
    // empty folder.
    EXPECT_FALSE(box.Exists("project-ci.yaml"));
  }
  // With the name, the namespace's default is taken, with no input at all.
  RunResult r = box.Run({"init", "shop"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + "📱 App name: shop\n" +
                       summary("shop", "default", "registry.example.com/shop", 8080, 3));
  EXPECT_EQ(box.ReadFile("project-ci.yaml"),
            defaultsFile("shop", "default", "registry.example.com/shop"));
}

TEST(InitE2E, UnknownTemplateSuggestsTheNearestOnes) {
  Sandbox box;
  // "Web-App" differs from web-app only in case and gets a suggestion; "x" is near nothing and
  // gets none.
  const std::pair<const char*, const char*> cases[] = {
      {"Web-App", "template not found: Web-App (did you mean web-app?)"},
      {"x", "template not found: x"},
  };
  for (const auto& [name, message] : cases) {
    RunResult r = box.Run({"init", "shop", "--template", name});
    EXPECT_EQ(r.exitCode, 1);
    // The banner and the template lines are printed before the load fails, with the description
    // falling back to "No description available".
    EXPECT_EQ(r.out, kBanner + "🎨 Using template: " + name + "\n📄 No description available\n\n");
    // Unlike at a terminal, the unknown name ends the run with exit 1 instead of asking again.
    EXPECT_EQ(r.err,
              kNoProjectFile +
                  CommandFailure({"init"}, std::string("failed to load template: ") + message));
  }
  EXPECT_FALSE(box.Exists("project-ci.yaml"));
}

TEST(InitE2E, TemplateHelpNamesEveryTemplate) {
  Sandbox box;
  RunResult r = box.Run({"init", "--help"});
  // The option's help lists every template in catalogue order, overlays included, on one line.
  EXPECT_NE(r.out.find("  -t, --template string    Use a predefined template (web-app, "
                       "api-service, microservice, worker, database, static-site, "
                       "platform-service, logging-agent, batch-job, sox-compliant, zero-trust, "
                       "aws-optimized, azure-optimized, eks-optimized, aks-optimized, "
                       "gke-optimized, networking)\n"),
            std::string::npos)
      << r.out;
}

TEST(InitE2E, ListsTemplatesByCategory) {
  Sandbox box;
  // The usage ends every listing, whether templates were found or not.
  const std::string usage =
      "Usage: quarvel init my-app --template web-app\n"
      "       quarvel init my-app --template web-app --with zero-trust\n"
      "       quarvel init --list-templates --category application\n";
  // --list-templates needs no app name and writes nothing.
  RunResult r = box.Run({"init", "--list-templates", "--category", "enterprise"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "📋 Available Templates:\n\n🗂️  enterprise:\n"
            "   sox-compliant - No description available\n"
            "   zero-trust (overlay) - No description available\n"
            "   aws-optimized (overlay) - No description available\n"
            "   azure-optimized (overlay) - No description available\n\n" +
                usage);
  // "infrastructure" is named among the categories yet holds no template, and "All" matches no
  // category, so both give the not-found text.
  for (const char* category : {"infrastructure", "All"}) {
    r = box.Run({"init", "--list-templates", "--category", category});
    EXPECT_EQ(r.out, std::string("📋 Available Templates:\n\n❌ No templates found in category: ") +
                         category +
                         "\nAvailable categories: application, platform, processing, "
                         "infrastructure, enterprise\n" +
                         usage);
  }
  // Every category that holds templates, by name; infrastructure holds none.
  r = box.Run({"init", "--list-templates"});
  // Without --category, every category that holds templates is listed, each overlay marked as
  // such.
  EXPECT_EQ(
      r.out,
      "📋 Available Templates:\n\n"
      "🗂️  cloud:\n"
      "   eks-optimized - AWS EKS optimized deployment with ALB, EBS CSI, and cost "
      "optimization\n"
      "   aks-optimized - Azure AKS optimized deployment with Application Gateway and managed "
      "identity\n"
      "   gke-optimized - Google GKE optimized deployment with Cloud Load Balancer and "
      "Workload Identity\n"
      "   networking (overlay) - Cloud-specific networking configurations and load balancers\n\n"
      "🗂️  enterprise:\n"
      "   sox-compliant - No description available\n"
      "   zero-trust (overlay) - No description available\n"
      "   aws-optimized (overlay) - No description available\n"
      "   azure-optimized (overlay) - No description available\n\n"
      "🗂️  processing:\n"
      "   batch-job - Scheduled batch processing job with CronJob\n\n"
      "🗂️  platform:\n"
      "   platform-service - High-availability platform infrastructure service\n"
      "   logging-agent - Log collection agent deployed as DaemonSet\n\n"
      "🗂️  application:\n"
      "   web-app - Frontend web application with public route and health checks\n"
      "   api-service - Backend API service with internal access only\n"
      "   microservice - Internal microservice with monitoring and health checks\n"
      "   worker - Background worker/processor with no external access\n"
      "   database - Stateful database service with persistent storage\n"
      "   static-site - Static website with nginx sidecar proxy\n\n" +
          usage);
  EXPECT_FALSE(box.Exists("project-ci.yaml"));
}

// Overlays layer on an application template; alone, or given as --with when
// they are not overlays, init explains the form to use and writes nothing.
TEST(InitE2E, OverlaysNeedAnApplicationTemplate) {
  // Each case pairs a command with the text its standard error must hold.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"init", "shop", "--template", "zero-trust"},
       "Error: zero-trust is an overlay and needs an application template: quarvel init shop "
       "--template web-app --with zero-trust\n"},
      {{"init", "shop", "--with", "zero-trust", "--yes"},
       "Error: --with needs an application template: quarvel init shop --template web-app "
       "--with zero-trust\n"},
      {{"init", "shop", "--template", "web-app", "--with", "worker"},
       "Error: worker is an application template, not an overlay: --with takes zero-trust, "
       "aws-optimized, azure-optimized, networking\n"},
      {{"init", "shop", "--template", "web-app", "--with", "aws-optimized", "--with",
        "azure-optimized"},
       "Error: failed to load template: overlays aws-optimized and azure-optimized both set "
       "app.labels.cloud; use one of them, or set the value in the project file after init\n"},
      {{"init", "shop", "--template", "web-app", "--with", "zero-trust", "--with", "networking"},
       "Error: failed to load template: overlays zero-trust and networking both set "
       "security.podSecurityPolicy.volumes;"},
  };
  for (const auto& [args, error] : refused) {
    Sandbox box;
    RunResult r = box.Run(args);
    // args[3] labels the case in failure output; every command here has at least five words.
    EXPECT_EQ(r.exitCode, 1) << args[3];
    // find rather than equality, so the last case is checked only up to the semicolon.
    EXPECT_NE(r.err.find(error), std::string::npos) << r.err;
    EXPECT_FALSE(box.Exists("project-ci.yaml")) << args[3];
  }
  Sandbox box;
  // Two overlays that set no key in common succeed, applied in the order given.
  RunResult r = box.Run(
      {"init", "shop", "--template", "web-app", "--with", "zero-trust", "--with", "aws-optimized"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // One "With overlay" line per overlay, in the order given, then a blank line.
  EXPECT_NE(r.out.find("🎨 Using template: web-app\n"
                       "📄 Frontend web application with public route and health checks\n\n"
                       "🧩 With overlay: zero-trust\n🧩 With overlay: aws-optimized\n\n"),
            std::string::npos)
      << r.out;
  const std::string file = box.ReadFile("project-ci.yaml");
  // The labels of all three, merged key by key.
  EXPECT_NE(file.find("  labels:\n    cloud: aws\n    cost-center: engineering\n"
                      "    encryption: required\n    network: isolated\n    platform: eks\n"
                      "    security: zero-trust\n    tier: web\n    type: frontend\n"),
            std::string::npos)
      << file;
  // The plain web-app file checked in the first test has neither this section nor the runAsUser
  // line, so both come from the overlays.
  EXPECT_NE(file.find("networkPolicy:\n  defaultDeny: true\n"), std::string::npos) << file;
  EXPECT_NE(file.find("    runAsUser: 65534\n"), std::string::npos) << file;
}

// Each test starts from a fresh sandbox holding the customised file at mode 0640, since gtest
// builds a new fixture for every test.
class ExistingFileE2E : public ::testing::Test {
 protected:
  void SetUp() override { box.WriteFile("project-ci.yaml", kOld, 0640); }
  // Aliases for the shared texts, so the tests read kOld and kAnalysis.
  const std::string& kOld = kCustomized;
  const std::string& kAnalysis = kCustomizedAnalysis;
  Sandbox box;
};

TEST_F(ExistingFileE2E, OffATerminalTheFileIsKeptWithoutForce) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"init", "shop", "-n", "prod"},
        {"init", "shop", "-n", "prod", "--yes"}}) {
    // "2\n" would pick replace at the menu, but off a terminal no menu is shown and nothing is
    // read.
    RunResult r = box.Run(args, "2\n");
    EXPECT_EQ(r.out, kBanner + "📱 App name: shop\n" + kAnalysis);
    // Standard error is exactly the usage failure, with no start-up read line, since a project
    // file exists.
    EXPECT_EQ(r.err, CommandFailure({"init"},
                                    "project-ci.yaml exists; pass --force to "
                                    "replace it (a backup is kept)"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(box.ReadFile("project-ci.yaml"), kOld);
    EXPECT_FALSE(box.Exists("project-ci.yaml.backup"));
  }
}

TEST_F(ExistingFileE2E, ForceOptionAnalysesBacksUpAndSkipsMenu) {
  // --force replaces the file without the menu, after printing its analysis.
  RunResult r = box.Run({"init", "shop", "-n", "prod", "--force"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + "📱 App name: shop\n" + kAnalysis +
                       "📄 Backup created: project-ci.yaml.backup\n" +
                       summary("shop", "prod", "registry.example.com/shop", 8080, 3));
  // The backup holds the file as it was before the run.
  EXPECT_EQ(box.ReadFile("project-ci.yaml.backup"), kOld);
}

TEST_F(ExistingFileE2E, TwoForcedInitsKeepTheOriginal) {
  RunResult first = box.Run({"init", "shop", "-n", "prod", "--force"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // The second run finds the first run's defaults, so its analysis is the defaults one.
  RunResult second = box.Run({"init", "shop", "-n", "other", "--force"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out, kBanner + "📱 App name: shop\n" + kDefaultsAnalysis +
                            "📄 Backup created: project-ci.yaml.backup\n"
                            "📄 Older backup kept: project-ci.yaml.backup.1\n" +
                            summary("shop", "other", "registry.example.com/shop", 8080, 3));
  // The original moves to .backup.1 while the file just replaced becomes .backup, so two forced
  // inits never lose the user's text.
  EXPECT_EQ(box.ReadFile("project-ci.yaml.backup.1"), kOld);
  EXPECT_EQ(box.ReadFile("project-ci.yaml.backup"),
            defaultsFile("shop", "prod", "registry.example.com/shop"));
  EXPECT_EQ(box.ReadFile("project-ci.yaml"),
            defaultsFile("shop", "other", "registry.example.com/shop"));
}

TEST_F(ExistingFileE2E, BackupKeepsAnOwnerOnlyMode) {
  // Rewrites the fixture's file at 0600; WriteFile's chmod sets the mode even though the file
  // already exists.
  box.WriteFile("project-ci.yaml", kOld, 0600);
  RunResult r = box.Run({"init", "shop", "-n", "prod", "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(box.ReadFile("project-ci.yaml.backup"), kOld);
  // The backup copies the mode rather than taking 0666 less the umask.
  EXPECT_EQ(box.Mode("project-ci.yaml.backup"), 0600u);
}

TEST(PlantedLinkE2E, ALinkOfAnotherUserInAFolderAllMayWriteIsNotFollowed) {
  // Run as root in a folder anyone may write, another user (a uid of its
  // own; the kernel needs no account for it) plants links to a file only
  // root may read and change.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  constexpr uid_t kOtherUser = 48213;
  Sandbox box;
  // chmod sets exactly 0777, whatever the umask, making the folder writable by anyone.
  ASSERT_EQ(::chmod(box.Dir().c_str(), 0777), 0);
  box.WriteFile("root-only", "secret\n", 0600);
  for (const char* name : {"project-ci.yaml", "audit-config.yaml"}) {
    // Both links are relative and point at root-only in the same folder.
    ASSERT_EQ(::symlink("root-only", box.Path(name).c_str()), 0);
    // lchown changes the owner of the link itself, not of the file it points at.
    ASSERT_EQ(::lchown(box.Path(name).c_str(), kOtherUser, kOtherUser), 0);
  }
  const std::string refused = ": a link owned by another user in a folder others can write";

  // --force makes init back up the file, which is the step that refuses.
  RunResult init = box.Run({"init", "shop", "-n", "prod", "--force"});
  EXPECT_EQ(init.exitCode, 1);
  EXPECT_NE(
      init.err.find("Error: failed to create backup: refusing to follow project-ci.yaml" + refused),
      std::string::npos)
      << init.err;
  RunResult audit = box.Run({"audit", "enable"});
  EXPECT_EQ(audit.exitCode, 1);
  EXPECT_NE(audit.err.find("refusing to follow audit-config.yaml" + refused), std::string::npos)
      << audit.err;
  // Neither refusal changed root-only's content or mode, and no backup was written through the
  // link.
  EXPECT_EQ(box.ReadFile("root-only"), "secret\n");
  EXPECT_EQ(box.Mode("root-only"), 0600u);
  EXPECT_FALSE(box.Exists("project-ci.yaml.backup"));

  // The same links owned by the user who runs are followed.
  ASSERT_EQ(::lchown(box.Path("audit-config.yaml").c_str(), 0, 0), 0);
  audit = box.Run({"audit", "enable"});
  EXPECT_EQ(audit.exitCode, 0) << audit.err;
  // audit enable now writes through the link, so root-only's content changes.
  EXPECT_NE(box.ReadFile("root-only"), "secret\n");
}

TEST_F(ExistingFileE2E, ForcedInitWhoseBackupFailsWritesNothing) {
  // A folder at the backup's name, and a disk too full for the copy (the
  // file-size limit stands in for it).
  ::mkdir(box.Path("project-ci.yaml.backup").c_str(), 0755);
  RunResult r = box.Run({"init", "shop", "-n", "prod", "--force"});
  // ExpectFailure checks only the last line of standard error, which here names the open that
  // failed.
  ExpectFailure(r, "failed to create backup: open project-ci.yaml.backup: is a directory");
  // The analysis ran and was printed before the backup failed.
  EXPECT_EQ(r.out, kBanner + "📱 App name: shop\n" + kAnalysis);
  // The original is kept when its backup cannot be made.
  EXPECT_EQ(box.ReadFile("project-ci.yaml"), kOld);
  ::rmdir(box.Path("project-ci.yaml.backup").c_str());

  // A comment line of 40000 bytes makes the file far larger than the 16 blocks allowed below.
  const std::string big = std::string(kOld) + "# " + std::string(40000, 'x') + "\n";
  box.WriteFile("project-ci.yaml", big, 0640);
  // The shell ignores SIGXFSZ, so the oversized write fails with an error instead of killing the
  // process. It then caps file size with ulimit -f and execs "$0", the binary, with "$@"; both
  // settings carry over into the binary.
  r = box.RunProgram("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 16; exec \"$0\" \"$@\"",
                                 QuarvelBinary(), "init", "shop", "-n", "prod", "--force"});
  // The error names the write, not the open.
  ExpectFailure(r, "failed to create backup: write project-ci.yaml.backup: file too large");
  EXPECT_EQ(box.ReadFile("project-ci.yaml"), big);
  // No partial backup is left after the failed write.
  EXPECT_FALSE(box.Exists("project-ci.yaml.backup"));
}

TEST_F(ExistingFileE2E, FailedAnalysisIsAWarning) {
  // A YAML list at the top level cannot be read as the map the analysis needs.
  box.WriteFile("project-ci.yaml", "- a list\n");
  RunResult r = box.Run({"init", "shop", "-n", "prod"});
  // Exit 1 comes from the existing file without --force, not from the failed analysis.
  EXPECT_EQ(r.exitCode, 1);
  // The warning goes to standard output, and the analysis then falls back to the defaults text.
  EXPECT_EQ(r.out,
            kBanner + "📱 App name: shop\n" +
                "⚠️ Warning: Could not analyze existing config: yaml: unmarshal errors:\n"
                "  line 1: cannot unmarshal !!seq into map[string]interface {}\n" +
                kDefaultsAnalysis);
}

// The YAML writer could only write such a byte as an escape that reads back
// as another character: the file would name something else.
TEST(InitE2E, TextsThatAreNotUtf8AreRefusedBeforeAnyWrite) {
  // Each case puts one bad byte sequence in a different value.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"init", "bad\xffname", "-n", "shop"}, "invalid app name \"bad\\xffname\": not valid UTF-8"},
      {{"init", "shop", "-n", "n\xc3"}, "invalid namespace \"n\\xc3\": not valid UTF-8"},
      {{"init", "shop", "--image", "r/\xff"}, "invalid image \"r/\\xff\": not valid UTF-8"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    RunResult r = box.Run(c.args);
    // The error shows each bad byte as a \x escape, so the message itself stays readable.
    ExpectFailure(r, c.error);
    // A fresh sandbox per case; none of them may leave a file.
    EXPECT_FALSE(box.Exists("project-ci.yaml")) << c.error;
  }
}

TEST(ResetE2E, WithoutFileSaysSoAndFails) {
  Sandbox box;
  // No name is needed to learn that there is nothing to reset.
  RunResult r = box.Run({"reset"});
  EXPECT_EQ(r.exitCode, 1);
  // The message goes to standard output, not to standard error.
  EXPECT_EQ(r.out, "❌ No project-ci.yaml found to reset\n");
}

TEST(ResetE2E, FileThatCannotBeLookedUpIsNotReportedMissing) {
  // A link to itself exists but cannot be read: the backup's failure must
  // reach the user instead of a claim that there is nothing to reset.
  Sandbox box;
  // A relative link named after itself, so stat on it fails with too many levels of links.
  ASSERT_EQ(::symlink("project-ci.yaml", box.Path("project-ci.yaml").c_str()), 0);
  RunResult r = box.Run({"reset", "shop", "--force"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  // The start-up read fails first with the same error; the backup's failure then follows as the
  // command's error, with usage.
  EXPECT_EQ(r.err,
            "Error reading config file: open project-ci.yaml: too many levels of "
            "symbolic links\n" +
                CommandFailure({"reset"},
                               "failed to create backup: failed to read config file: open "
                               "project-ci.yaml: too many levels of symbolic links"));
}

TEST(ResetE2E, OffATerminalItNeedsTheNameAndForceBeforeItTouchesAnything) {
  Sandbox box;
  const std::string old = "app:\n  name: old\n";
  box.WriteFile("project-ci.yaml", old);
  // Without a name, reset fails first, even with --force; with a name, -y alone still does not
  // replace the file.
  const std::pair<std::vector<std::string>, const char*> refusals[] = {
      {{"reset", "--force"}, "app name needed: pass it as an argument (reset NAME)"},
      {{"reset", "shop"}, "project-ci.yaml exists; pass --force to replace it (a backup is kept)"},
      {{"reset", "shop", "-y"},
       "project-ci.yaml exists; pass --force to replace it (a backup is kept)"},
  };
  for (const auto& [args, message] : refusals) {
    // "\n2\n" would answer the namespace and choose replace if it were read.
    RunResult r = box.Run(args, "\n2\n");
    EXPECT_EQ(r.exitCode, 1);
    // Nothing goes to standard output, because each refusal comes before the banner.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, CommandFailure({"reset"}, message));
    EXPECT_EQ(box.ReadFile("project-ci.yaml"), old);
    EXPECT_FALSE(box.Exists("project-ci.yaml.backup"));
  }
}

TEST(ResetE2E, WithForceBacksUpOnceAndWritesTheDefaults) {
  Sandbox box;
  const std::string old = "app:\n  name: old\n";
  box.WriteFile("project-ci.yaml", old);
  // The namespace is "default" since no -n was given.
  RunResult r = box.Run({"reset", "shop", "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // reset backs up and announces itself before init's banner, and the analysis is of the defaults.
  EXPECT_EQ(r.out,
            "📄 Backup created: project-ci.yaml.backup\n"
            "🔄 Resetting to default configuration...\n" +
                kBanner + "📱 App name: shop\n" + kDefaultsAnalysis +
                summary("shop", "default", "registry.example.com/shop", 8080, 3));
  EXPECT_EQ(box.ReadFile("project-ci.yaml"),
            defaultsFile("shop", "default", "registry.example.com/shop"));
  EXPECT_EQ(box.ReadFile("project-ci.yaml.backup"), old);

  // A second reset keeps the first backup.
  r = box.Run({"reset", "shop", "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The second run's backup of the defaults takes .backup, and the first backup moves to
  // .backup.1.
  EXPECT_EQ(box.ReadFile("project-ci.yaml.backup.1"), old);
}

TEST(InitE2E, ConfigOptionNamesTheFileWrittenAndBackedUp) {
  Sandbox box;
  box.WriteFile("project-ci.yaml", "app:\n  name: web\n");
  // -c names api.yaml, so the existing project-ci.yaml of another application is left alone.
  RunResult r = box.Run({"init", "api", "-n", "api", "-c", "api.yaml"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + "📱 App name: api\n" +
                       summary("api", "api", "registry.example.com/api", 8080, 3, "api.yaml"));
  EXPECT_EQ(box.ReadFile("api.yaml"), defaultsFile("api", "api", "registry.example.com/api"));

  // The same command again: api.yaml now exists, its analysis finds the defaults, and without
  // --force the run fails.
  r = box.Run({"init", "api", "-n", "api", "-c", "api.yaml"});
  EXPECT_EQ(r.out, kBanner + "📱 App name: api\n⚠️  api.yaml already exists!\n" +
                       "🔍 File appears to use default values\n");
  ExpectFailure(r, "api.yaml exists; pass --force to replace it (a backup is kept)");

  // --config before the command selects the file just as -c after it does.
  r = box.Run({"--config", "api.yaml", "init", "api", "-n", "other", "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("📄 Backup created: api.yaml.backup\n"), std::string::npos) << r.out;
  EXPECT_EQ(box.ReadFile("api.yaml.backup"),
            defaultsFile("api", "api", "registry.example.com/api"));

  // reset with -c sets the namespace back to default and moves the previous backup to .backup.1.
  r = box.Run({"reset", "api", "-c", "api.yaml", "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(box.ReadFile("api.yaml"), defaultsFile("api", "default", "registry.example.com/api"));
  EXPECT_EQ(box.ReadFile("api.yaml.backup.1"),
            defaultsFile("api", "api", "registry.example.com/api"));

  // The other application's file and nothing of it were touched.
  EXPECT_EQ(box.ReadFile("project-ci.yaml"), "app:\n  name: web\n");
  EXPECT_FALSE(box.Exists("project-ci.yaml.backup"));
  // The message names the missing file itself.
  EXPECT_EQ(box.Run({"reset", "-c", "none.yaml", "--force", "x"}).out,
            "❌ No none.yaml found to reset\n");
}

TEST(InitE2E, TemplateRoadWritesAnInjectedNameEscaped) {
  Sandbox box;
  // A name holding a quote, a newline and a tab, shaped to look like an extra key if it were
  // written unquoted.
  const std::string name = "x\"\n  version: \"9\tz";
  RunResult r = box.Run({"init", name, "--template", "web-app", "-n", "shop"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The whole text is the name, written as one quoted scalar: no version key.
  const std::string file = box.ReadFile("project-ci.yaml");
  // rfind from position 0 tests for a prefix: the file must start with the name as one escaped
  // double-quoted scalar.
  EXPECT_EQ(file.rfind("app:\n  name: \"x\\\"\\n  version: \\\"9\\tz\"\n  namespace: shop\n", 0),
            0u)
      << file;
  // No line of the file may start a version key.
  EXPECT_EQ(file.find("\n  version:"), std::string::npos) << file;
  // The summary prints the name raw and builds the image from it, newline and tab included.
  EXPECT_EQ(r.out, kBanner +
                       "🎨 Using template: web-app\n"
                       "📄 Frontend web application with public route and health checks\n\n"
                       "📱 App name: " +
                       name + "\n🏠 Namespace: shop\n" +
                       summary(name, "shop", "registry.example.com/" + name, 3000, 3));
}

}  // namespace
}  // namespace quarvel::testing
