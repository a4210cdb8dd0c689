/*
 * Exercises the status functions end to end on fixed inputs. A four-document manifest text
 * supplies the references through ObjectsOf, and JSON strings built by small helpers play
 * kubectl's answer to Evaluate. Most tests compare the exact output of FormatLines, Summary or
 * FormatJson, so any change to wording, icons or padding must be mirrored here. The workload cases
 * check each readiness rule of the Deployment, DaemonSet and StatefulSet judges one at a time.
 */
#include "internal/status/status.hpp"

#include <gtest/gtest.h>

namespace quarvel::status {
namespace {

// The Route's empty namespace must take the fallback passed to ObjectsOf. The ConfigMap's block
// scalar holds an indented "---" that must not split the document, and the trailing separator must
// not add a fifth object.
const char* const kManifests =
    "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: shop\n  namespace: shop\n---\n"
    "apiVersion: v1\nkind: Service\nmetadata:\n  name: shop\n  namespace: shop\n---\n"
    "apiVersion: route.openshift.io/v1\nkind: Route\nmetadata:\n  name: shop\n  namespace:\n"
    "---\n"
    "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: shop-config\n  namespace: shop\n"
    "data:\n  a: |\n    ---\n    not a separator\n---\n";

// Uses EXPECT because a fatal gtest assertion cannot appear in a function that returns a value. On
// failure it returns an empty list, so the caller's own checks fail instead.
std::vector<ObjectRef> refs() {
  auto got = ObjectsOf(kManifests, "fallback");
  EXPECT_TRUE(got.has_value()) << got.error().what();
  return got ? *got : std::vector<ObjectRef>{};
}

// spec.replicas is fixed at 3, so the arguments vary only the generations, status counts and
// Progressing reason. The doubled braces are literal braces for fmt.
std::string deployment(int generation, int observed, int replicas, int updated, int ready,
                       int available, const char* reason) {
  return fmt::format(
      R"({{"apiVersion":"apps/v1","kind":"Deployment",
          "metadata":{{"name":"shop","namespace":"shop","generation":{}}},
          "spec":{{"replicas":3}},
          "status":{{"observedGeneration":{},"replicas":{},"updatedReplicas":{},
                    "readyReplicas":{},"availableReplicas":{},
                    "conditions":[{{"type":"Progressing","status":"True","reason":"{}"}}]}}}})",
      generation, observed, replicas, updated, ready, available, reason);
}

// The second port has no nodePort or protocol, which checks the "9090/TCP" default.
const char* const kService =
    R"({"apiVersion":"v1","kind":"Service","metadata":{"name":"shop","namespace":"shop"},
        "spec":{"type":"NodePort","ports":[{"port":80,"nodePort":30080,"protocol":"TCP"},
                                           {"port":9090}]}})";

// Its namespace "fallback" must equal the one ObjectsOf filled in for the manifest Route, or the
// two would not match.
const char* const kRoute =
    R"({"apiVersion":"route.openshift.io/v1","kind":"Route",
        "metadata":{"name":"shop","namespace":"fallback"},
        "spec":{"host":"shop.example.com"},
        "status":{"ingress":[{"host":"shop.example.com",
                              "conditions":[{"type":"Admitted","status":"True"}]}]}})";

const char* const kConfigMap =
    R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"shop-config","namespace":"shop"}})";

// Wraps items in a List whose items array is what Evaluate reads.
std::string list(const std::vector<std::string>& items) {
  std::string out = R"({"apiVersion":"v1","kind":"List","items":[)";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]}";
}

TEST(StatusTest, ObjectsOfReadsEveryDocument) {
  auto got = refs();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].ApiVersion, "apps/v1");
  EXPECT_EQ(got[0].Kind, "Deployment");
  EXPECT_EQ(got[0].Name, "shop");
  EXPECT_EQ(got[0].Namespace, "shop");
  EXPECT_EQ(got[2].Kind, "Route");
  EXPECT_EQ(got[2].Namespace, "fallback") << "an empty namespace takes the client's";
  EXPECT_EQ(got[3].Name, "shop-config");
  // An empty manifest text yields no objects and no error.
  EXPECT_TRUE(ObjectsOf("", "x")->empty());

  // The kind is present but the metadata map is empty, so the missing name fails the whole call.
  auto bad = ObjectsOf("kind: Service\nmetadata: {}\n---\n", "x");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().what(), "failed to read the manifests: a document has no kind or name");
}

