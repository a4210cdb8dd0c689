/*
 * Tests the init and reset commands and two of their helpers. SplitImage and ApplyGiven are
 * checked directly against tables of values. InitTest drives Init or Reset through a Prompter that
 * reads scripted answers from one string stream and writes to another, targeting a file in a
 * temporary folder. It then reads the written project file back with config::Load. Each call to
 * run resets both streams, so one test can make several runs and check only the latest run's
 * output.
 */
#include "internal/initializer/initializer.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "internal/config/config.hpp"
#include "internal/initializer/impl.hpp"
#include "internal/prompt/prompt.hpp"
#include "internal/testutil/tempdir.hpp"

namespace quarvel::initializer {
namespace {

// Reads in binary mode so byte-exact comparisons see the file's line endings exactly as they were
// written.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& text) {
  // Truncating makes a second write replace the earlier text instead of appending to it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(SplitImageTest, TagGoesToItsOwnFieldDigestStaysWhole) {
  struct Case {
    std::string reference, image, tag;
    bool versioned;
  };
  // A colon only splits off a tag when it comes after the last slash. In "localhost:5000/shop" it
  // is the registry's port, so there is no tag. Any "@" keeps the reference whole and marks it
  // versioned, even with a tag before the digest. "nginx:" has an empty tag, so it stays whole and
  // unversioned.
  const Case cases[] = {
      {"nginx", "nginx", "", false},
      {"nginx:1.27", "nginx", "1.27", true},
      {"ghcr.io/acme/shop:2.1", "ghcr.io/acme/shop", "2.1", true},
      {"localhost:5000/shop", "localhost:5000/shop", "", false},
      {"localhost:5000/shop:v3", "localhost:5000/shop", "v3", true},
      {"nginx@sha256:0123abcd", "nginx@sha256:0123abcd", "", true},
      {"nginx:1.27@sha256:0123abcd", "nginx:1.27@sha256:0123abcd", "", true},
      {"nginx:", "nginx:", "", false},
  };
  for (const Case& c : cases) {
    detail::ImageReference got = detail::SplitImage(c.reference);
    // Each expectation streams the reference, so a failure names the case that broke.
    EXPECT_EQ(got.image, c.image) << c.reference;
    EXPECT_EQ(got.tag, c.tag) << c.reference;
    EXPECT_EQ(got.versioned, c.versioned) << c.reference;
  }
}

TEST(ApplyGivenTest, PortMovesWhatPointedAtItAndLeavesTheRest) {
  types::ProjectConfig config = types::NewProjectConfig();
  config.Deployment.ReadinessProbe->Port = 9999;  // a port of its own stays
  // Only the ingress port equal to the template's container port (8080 here) is expected to move
  // to 9000; 9443 points elsewhere and stays.
  config.NetworkPolicy.Ingress = {{{}, {{"TCP", 8080, 0}, {"TCP", 9443, 0}}}};
  Options o;
  o.port = 9000;
  o.replicas = 5;
  o.image = "ghcr.io/acme/shop:2.1";
  detail::ApplyGiven(config, o, "shop");
  EXPECT_EQ(config.App.Namespace, "shop");
  EXPECT_EQ(config.Container.Port, 9000);
  EXPECT_EQ(config.Deployment.LivenessProbe->Port, 9000);
  EXPECT_EQ(config.Deployment.ReadinessProbe->Port, 9999);
  EXPECT_EQ(config.Service.TargetPort, 9000);
  EXPECT_EQ(config.NetworkPolicy.Ingress[0].Ports,
            (std::vector<types::NetworkPolicyPort>{{"TCP", 9000, 0}, {"TCP", 9443, 0}}));
  EXPECT_EQ(config.Deployment.Replicas, 5);
  EXPECT_EQ(config.StatefulSet.Replicas, 0);  // no StatefulSet to count them
  // The tag is split out of the given image into its own field, as SplitImage does.
  EXPECT_EQ(config.Container.Image, "ghcr.io/acme/shop");
  EXPECT_EQ(config.Container.Tag, "2.1");

  // The replicas of a StatefulSet's pods, as the database template runs them.
  types::ProjectConfig stateful = types::NewProjectConfig();
  stateful.Deployment.Enabled = false;
  stateful.StatefulSet.Enabled = true;
  stateful.StatefulSet.Replicas = 1;
  Options two;
  two.replicas = 2;
  // With the Deployment disabled and the StatefulSet enabled, the replica count goes to the
  // StatefulSet instead: 1 becomes 2.
  detail::ApplyGiven(stateful, two, "shop");
  EXPECT_EQ(stateful.StatefulSet.Replicas, 2);

  // Nothing given: the road's values as they were, the tag too.
  types::ProjectConfig plain = types::NewProjectConfig();
  // The untouched copy lets the whole config be compared at once. "nginx" has no tag, so only
  // Image differs and the default Tag is kept rather than cleared.
  types::ProjectConfig before = plain;
  Options image_only;
  image_only.image = "nginx";
  // Passing the config's own namespace keeps App.Namespace unchanged as well.
  detail::ApplyGiven(plain, image_only, before.App.Namespace);
  before.Container.Image = "nginx";
  EXPECT_EQ(plain, before);
}

// Runs with string streams in a temporary folder; answers come from `input`.
class InitTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder, so path_ never points at a file left by another test.
  void SetUp() override { path_ = dir_.Path("api.yaml"); }

