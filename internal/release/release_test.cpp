/*
 * Tests release records and history against a fake kubectl runner. It covers the Secret round
 * trip, skipping foreign Secrets, type names, images and digests, History's revision queries,
 * orphans, Add's single apply followed by trimming, and the Tracker's prune-then-record flow.
 * RecordingRunner captures every argument list and stdin, so tests can assert the exact kubectl
 * calls and parse the JSON that would have been applied. Records are built with record() and
 * served back through listOf.
 */
#include <sstream>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "internal/release/history.hpp"
#include "internal/release/record.hpp"
#include "internal/release/tracker.hpp"

namespace quarvel::release {
namespace {

using Args = std::vector<std::string>;

// Records each call; answers "get" with `answer` and the rest with nothing.
class RecordingRunner final : public process::Runner {
 public:
  // Records arguments but not input; only Output appends to inputs.
  Status Run(const std::string&, const Args& args, std::optional<std::string_view>) const override {
    calls.push_back(args);
    return Ok();
  }
  Result<process::Captured> Output(const std::string&, const Args& args,
                                   std::optional<std::string_view> input) const override {
    calls.push_back(args);
    inputs.emplace_back(input.value_or(""));
    // A failing delete reports exit code 1 with no output, which the tracker test expects to
    // surface as "exit status 1".
    if (args[0] == "delete" && failDelete) return process::Captured{1, ""};
    // Only get receives the prepared text; apply and delete return empty output.
    return process::Captured{0, args[0] == "get" ? answer : ""};
  }
  // These are mutable because Run and Output are const overrides.
  mutable std::vector<Args> calls;
  mutable std::vector<std::string> inputs;
  std::string answer;
  bool failDelete = false;
};

// Fixes time, user, manifests and image, so tests vary only the revision, label and objects.
Record record(std::int64_t revision, const char* status, std::vector<Object> objects) {
  Record r;
  r.Revision = revision;
  r.Time = "2026-12-14T18:55:00Z";
  r.User = "ana";
  r.Manifests = "kind: ConfigMap\n";
  r.Objects = std::move(objects);
  r.Images = {"registry.example.com/shop:1.2"};
  // Outcome follows the label, except that superseded maps to deployed, as for a once-deployed
  // revision; Previous depends on this.
  r.Outcome = std::string(status) == kFailed ? kFailed : kDeployed;
  r.Status = status;
  return r;
}

// Wraps ToSecret output for app "shop" in the list shape FromSecretList reads, in the given order.
std::string listOf(const std::vector<Record>& records) {
  std::string list = R"({"kind":"SecretList","items":[)";
  for (std::size_t i = 0; i < records.size(); ++i) {
    list += (i ? "," : "") + ToSecret(records[i], "shop");
  }
  return list + "]}";
}

// All four objects share the name shop, so identity in Orphans and deletion rests on type alone.
const Object kRoute{"route.openshift.io/v1", "Route", "shop"};
const Object kService{"v1", "Service", "shop"};
const Object kDeployment{"apps/v1", "Deployment", "shop"};
const Object kMonitor{"monitoring.coreos.com/v1", "ServiceMonitor", "shop"};

TEST(RecordTest, SecretRoundTripAndShape) {
  Record r = record(3, kDeployed, {kDeployment, kRoute});
  r.Description = "first \"quoted\" ünïcode";
  // A description with quotes and non-ASCII text must survive JSON encoding and come back equal.
  nlohmann::json secret = nlohmann::json::parse(ToSecret(r, "shop"));
  EXPECT_EQ(secret["metadata"]["name"], "shop.quarvel.v3");
  EXPECT_EQ(secret["type"], "quarvel/release.v1");
  EXPECT_EQ(secret["metadata"]["labels"],
            (nlohmann::json{
                {"owner", "quarvel"}, {"app", "shop"}, {"revision", "3"}, {"status", "deployed"}}));
  // Secret data is base64 text only.
  EXPECT_EQ(secret["data"]["release"].get<std::string>().find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);

  // Revision 1's Secret is listed first and comes back at index 0. The second record compares
  // equal field by field through the defaulted operator==.
  auto back = FromSecretList(listOf({record(1, kSuperseded, {kService}), r}));
  ASSERT_TRUE(back.has_value()) << back.error().what();
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[1], r);
  EXPECT_EQ((*back)[0].Status, kSuperseded);
}

TEST(RecordTest, ForeignOrDamagedSecretsAreLeftOut) {
  // The four entries are an Opaque Secret, one whose data is not base64, and two more of the
  // release type, one with data and one without. None yields a record, and the result is an empty
  // list rather than an error.
  const char* answer = R"({"items":[
    {"type":"Opaque","data":{"release":"eJw="}},
    {"type":"quarvel/release.v1","data":{"release":"not base64!"}},
    {"type":"quarvel/release.v1","data":{"release":"aGVsbG8="}},
    {"type":"quarvel/release.v1"}]})";
  auto got = FromSecretList(answer);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->empty());
  // Only text that is not a list makes FromSecretList fail.
  EXPECT_FALSE(FromSecretList("kubectl get ran\n").has_value());
}