TEST(StatusTest, EverythingReady) {
  // The ConfigMap has no judge, so finding it is enough to make it ready.
  auto got = Evaluate(refs(), list({deployment(2, 2, 3, 3, 3, 3, "NewReplicaSetAvailable"),
                                    kService, kRoute, kConfigMap}));
  ASSERT_TRUE(got.has_value()) << got.error().what();
  EXPECT_TRUE(AllReady(*got));
  EXPECT_EQ(Summary(*got), "✅ Ready: 4 objects present, every workload available\n");
}

TEST(StatusTest, LinesAreAligned) {
  auto got = Evaluate(refs(), list({deployment(1, 1, 3, 3, 3, 3, "NewReplicaSetAvailable"),
                                    kService, kRoute, kConfigMap}));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(FormatLines(*got),
            "✅ Deployment/shop        3/3 ready, 3/3 updated, 3/3 available "
            "(NewReplicaSetAvailable)\n"
            "✅ Service/shop           NodePort 80:30080/TCP, 9090/TCP\n"
            "✅ Route/shop             admitted host shop.example.com\n"
            "✅ ConfigMap/shop-config  present\n");
}

TEST(StatusTest, WorkloadsAreJudgedAsRolloutStatusDoes) {
  struct Case {
    std::string live;
    bool ready;
    const char* icon;
  };
  // The arguments are generation, observedGeneration, status.replicas, updated, ready, available
  // and reason. Each unready row breaks one rule against the fixed desired count of 3. The
  // ProgressDeadlineExceeded row shows ❌ because failure outranks waiting.
  const Case cases[] = {
      {deployment(2, 1, 3, 3, 3, 3, "NewReplicaSetAvailable"), false, "⏳"},  // not observed
      {deployment(1, 1, 3, 2, 3, 3, "ReplicaSetUpdated"), false, "⏳"},       // not updated
      {deployment(1, 1, 4, 3, 3, 3, "ReplicaSetUpdated"), false, "⏳"},       // old replica left
      {deployment(1, 1, 3, 3, 1, 1, "ReplicaSetUpdated"), false, "⏳"},       // not available
      {deployment(1, 1, 3, 3, 0, 0, "ProgressDeadlineExceeded"), false, "❌"},
      {deployment(1, 1, 3, 3, 3, 3, "NewReplicaSetAvailable"), true, "✅"},
  };
  for (const Case& c : cases) {
    auto got = Evaluate(refs(), list({c.live, kService, kRoute, kConfigMap}));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ((*got)[0].Ready, c.ready) << c.live;
    EXPECT_EQ(AllReady(*got), c.ready) << c.live;
    EXPECT_TRUE(FormatLines(*got).starts_with(c.icon)) << FormatLines(*got);
  }

  ObjectRef ds{"apps/v1", "DaemonSet", "shop-daemon", "shop"};
  // The third argument fills both numberReady and numberAvailable, so one number drives the ready
  // and available counts.
  auto daemon = [&](int desired, int updated, int available) {
    return Evaluate({ds}, fmt::format(R"({{"kind":"DaemonSet","apiVersion":"apps/v1",
        "metadata":{{"name":"shop-daemon","namespace":"shop","generation":1}},
        "status":{{"observedGeneration":1,"desiredNumberScheduled":{},
                  "updatedNumberScheduled":{},"numberReady":{},"numberAvailable":{}}}}})",
                                      desired, updated, available, available));
  };
  EXPECT_TRUE(AllReady(*daemon(2, 2, 2)));
  EXPECT_FALSE(AllReady(*daemon(2, 2, 1)));
  // The line has no condition suffix because the DaemonSet judge never sets Condition.
  EXPECT_EQ(FormatLines(*daemon(2, 2, 1)),
            "⏳ DaemonSet/shop-daemon  1/2 ready, 2/2 updated, 1/2 available\n");

  // A StatefulSet is rolled out when its pods are ready and of the current revision.
  ObjectRef sts{"apps/v1", "StatefulSet", "db", "shop"};
  // The positional {0} sets ready, updated and available alike, and {1} sets the current revision
  // to compare with the fixed update revision "db-2".
  auto stateful = [&](int ready, const char* current) {
    return Evaluate({sts}, fmt::format(R"({{"kind":"StatefulSet","apiVersion":"apps/v1",
        "metadata":{{"name":"db","namespace":"shop","generation":1}},
        "spec":{{"replicas":2,"updateStrategy":{{"type":"RollingUpdate"}}}},
        "status":{{"observedGeneration":1,"readyReplicas":{0},"updatedReplicas":{0},
                  "availableReplicas":{0},"updateRevision":"db-2","currentRevision":"{1}"}}}})",
                                       ready, current));
  };
  EXPECT_TRUE(AllReady(*stateful(2, "db-2")));
  // Every pod is ready, but currentRevision "db-1" differs from "db-2", so the rollout is not
  // finished.
  EXPECT_FALSE(AllReady(*stateful(2, "db-1")));
  EXPECT_EQ(FormatLines(*stateful(1, "db-1")),
            "⏳ StatefulSet/db  1/2 ready, 1/2 updated, 1/2 available\n");
}