  // Options for a run without questions (`ask` false), with --force and -n.
  static Options quiet(bool force = false) {
    Options o;
    o.ask = false;
    o.force = force;
    return o;
  }

  Status run(Options o, const std::vector<std::string>& args, const std::string& input = "",
             bool reset = false) {
    // str() replaces the scripted answers. clear() drops the end-of-input flags from the previous
    // run; without it the Prompter would see end of input at once.
    in_.str(input);
    in_.clear();
    // Emptied so each check sees only this run's output.
    out_.str("");
    // Every run writes the fixture's file, whatever path the options carried.
    o.path = path_;
    return reset ? Reset(ask_, out_, o, args) : Init(ask_, out_, o, args);
  }

  testutil::TempDir dir_;
  std::string path_;
  std::istringstream in_;
  std::ostringstream out_;
  // Declared after in_ and out_, so both streams are constructed before the Prompter is bound to
  // them.
  prompt::Prompter ask_{in_, out_};
};

TEST_F(InitTest, WithoutQuestionsDefaultsAreTakenAndNothingIsRead) {
  // An answer is offered only to prove that a run without questions never reads it.
  ASSERT_TRUE(run(quiet(), {"shop"}, "ignored\n"));
  EXPECT_EQ(out_.str().find("Namespace: ["), std::string::npos) << out_.str();
  auto written = config::Load(path_);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->App.Name, "shop");
  EXPECT_EQ(written->App.Namespace, "default");
  EXPECT_EQ(in_.tellg(), 0);  // not a byte read
}