TEST(RecordTest, TypesImagesAndDigest) {
  // The type is the lowercased kind, followed by the API group when there is one; core v1 kinds
  // have no group.
  EXPECT_EQ(TypeOf(kRoute), "route.route.openshift.io");
  EXPECT_EQ(TypeOf(kDeployment), "deployment.apps");
  EXPECT_EQ(TypeOf(kService), "service");
  // Named joins type and name with a slash.
  EXPECT_EQ(Named(kMonitor), "servicemonitor.monitoring.coreos.com/shop");
  // r/a:1 appears quoted in the first document and bare in the second. It is listed once, at its
  // first position.
  EXPECT_EQ(ImagesOf("spec:\n  containers:\n    - name: a\n      image: \"r/a:1\"\n"
                     "    - image: r/b:2\n---\nimage: r/a:1\n"),
            (std::vector<std::string>{"r/a:1", "r/b:2"}));
  // Pins lowercase hex output for a fixed input.
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(HistoryTest, CurrentPreviousAndOrphans) {
  // Revision 1 superseded, 2 deployed, 3 failed gives current 2, previous 1 (its Outcome is still
  // deployed) and next 4.
  History h(kube::NewClient("", "shop"), "shop",
            {record(1, kSuperseded, {kDeployment, kMonitor}),
             record(2, kDeployed, {kDeployment, kRoute, kService}),
             record(3, kFailed, {kDeployment, kMonitor, kService})});
  EXPECT_EQ(h.Current()->Revision, 2);
  EXPECT_EQ(h.Previous()->Revision, 1);
  EXPECT_EQ(h.NextRevision(), 4);
  // Revision 1's monitor was pruned when 2 was deployed; 3 failed after 2
  // and may have created it again, so it counts.
  EXPECT_EQ(h.Orphans({kDeployment}), (std::vector<Object>{kRoute, kService, kMonitor}));
  // Orphans come only from revisions 2 and 3. Above, Route and Service come from 2 and Monitor
  // from 3, with 3's Service already seen; with everything kept, nothing is left.
  EXPECT_TRUE(h.Orphans({kDeployment, kRoute, kService, kMonitor}).empty());
  // Nothing recorded: nothing to prune.
  EXPECT_TRUE(History(kube::NewClient("", "shop"), "shop").Orphans({}).empty());
}

TEST(HistoryTest, AddWritesOneListAndTrimsTheOldest) {
  RecordingRunner runner;
  // Context "c" adds --context c to each call, and namespace shop adds -n shop.
  History h(kube::NewClient("c", "shop"), "shop",
            {record(1, kSuperseded, {}), record(2, kFailed, {}), record(3, kDeployed, {})});
  // Four records after the write with keep 3 means exactly one is trimmed: revision 1, the oldest
  // non-deployed one.
  auto added = h.Add(record(0, kDeployed, {kService}), 3, runner);
  ASSERT_TRUE(added.has_value()) << added.error().what();
  EXPECT_EQ(*added, 4);
  ASSERT_EQ(runner.calls.size(), 2u);
  EXPECT_EQ(runner.calls[0],
            (Args{"apply", "-f", "-", "-n", "shop", "--context", "c", "--request-timeout=30s"}));
  nlohmann::json list = nlohmann::json::parse(runner.inputs[0]);
  // The List holds the new v4 labelled deployed, then v3 relabelled superseded.
  ASSERT_EQ(list["items"].size(), 2u);
  EXPECT_EQ(list["items"][0]["metadata"]["name"], "shop.quarvel.v4");
  EXPECT_EQ(list["items"][0]["metadata"]["labels"]["status"], "deployed");
  EXPECT_EQ(list["items"][1]["metadata"]["name"], "shop.quarvel.v3");
  EXPECT_EQ(list["items"][1]["metadata"]["labels"]["status"], "superseded");
  // Trimming deletes with --ignore-not-found and --wait=false.
  EXPECT_EQ(runner.calls[1],
            (Args{"delete", "secret", "shop.quarvel.v1", "-n", "shop", "--context", "c",
                  "--ignore-not-found", "--wait=false", "--request-timeout=30s"}));
  // Revisions 2, 3 and 4 remain in memory.
  EXPECT_EQ(h.Records().size(), 3u);

  // A failed run leaves the deployed revision as it is, and it is never
  // trimmed: prune needs it.
  RecordingRunner second;
  // A failed outcome writes only its own Secret. With keep 1 and four records, over is 3, so 2, 3
  // and the new 5 are trimmed while deployed 4 is skipped.
  ASSERT_TRUE(h.Add(record(0, kFailed, {}), 1, second).has_value());
  ASSERT_EQ(second.calls.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(second.inputs[0])["items"].size(), 1u);
  EXPECT_EQ(second.calls[1], (Args{"delete", "secret", "shop.quarvel.v2", "shop.quarvel.v3",
                                   "shop.quarvel.v5", "-n", "shop", "--context", "c",
                                   "--ignore-not-found", "--wait=false", "--request-timeout=30s"}));
  EXPECT_EQ(h.Current()->Revision, 4);
}

TEST(TrackerTest, DeployPrunesByTypeThenRecords) {
  RecordingRunner runner;
  // The deployed revision lists Deployment, Route, Service shop and Service old. The manifests
  // hold only the Deployment, so the other three are orphans.
  runner.answer = listOf(
      {record(1, kDeployed, {kDeployment, kRoute, kService, Object{"v1", "Service", "old"}})});
  release::Run run;
  run.App = "shop";
  run.Namespace = "shop";
  run.Manifests = "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: shop\n";
  run.PruneReason = "no longer in project-ci.yaml";
  std::ostringstream out, err;
  // An empty context leaves the --context flag out of every call.
  Tracker tracker = Tracker::Begin(kube::NewClient("", "shop"), run, runner, err);
  ASSERT_TRUE(tracker.Available());
  // ShowPrune only prints "Would prune" lines; nothing is deleted until Finish.
  tracker.ShowPrune(out);
  EXPECT_EQ(out.str(),
            "🧹 Would prune route.route.openshift.io/shop (no longer in project-ci.yaml)\n"
            "🧹 Would prune service/shop (no longer in project-ci.yaml)\n"
            "🧹 Would prune service/old (no longer in project-ci.yaml)\n");
  out.str("");
  tracker.Finish(true, runner, out, err);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(out.str(),
            "🧹 Pruned route.route.openshift.io/shop (no longer in project-ci.yaml)\n"
            "🧹 Pruned service/shop (no longer in project-ci.yaml)\n"
            "🧹 Pruned service/old (no longer in project-ci.yaml)\n");
  // The calls are the get, one delete per type (both Services in one call, without --wait=false),
  // then the apply of the new record.
  ASSERT_EQ(runner.calls.size(), 4u);
  EXPECT_EQ(runner.calls[0], (Args{"get", "secrets", "-l", "owner=quarvel,app=shop", "-o", "json",
                                   "-n", "shop", "--request-timeout=30s"}));
  EXPECT_EQ(runner.calls[1], (Args{"delete", "route.route.openshift.io", "shop", "-n", "shop",
                                   "--ignore-not-found", "--request-timeout=30s"}));
  EXPECT_EQ(runner.calls[2], (Args{"delete", "service", "shop", "old", "-n", "shop",
                                   "--ignore-not-found", "--request-timeout=30s"}));
  EXPECT_EQ(runner.calls[3][0], "apply");
}

TEST(TrackerTest, UnreadableHistoryWarnsOnceAndDoesNothingMore) {
  RecordingRunner runner;
  // A non-JSON answer makes the history unreadable from the start.
  runner.answer = "not json";
  release::Run run;
  run.App = "shop";
  std::ostringstream out, err;
  Tracker tracker = Tracker::Begin(kube::NewClient("", "shop"), run, runner, err);
  EXPECT_FALSE(tracker.Available());
  tracker.ShowPrune(out);
  tracker.Finish(true, runner, out, err);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(),
            "⚠️ Release history unavailable: the answer is not a list of Secrets; going on "
            "without history or prune\n");
  // Only the get was made: no prune and no record write.
  EXPECT_EQ(runner.calls.size(), 1u);
}