TEST(StatusTest, MissingObjectsAndAnEmptyAnswer) {
  // An empty answer is not an error; each object is simply missing.
  auto got = Evaluate(refs(), "");
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(AllReady(*got));
  EXPECT_EQ(FormatLines(*got),
            "❌ Deployment/shop        missing\n"
            "❌ Service/shop           missing\n"
            "❌ Route/shop             missing\n"
            "❌ ConfigMap/shop-config  missing\n");
  EXPECT_EQ(Summary(*got), "⏳ Not ready: 4 missing of 4 objects\n");

  // The Service and Route are absent and the Deployment has only 1 of 3 available. That gives two
  // missing and one rolling.
  got = Evaluate(refs(), list({deployment(1, 1, 3, 3, 1, 1, "ReplicaSetUpdated"), kConfigMap}));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(Summary(*got), "⏳ Not ready: 2 missing, 1 not yet available of 4 objects\n");
}

TEST(StatusTest, AnUnadmittedRouteWarnsButCountsAsPresent) {
  ObjectRef route{"route.openshift.io/v1", "Route", "shop", "shop"};
  // The live Route has no namespace and no status. It still matches the reference and stays ready,
  // while its icon warns.
  auto got = Evaluate(
      {route},
      R"({"kind":"Route","apiVersion":"route.openshift.io/v1","metadata":{"name":"shop"}})");
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(AllReady(*got));
  EXPECT_EQ(FormatLines(*got), "⚠️ Route/shop  not admitted yet\n");
}

TEST(StatusTest, MatchesKindGroupAndNamespace) {
  ObjectRef cm{"v1", "ConfigMap", "shop", "shop"};
  const char* const other_ns =
      R"({"kind":"ConfigMap","apiVersion":"v1","metadata":{"name":"shop","namespace":"x"}})";
  const char* const other_group =
      R"({"kind":"ConfigMap","apiVersion":"other.io/v1","metadata":{"name":"shop"}})";
  // One item differs in namespace and the other in API group, so neither matches even though kind
  // and name agree.
  auto got = Evaluate({cm}, list({other_ns, other_group}));
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE((*got)[0].Present);
}

TEST(StatusTest, JsonHoldsTheSameFacts) {
  // The ConfigMap is left out of the answer, so its entry has only the base keys, with present and
  // ready both false.
  auto got =
      Evaluate(refs(), list({deployment(1, 1, 3, 3, 2, 2, "ReplicaSetUpdated"), kService, kRoute}));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(FormatJson(*got),
            R"([
  {
    "kind": "Deployment",
    "apiVersion": "apps/v1",
    "name": "shop",
    "namespace": "shop",
    "present": true,
    "ready": false,
    "replicas": {
      "desired": 3,
      "ready": 2,
      "updated": 3,
      "available": 2
    },
    "condition": "ReplicaSetUpdated",
    "failed": false
  },
  {
    "kind": "Service",
    "apiVersion": "v1",
    "name": "shop",
    "namespace": "shop",
    "present": true,
    "ready": true,
    "type": "NodePort",
    "ports": [
      "80:30080/TCP",
      "9090/TCP"
    ]
  },
  {
    "kind": "Route",
    "apiVersion": "route.openshift.io/v1",
    "name": "shop",
    "namespace": "fallback",
    "present": true,
    "ready": true,
    "admitted": true,
    "host": "shop.example.com"
  },
  {
    "kind": "ConfigMap",
    "apiVersion": "v1",
    "name": "shop-config",
    "namespace": "shop",
    "present": false,
    "ready": false
  }
]
)");
}

TEST(StatusTest, AnAnswerThatIsNotJsonFails) {
  auto got = Evaluate(refs(), "{not json");
  ASSERT_FALSE(got.has_value());
  // The parser's message follows the fixed prefix and is not pinned, so only the prefix is
  // compared.
  EXPECT_TRUE(got.error().what().starts_with("failed to read kubectl's answer: "))
      << got.error().what();
}

}  // namespace
}  // namespace quarvel::status
