// End-to-end runs of init and reset with answers piped on standard input.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/cli/harness.hpp"

namespace quarvel::testing {
namespace {

const char* const kBanner = "🧭 QUARVEL 🧭\n🪄 Initializing your deployment magic...\n\n";

// The analysis of a file that holds no customization (or cannot be read).
const char* const kDefaultsAnalysis =
    "⚠️  project-ci.yaml already exists!\n🔍 File appears to use default values\n";
const char* const kMenu =
    "\nOptions:\n  1. Cancel (keep existing) [default]\n  2. Reset to defaults (--force)\n"
    "  3. Create backup and reset\n\nChoice [1]: ";

std::string summary(const std::string& app, const std::string& ns, const std::string& image,
                    int port, int replicas) {
  return "✨ Configuration created: project-ci.yaml\n\n📋 Summary:\n  App:       " + app +
         "\n  Namespace: " + ns + "\n  Image:     " + image +
         "\n  Port:      " + std::to_string(port) + "\n  Replicas:  " + std::to_string(replicas) +
         "\n\n🚀 Next steps:\n  quarvel preview    # Preview generated manifests\n"
         "  quarvel validate   # Validate configuration\n  quarvel deploy     # Deploy to "
         "cluster\n\n";
}

// The defaults written for a plain init, with the given name, namespace and image.
std::string defaultsFile(const std::string& name, const std::string& ns, const std::string& image) {
  return "app:\n  name: " + name + "\n  version: 1.0.0\n  namespace: " + ns +
         "\ncontainer:\n  image: " + image +
         "\n  tag: ${BUILD_NUMBER}\n  port: 8080\n  resources:\n    requests:\n      cpu: 100m\n"
         "      memory: 128Mi\n    limits:\n      cpu: 500m\n      memory: 512Mi\n"
         "deployment:\n  enabled: true\n  replicas: 3\n  strategy: RollingUpdate\n"
         "  livenessProbe:\n    path: /health\n    port: 8080\n    initialDelaySeconds: 30\n"
         "    periodSeconds: 10\n  readinessProbe:\n    path: /ready\n    port: 8080\n"
         "    initialDelaySeconds: 5\n    periodSeconds: 5\nservice:\n  enabled: true\n"
         "  type: ClusterIP\n  port: 80\n  targetPort: 8080\nroute:\n  enabled: false\n  tls:\n"
         "    enabled: true\n    termination: edge\ndaemonset:\n  enabled: false\nconfigmap:\n"
         "  enabled: false\nmonitoring:\n  enabled: false\n  serviceMonitor:\n    enabled: false\n"
         "    path: /metrics\n    interval: 30s\n";
}

TEST(InitE2E, WorkedExampleWithTemplate) {
  Sandbox box;
  RunResult r = box.Run({"init", "myapp", "--template", "web-app"}, "\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kBanner) + "🏠 Namespace: [default] \n" +
                       "🎨 Using template: web-app\n"
                       "📄 Frontend web application with public route and health checks\n\n"
                       "📱 App name: myapp\n🏠 Namespace: default\n" +
                       summary("myapp", "default", "registry.example.com/myapp", 3000, 3));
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

TEST(InitE2E, TemplateRoadIgnoresImagePortAndReplicas) {
  Sandbox box;
  RunResult r = box.Run({"init", "myapp", "-t", "web-app", "-n", "shop", "--port", "9090",
                         "--replicas", "5", "--image", "x/y", "extra", "names"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "🎨 Using template: web-app\n"
                       "📄 Frontend web application with public route and health checks\n\n"
                       "📱 App name: myapp\n🏠 Namespace: shop\n" +
                       summary("myapp", "shop", "registry.example.com/myapp", 3000, 3));
}

TEST(InitE2E, PlainRoadWithNamespaceAsksNothing) {
  Sandbox box;
  RunResult r = box.Run({"init", "myapp", "-n", "prod"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kBanner) + "📱 App name: myapp\n" +
                       summary("myapp", "prod", "registry.example.com/myapp", 8080, 3));
  EXPECT_EQ(box.ReadFile("project-ci.yaml"),
            defaultsFile("myapp", "prod", "registry.example.com/myapp"));
  EXPECT_EQ(box.Mode("project-ci.yaml"), 0666u & ~ProcessUmask());
}

TEST(InitE2E, PlainRoadPromptsAndTakesOptions) {
  Sandbox box;
  // --namespace given as "default" still prompts; the answer replaces it.
  RunResult r = box.Run({"init", "--namespace", "default", "-p", "9090", "-r", "5", "-i", "img"},
                        "shop\nstaging\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kBanner) + "📱 Application name: \n🏠 Namespace: [default] \n" +
                       summary("shop", "staging", "img", 9090, 5));
}

TEST(InitE2E, PromptAtEndOfInputFails) {
  Sandbox box;
  RunResult r = box.Run({"init"}, "");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, kNoProjectFile + CommandFailure({"init"}, "failed to get app name: EOF"));
  EXPECT_FALSE(box.Exists("project-ci.yaml"));
  r = box.Run({"init", "shop"}, "");
  EXPECT_EQ(r.err, kNoProjectFile + CommandFailure({"init"}, "failed to get namespace: EOF"));
}

TEST(InitE2E, UnknownTemplateFailsAfterPrompts) {
  Sandbox box;
  RunResult r = box.Run({"init", "--template", "x"}, "shop\n\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "📱 Application name: \n🏠 Namespace: [default] \n🎨 Using template: x\n"
                       "📄 No description available\n\n");
  EXPECT_EQ(r.err, kNoProjectFile +
                       CommandFailure({"init"}, "failed to load template: template not found: x"));
}

TEST(InitE2E, ListsTemplatesByCategory) {
  Sandbox box;
  const std::string usage =
      "Usage: quarvel init my-app --template web-app\n"
      "       quarvel init --list-templates --category application\n";
  RunResult r = box.Run({"init", "--list-templates", "--category", "enterprise"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "📋 Available Templates:\n\n🗂️  enterprise:\n"
            "   sox-compliant - No description available\n"
            "   zero-trust - No description available\n"
            "   aws-optimized - No description available\n"
            "   azure-optimized - No description available\n\n" +
                usage);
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
      "   networking - Cloud-specific networking configurations and load balancers\n\n"
      "🗂️  enterprise:\n"
      "   sox-compliant - No description available\n"
      "   zero-trust - No description available\n"
      "   aws-optimized - No description available\n"
      "   azure-optimized - No description available\n\n"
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

class ExistingFileE2E : public ::testing::Test {
 protected:
  void SetUp() override { box.WriteFile("project-ci.yaml", kOld, 0640); }
  static constexpr const char* kOld =
      "container:\n  resources:\n    limits:\n      cpu: 1000m\nmonitoring:\n  enabled: true\n";
  static constexpr const char* kAnalysis =
      "⚠️  project-ci.yaml already exists!\n🔍 Detected customizations:\n"
      "   • custom CPU limits\n   • monitoring enabled\n";
  Sandbox box;
};

TEST_F(ExistingFileE2E, EmptyAnswerOrOneCancels) {
  for (const char* answer : {"\n", "", "1\n", "nope\n"}) {
    RunResult r = box.Run({"init", "shop", "-n", "prod"}, answer);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string(kBanner) + "📱 App name: shop\n" + kAnalysis + kMenu +
                         "🛑 Init cancelled, keeping existing configuration\n");
    EXPECT_EQ(box.ReadFile("project-ci.yaml"), kOld);
    EXPECT_FALSE(box.Exists("project-ci.yaml.backup"));
  }
}

TEST_F(ExistingFileE2E, ForceOrTwoOverwritesWithoutBackupAndKeepsMode) {
  for (const char* answer : {"force\n", "2 please\n"}) {
    box.WriteFile("project-ci.yaml", kOld, 0640);
    RunResult r = box.Run({"init", "shop", "-n", "prod"}, answer);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string(kBanner) + "📱 App name: shop\n" + kAnalysis + kMenu +
                         summary("shop", "prod", "registry.example.com/shop", 8080, 3));
    EXPECT_EQ(box.ReadFile("project-ci.yaml"),
              defaultsFile("shop", "prod", "registry.example.com/shop"));
    EXPECT_EQ(box.Mode("project-ci.yaml"), 0640u);
    EXPECT_FALSE(box.Exists("project-ci.yaml.backup"));
  }
}

TEST_F(ExistingFileE2E, ThreeBacksUpThenWrites) {
  RunResult r = box.Run({"init", "shop", "-n", "prod"}, "3\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + "📱 App name: shop\n" + kAnalysis + kMenu +
                       "📄 Backup created: project-ci.yaml.backup\n"
                       "✅ Backup created, proceeding with reset...\n" +
                       summary("shop", "prod", "registry.example.com/shop", 8080, 3));
  EXPECT_EQ(box.ReadFile("project-ci.yaml.backup"), kOld);
}

TEST_F(ExistingFileE2E, ForceOptionAnalysesBacksUpAndSkipsMenu) {
  RunResult r = box.Run({"init", "shop", "-n", "prod", "--force"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + "📱 App name: shop\n" + kAnalysis +
                       "📄 Backup created: project-ci.yaml.backup\n" +
                       summary("shop", "prod", "registry.example.com/shop", 8080, 3));
  EXPECT_EQ(box.ReadFile("project-ci.yaml.backup"), kOld);
}

TEST_F(ExistingFileE2E, TwoForcedInitsKeepTheOriginal) {
  RunResult first = box.Run({"init", "shop", "-n", "prod", "--force"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  RunResult second = box.Run({"init", "shop", "-n", "other", "--force"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out, std::string(kBanner) + "📱 App name: shop\n" + kDefaultsAnalysis +
                            "📄 Backup created: project-ci.yaml.backup\n"
                            "📄 Older backup kept: project-ci.yaml.backup.1\n" +
                            summary("shop", "other", "registry.example.com/shop", 8080, 3));
  EXPECT_EQ(box.ReadFile("project-ci.yaml.backup.1"), kOld);
  EXPECT_EQ(box.ReadFile("project-ci.yaml.backup"),
            defaultsFile("shop", "prod", "registry.example.com/shop"));
  EXPECT_EQ(box.ReadFile("project-ci.yaml"),
            defaultsFile("shop", "other", "registry.example.com/shop"));
}

TEST_F(ExistingFileE2E, BackupKeepsAnOwnerOnlyMode) {
  box.WriteFile("project-ci.yaml", kOld, 0600);
  RunResult r = box.Run({"init", "shop", "-n", "prod", "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(box.ReadFile("project-ci.yaml.backup"), kOld);
  EXPECT_EQ(box.Mode("project-ci.yaml.backup"), 0600u);
}

TEST(PlantedLinkE2E, ALinkOfAnotherUserInAFolderAllMayWriteIsNotFollowed) {
  // Run as root in a folder anyone may write, another user (a uid of its
  // own; the kernel needs no account for it) plants links to a file only
  // root may read and change.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  constexpr uid_t kOtherUser = 48213;
  Sandbox box;
  ASSERT_EQ(::chmod(box.Dir().c_str(), 0777), 0);
  box.WriteFile("root-only", "secret\n", 0600);
  for (const char* name : {"project-ci.yaml", "audit-config.yaml"}) {
    ASSERT_EQ(::symlink("root-only", box.Path(name).c_str()), 0);
    ASSERT_EQ(::lchown(box.Path(name).c_str(), kOtherUser, kOtherUser), 0);
  }
  const std::string refused = ": a link owned by another user in a folder others can write";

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
  EXPECT_EQ(box.ReadFile("root-only"), "secret\n");
  EXPECT_EQ(box.Mode("root-only"), 0600u);
  EXPECT_FALSE(box.Exists("project-ci.yaml.backup"));

  // The same links owned by the user who runs are followed.
  ASSERT_EQ(::lchown(box.Path("audit-config.yaml").c_str(), 0, 0), 0);
  audit = box.Run({"audit", "enable"});
  EXPECT_EQ(audit.exitCode, 0) << audit.err;
  EXPECT_NE(box.ReadFile("root-only"), "secret\n");
}

TEST_F(ExistingFileE2E, ForcedInitWhoseBackupFailsWritesNothing) {
  // A folder at the backup's name, and a disk too full for the copy (the
  // file-size limit stands in for it).
  ::mkdir(box.Path("project-ci.yaml.backup").c_str(), 0755);
  RunResult r = box.Run({"init", "shop", "-n", "prod", "--force"});
  ExpectFailure(r, "failed to create backup: open project-ci.yaml.backup: is a directory");
  EXPECT_EQ(r.out, std::string(kBanner) + "📱 App name: shop\n" + kAnalysis);
  EXPECT_EQ(box.ReadFile("project-ci.yaml"), kOld);
  ::rmdir(box.Path("project-ci.yaml.backup").c_str());

  const std::string big = std::string(kOld) + "# " + std::string(40000, 'x') + "\n";
  box.WriteFile("project-ci.yaml", big, 0640);
  r = box.RunProgram("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 16; exec \"$0\" \"$@\"",
                                 QuarvelBinary(), "init", "shop", "-n", "prod", "--force"});
  ExpectFailure(r, "failed to create backup: write project-ci.yaml.backup: file too large");
  EXPECT_EQ(box.ReadFile("project-ci.yaml"), big);
  EXPECT_FALSE(box.Exists("project-ci.yaml.backup"));
}

TEST_F(ExistingFileE2E, FailedAnalysisIsAWarning) {
  box.WriteFile("project-ci.yaml", "- a list\n");
  RunResult r = box.Run({"init", "shop", "-n", "prod"}, "\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            std::string(kBanner) + "📱 App name: shop\n" +
                "⚠️ Warning: Could not analyze existing config: yaml: unmarshal errors:\n"
                "  line 1: cannot unmarshal !!seq into map[string]interface {}\n" +
                kDefaultsAnalysis + kMenu +
                "🛑 Init cancelled, keeping existing configuration\n");
}

TEST(ResetE2E, WithoutFileSaysSoAndFails) {
  Sandbox box;
  RunResult r = box.Run({"reset"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "❌ No project-ci.yaml found to reset\n");
}

TEST(ResetE2E, FileThatCannotBeLookedUpIsNotReportedMissing) {
  // A link to itself exists but cannot be read: the backup's failure must
  // reach the user instead of a claim that there is nothing to reset.
  Sandbox box;
  ASSERT_EQ(::symlink("project-ci.yaml", box.Path("project-ci.yaml").c_str()), 0);
  RunResult r = box.Run({"reset", "shop"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error reading config file: open project-ci.yaml: too many levels of "
            "symbolic links\n" +
                CommandFailure({"reset"},
                               "failed to create backup: failed to read config file: open "
                               "project-ci.yaml: too many levels of symbolic links"));
}

TEST(ResetE2E, BacksUpThenRunsInitWithItsDefaults) {
  Sandbox box;
  const std::string old = "app:\n  name: old\n";
  box.WriteFile("project-ci.yaml", old);
  RunResult r = box.Run({"reset", "shop"}, "\n\n");
  EXPECT_EQ(r.exitCode, 0);
  const std::string cancelled = std::string(kBanner) +
                                "📱 App name: shop\n🏠 Namespace: [default] \n" + kDefaultsAnalysis +
                                kMenu + "🛑 Init cancelled, keeping existing configuration\n";
  EXPECT_EQ(r.out,
            "📄 Backup created: project-ci.yaml.backup\n"
            "🔄 Resetting to default configuration...\n" +
                cancelled);
  EXPECT_EQ(box.ReadFile("project-ci.yaml"), old);
  EXPECT_EQ(box.ReadFile("project-ci.yaml.backup"), old);

  r = box.Run({"reset", "shop"}, "\n2\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(box.ReadFile("project-ci.yaml"),
            defaultsFile("shop", "default", "registry.example.com/shop"));
  EXPECT_EQ(box.ReadFile("project-ci.yaml.backup"), old);

  // A second reset, even one cancelled at the menu, keeps the first backup.
  r = box.Run({"reset", "shop"}, "\n\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "📄 Backup created: project-ci.yaml.backup\n"
            "📄 Older backup kept: project-ci.yaml.backup.1\n"
            "🔄 Resetting to default configuration...\n" +
                cancelled);
  EXPECT_EQ(box.ReadFile("project-ci.yaml.backup.1"), old);
  EXPECT_EQ(box.ReadFile("project-ci.yaml.backup"),
            defaultsFile("shop", "default", "registry.example.com/shop"));
}

TEST(InitE2E, TemplateRoadWritesAnInjectedNameEscaped) {
  Sandbox box;
  const std::string name = "x\"\n  version: \"9\tz";
  RunResult r = box.Run({"init", name, "--template", "web-app", "-n", "shop"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The whole text is the name, written as one quoted scalar: no version key.
  const std::string file = box.ReadFile("project-ci.yaml");
  EXPECT_EQ(file.rfind("app:\n  name: \"x\\\"\\n  version: \\\"9\\tz\"\n  namespace: shop\n", 0),
            0u)
      << file;
  EXPECT_EQ(file.find("\n  version:"), std::string::npos) << file;
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "🎨 Using template: web-app\n"
                       "📄 Frontend web application with public route and health checks\n\n"
                       "📱 App name: " +
                       name + "\n🏠 Namespace: shop\n" +
                       summary(name, "shop", "registry.example.com/" + name, 3000, 3));
}

}  // namespace
}  // namespace quarvel::testing