TEST(TrackerTest, FailedRunPrunesNothingAndAFailedDeleteOnlyWarns) {
  RecordingRunner runner;
  runner.answer = listOf({record(1, kDeployed, {kRoute})});
  runner.failDelete = true;
  release::Run run;
  run.App = "shop";
  run.Namespace = "shop";
  run.PruneReason = "no longer in project-ci.yaml";
  std::ostringstream out, err;
  Tracker failed = Tracker::Begin(kube::NewClient("", "shop"), run, runner, err);
  // Finish(false) deletes nothing, so the only call after the get is the apply of a record
  // labelled failed.
  failed.Finish(false, runner, out, err);
  ASSERT_EQ(runner.calls.size(), 2u);
  EXPECT_EQ(runner.calls[1][0], "apply");
  EXPECT_EQ(nlohmann::json::parse(runner.inputs[1])["items"][0]["metadata"]["labels"]["status"],
            "failed");

  // Only calls are cleared; inputs keep growing, so later checks use inputs.back().
  runner.calls.clear();
  Tracker good = Tracker::Begin(kube::NewClient("", "shop"), run, runner, err);
  // With no manifests the Route is an orphan. Its delete fails, which is only warned on err, and
  // Finish still writes the record.
  good.Finish(true, runner, out, err);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(),
            "⚠️ Prune incomplete: failed to delete route.route.openshift.io: exit "
            "status 1\n");
  EXPECT_EQ(runner.calls.back()[0], "apply");  // the record is still written
  // The Route stayed: the new record lists it, for the next deploy to prune.
  nlohmann::json written = nlohmann::json::parse(runner.inputs.back());
  // Wraps the first applied item back into a list so it can be decoded as a record.
  auto back = FromSecretList(R"({"items":[)" + written["items"][0].dump() + "]}");
  ASSERT_TRUE(back.has_value() && back->size() == 1u);
  EXPECT_EQ((*back)[0].Objects, (std::vector<Object>{kRoute}));
}

