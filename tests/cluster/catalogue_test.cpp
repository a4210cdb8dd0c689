// Every catalogue project, as init writes it (an overlay laid over web-app),
// deployed through the real kubectl to the stand-in API server: each kind
// the templates render is applied, the StatefulSet's rollout is awaited, and
// status reports it. Skipped where kubectl is not installed.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/templates/loader.hpp"
#include "tests/cli/harness.hpp"
#include "tests/cluster/test_cluster.hpp"

namespace quarvel::testing {
namespace {

using ::testing::HasSubstr;

// Exit code and both streams, appended to a failed assertion's message.
std::string show(const RunResult& r) {
  return "exit " + std::to_string(r.exitCode) + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
}

// Every template gets its own sandbox and cluster, so objects from one template never meet those
// of another.
TEST(CatalogueClusterTest, EveryTemplateDeploys) {
  if (!KubectlInstalled()) GTEST_SKIP() << "kubectl is not installed";
  std::size_t deployed = 0;
  for (const auto& [category, names] : templates::ListTemplates()) {
    for (const std::string& name : names) {
      Sandbox box;
      // Workloads become ready 0.2s after they are applied, so the rollout wait is short but real.
      TestCluster cluster(box, {"--ready-after", "0.2"});
      ASSERT_TRUE(cluster.Started()) << cluster.Problem();
      std::vector<std::string> init = {"init", "demo", "--namespace", "shop", "--template", name};
      // IsOverlay gives an optional. Only a present, true value counts as an overlay, and an
      // overlay is initialised as web-app with --with name. Any other template is initialised on
      // its own.
      if (auto overlay = templates::IsOverlay(name); overlay && *overlay) {
        init = {"init", "demo", "--namespace", "shop", "--template", "web-app", "--with", name};
      }
      RunResult made = box.Run(init, "", cluster.Env());
      ASSERT_EQ(made.exitCode, 0) << name << ": " << show(made);
      RunResult r = box.Run({"deploy", "--force", "--timeout", "30s"}, "", cluster.Env());
      // Templates whose project has nothing to deploy are skipped and not counted.
      if (r.err.find("nothing to deploy") != std::string::npos) continue;  // cloud settings only
      ASSERT_EQ(r.exitCode, 0) << name << ": " << show(r);
      EXPECT_THAT(r.out, HasSubstr("🎉 Deployment completed successfully!\n")) << name;
      RunResult status = box.Run({"status"}, "", cluster.Env());
      EXPECT_EQ(status.exitCode, 0) << name << ": " << show(status);
      ++deployed;
    }
  }
  // At least 15 templates must really deploy, so skipped templates cannot leave this test passing
  // on only a few.
  EXPECT_GE(deployed, 15u);
}

TEST(CatalogueClusterTest, StatefulSetRolloutIsAwaitedByDeployAndRollback) {
  if (!KubectlInstalled()) GTEST_SKIP() << "kubectl is not installed";
  Sandbox box;
  // Readiness after 1s makes deploy actually wait for the StatefulSet's rollout.
  TestCluster cluster(box, {"--ready-after", "1"});
  ASSERT_TRUE(cluster.Started()) << cluster.Problem();
  // The database template renders a StatefulSet and a headless Service named after the app.
  ASSERT_EQ(
      box.Run({"init", "demo", "--namespace", "shop", "--template", "database"}, "", cluster.Env())
          .exitCode,
      0);
  RunResult r = box.Run({"deploy", "--force", "--timeout", "30s"}, "", cluster.Env());
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_THAT(r.out, HasSubstr("statefulset.apps/demo created\nservice/demo-headless created\n"));
  EXPECT_THAT(r.out, HasSubstr("Waiting for 1 pods to be ready...\n"
                               "statefulset rolling update complete 1 pods at revision demo-"));
  RunResult status = box.Run({"status"}, "", cluster.Env());
  ASSERT_EQ(status.exitCode, 0) << show(status);
  EXPECT_THAT(status.out, HasSubstr("StatefulSet/demo"));
  EXPECT_THAT(status.out, HasSubstr("1/1 ready, 1/1 updated, 1/1 available"));

  // A rollback waits for the StatefulSet as the deploy did.
  r = box.Run({"deploy", "--force", "--timeout", "30s", "--set", "container.tag=2"}, "",
              cluster.Env());
  ASSERT_EQ(r.exitCode, 0) << show(r);
  RunResult back = box.Run({"rollback", "--force", "--timeout", "30s"}, "", cluster.Env());
  ASSERT_EQ(back.exitCode, 0) << show(back);
  EXPECT_THAT(back.out, HasSubstr("⏳ Waiting for deployment to be ready...\n"));
  EXPECT_THAT(back.out, HasSubstr("statefulset rolling update complete 1 pods at revision demo-"));
  EXPECT_THAT(back.out, HasSubstr("🎉 Rolled back to revision 1 (recorded as revision 3)\n"));
}

// "A web app, zero-trust": the NetworkPolicy and the restricted pods reach
// the cluster as rendered.
TEST(CatalogueClusterTest, WebAppWithZeroTrustDeploysItsIsolation) {
  if (!KubectlInstalled()) GTEST_SKIP() << "kubectl is not installed";
  Sandbox box;
  TestCluster cluster(box, {"--ready-after", "0.2"});
  ASSERT_TRUE(cluster.Started()) << cluster.Problem();
  RunResult made = box.Run(
      {"init", "demo", "--namespace", "shop", "--template", "web-app", "--with", "zero-trust"}, "",
      cluster.Env());
  ASSERT_EQ(made.exitCode, 0) << show(made);
  // The rendered YAML is checked before anything is deployed. The deploy that follows then shows
  // that the cluster accepted it.
  RunResult preview = box.Run({"preview", "-o", "yaml"}, "", cluster.Env());
  ASSERT_EQ(preview.exitCode, 0) << show(preview);
  EXPECT_THAT(preview.out, HasSubstr("kind: NetworkPolicy\n"));
  EXPECT_THAT(preview.out, HasSubstr("  policyTypes:\n  - Ingress\n  - Egress\n"));
  // The rule lets in web-app's own port, the one its Service sends to.
  EXPECT_THAT(preview.out, HasSubstr("    ports:\n      - protocol: TCP\n        port: 3000\n"));
  // Egress allows DNS on port 53 over both UDP and TCP.
  EXPECT_THAT(preview.out, HasSubstr("    ports:\n      - protocol: UDP\n        port: 53\n"
                                     "      - protocol: TCP\n        port: 53\n"));
  // Pod-level security context: a non-root user and group 65534 and the runtime's default seccomp
  // profile.
  EXPECT_THAT(preview.out, HasSubstr("      securityContext:\n        runAsNonRoot: true\n"
                                     "        runAsUser: 65534\n        runAsGroup: 65534\n"
                                     "        seccompProfile:\n          type: RuntimeDefault\n"));
  // Container-level restrictions: no privilege escalation, a read-only root filesystem and every
  // capability dropped.
  EXPECT_THAT(preview.out, HasSubstr("        securityContext:\n"
                                     "          allowPrivilegeEscalation: false\n"
                                     "          readOnlyRootFilesystem: true\n"
                                     "          capabilities:\n            drop:\n"
                                     "              - ALL\n"));
  // An emptyDir named tmp, for writes the read-only root filesystem would refuse.
  EXPECT_THAT(preview.out, HasSubstr("      - name: tmp\n        emptyDir: {}\n"));

  RunResult r = box.Run({"deploy", "--force", "--timeout", "30s"}, "", cluster.Env());
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_THAT(r.out, HasSubstr("networkpolicy.networking.k8s.io/demo created\n"));
  // Reads the live object back through kubectl. The jsonpath prints the list as compact JSON.
  RunResult got = box.RunProgram(
      "kubectl",
      {"get", "networkpolicy", "demo", "-n", "shop", "-o", "jsonpath={.spec.policyTypes}"}, "",
      cluster.Env());
  ASSERT_EQ(got.exitCode, 0) << show(got);
  EXPECT_EQ(got.out, "[\"Ingress\",\"Egress\"]");
}

}  // namespace
}  // namespace quarvel::testing