TEST_F(InitTest, WithoutQuestionsMissingValuesAndExistingFileAreRefused) {
  Status st = run(quiet(), {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().what(), "app name needed: pass it as an argument (init NAME)");
  EXPECT_EQ(out_.str(), "");

  // The old file must survive the refusals below byte for byte.
  writeFile(path_, "app:\n  name: old\n");
  st = run(quiet(), {"shop"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().what(), path_ + " exists; pass --force to replace it (a backup is kept)");
  EXPECT_EQ(readFile(path_), "app:\n  name: old\n");

  // Reset follows the same rules, with its own command name in the message.
  st = run(quiet(), {}, "", /*reset=*/true);
  EXPECT_EQ(st.error().what(), "app name needed: pass it as an argument (reset NAME)");
  st = run(quiet(), {"shop"}, "", /*reset=*/true);
  EXPECT_EQ(st.error().what(), path_ + " exists; pass --force to replace it (a backup is kept)");
  EXPECT_EQ(out_.str(), "");  // refused before the backup
  EXPECT_FALSE(std::ifstream(path_ + ".backup").good());

  // A forced reset copies the old text to the backup before writing the new file.
  ASSERT_TRUE(run(quiet(true), {"shop"}, "", /*reset=*/true));
  EXPECT_EQ(readFile(path_ + ".backup"), "app:\n  name: old\n");
  // Reset's own copy is the backup: the forced write keeps no second one.
  EXPECT_EQ(out_.str().find("Backup created"), out_.str().rfind("Backup created"));
}

TEST_F(InitTest, RefusedAnswersAreAskedAgainThreeTimes) {
  // The answers run as follows. "none" declines a template. "My Shop!" and "" are refused, and
  // "shop" is taken on the third try. "Shop_NS" is refused and "shop-ns" is taken as the
  // namespace.
  ASSERT_TRUE(run(Options{}, {}, "none\nMy Shop!\n\nshop\nShop_NS\nshop-ns\n"));
  const std::string out = out_.str();
  EXPECT_NE(out.find("❌ \"My Shop!\" is not a valid application name: a DNS-1123 label that "
                     "starts with a letter"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("❌ \"\" is not a valid application name"), std::string::npos) << out;
  EXPECT_NE(out.find("❌ \"Shop_NS\" is not a valid namespace: a DNS-1123 label (at most 63"),
            std::string::npos)
      << out;
  auto written = config::Load(path_);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->App.Name, "shop");
  EXPECT_EQ(written->App.Namespace, "shop-ns");

  // "A", "B" and "C" use up the three tries, so the run fails and "shop" is never read.
  Status st = run(Options{}, {}, "none\nA\nB\nC\nshop\n");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().what(), "failed to get app name: no valid answer after 3 tries");
}

TEST_F(InitTest, CatalogueQuestionSuggestsAndTakesAName) {
  // "Web-App" is refused with a suggestion and "web-app" is taken. The two blank lines answer the
  // overlays question and the namespace with their defaults.
  ASSERT_TRUE(run(Options{}, {"shop"}, "Web-App\nweb-app\n\n\n"));
  const std::string out = out_.str();
  EXPECT_NE(out.find("   application: web-app, api-service, microservice, worker, database, "
                     "static-site\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Start from a template? [none] \n❌ No template named \"Web-App\": did you "
                     "mean web-app?\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("🎨 Using template: web-app\n"), std::string::npos) << out;
  auto written = config::Load(path_);
  ASSERT_TRUE(written);
  // 3000 is the web-app template's port, which shows the template was applied.
  EXPECT_EQ(written->Container.Port, 3000);
}

// After a template chosen at the question, the overlays, as --with takes
// them: in order, each checked, two in conflict refused there.
TEST_F(InitTest, OverlaysAreOfferedAfterTheTemplate) {
  // The answers run as follows. The zero-trust overlay is refused as a template, then web-app is
  // taken. "networking, zero-trust" conflict with each other, and "worker" is not an overlay.
  // "zero-trust aws-optimized" is taken in that order, and "shop" answers the namespace.
  ASSERT_TRUE(run(Options{}, {"shop"},
                  "zero-trust\nweb-app\nnetworking, zero-trust\nworker\n"
                  "zero-trust aws-optimized\nshop\n"));
  const std::string out = out_.str();
  EXPECT_NE(out.find("Start from a template? [none] \n❌ zero-trust is an overlay: choose an "
                     "application template first\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("🧩 Overlays: zero-trust, aws-optimized, azure-optimized, networking\n"
                     "Lay overlays over it, in order? [none] \n"
                     "❌ overlays networking and zero-trust both set "
                     "security.podSecurityPolicy.volumes; use one of them, or set the value in "
                     "the project file after init\n"
                     "Lay overlays over it, in order? [none] \n"
                     "❌ No overlay named \"worker\": one of the overlays above, or none\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("🧩 With overlay: zero-trust\n🧩 With overlay: aws-optimized\n"),
            std::string::npos)
      << out;
  auto written = config::Load(path_);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->App.Namespace, "shop");
  EXPECT_TRUE(written->NetworkPolicy.DefaultDeny);
  // Both describe the account: zero-trust's settings and aws-optimized's identity.
  EXPECT_EQ(written->ServiceAccount.AutomountServiceAccountToken, false);
  EXPECT_EQ(written->ServiceAccount.Annotations["eks.amazonaws.com/role-arn"],
            "arn:aws:iam::123456789012:role/shop-role");

  // Given as --template, the overlays are --with's to give: no question.
  Options given;
  given.templateName = "web-app";
  // force is needed because the first run already wrote the file; the only answer left to give is
  // the namespace.
  given.force = true;
  ASSERT_TRUE(run(given, {"shop"}, "shop\n"));
  EXPECT_EQ(out_.str().find("Lay overlays"), std::string::npos) << out_.str();
  EXPECT_EQ(config::Load(path_)->App.Namespace, "shop");
}

TEST_F(InitTest, MenuChoiceTwoKeepsTheBackupThatForceKeeps) {
  const std::string old = "app:\n  name: old\n# notes\n";
  writeFile(path_, old);
  Options o;
  o.ns = "shop";
  // "none" declines a template, and the namespace comes from the options, so "2" answers the
  // existing-file menu, whose default is 1.
  ASSERT_TRUE(run(o, {"shop"}, "none\n2\n"));
  EXPECT_NE(out_.str().find("Choice [1]: 📄 Backup created: " + path_ + ".backup\n"),
            std::string::npos)
      << out_.str();
  EXPECT_EQ(readFile(path_ + ".backup"), old);
  EXPECT_EQ(config::Load(path_)->App.Name, "shop");
}

}  // namespace
}  // namespace quarvel::initializer