TEST(TrackerTest, KeptOrphansStayRecorded) {
  RecordingRunner runner;
  runner.answer = listOf({record(1, kDeployed, {kRoute, kService})});
  release::Run run;
  run.App = "shop";
  run.Namespace = "shop";
  // With prune off, orphans are neither shown nor deleted.
  run.Prune = false;
  run.Manifests = "apiVersion: v1\nkind: Service\nmetadata:\n  name: shop\n";
  std::ostringstream out, err;
  Tracker tracker = Tracker::Begin(kube::NewClient("", "shop"), run, runner, err);
  tracker.ShowPrune(out);
  ASSERT_TRUE(tracker.Finish(true, runner, out, err).has_value());
  EXPECT_EQ(out.str(), "");
  ASSERT_EQ(runner.calls.size(), 2u);  // the read and the write: nothing deleted
  nlohmann::json written = nlohmann::json::parse(runner.inputs.back());
  auto back = FromSecretList(R"({"items":[)" + written["items"][0].dump() + "]}");
  ASSERT_TRUE(back.has_value() && back->size() == 1u);
  // Kept orphans follow the manifest's own objects, so a later deploy can still prune the Route.
  EXPECT_EQ((*back)[0].Objects, (std::vector<Object>{kService, kRoute}));
}

}  // namespace
}  // namespace quarvel::release
