/*
 * Exercises overrides through ParseSet, ParseSetFile and Apply: one field of each kind set as the
 * project file would read it, the message for each path or value the file could not hold, and
 * --set-file taking its value from a temporary file.
 */
#include "internal/overrides/overrides.hpp"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

namespace quarvel::overrides {
namespace {

// Parses and applies in one step, so a parse failure and an apply failure come back through the
// same Status.
Status set(types::ProjectConfig& c, const std::string& argument) {
  Result<Override> o = ParseSet(argument);
  if (!o) return o.error();
  return Apply(c, *o);
}

TEST(OverridesTest, SetsEachKindOfFieldAsTheFileWouldReadIt) {
  types::ProjectConfig c = types::NewProjectConfig();
  // The probe is cleared so that setting livenessProbe.port has to create it; the check below then
  // expects every other probe field at its zero value.
  c.Deployment.LivenessProbe.reset();
  // Order matters: env is empty at first, so env.0.name appends the first item (index equal to the
  // size), and the later env.0 paths reuse that item.
  for (const char* arg :
       {"container.tag=007", "deployment.replicas=5", "route.enabled=true", "service.enabled=no",
        "app.labels.team=payments", "configmap.data.app\\.properties=a=b",
        "app.labels.app.kubernetes.io/name=shop", "deployment.livenessProbe.port=9090",
        "container.env.0.name=LOG_LEVEL", "container.env.0.value=debug",
        "container.env.0.valueFrom.secretKeyRef.name=s", "app.name=a: b"}) {
    Status s = set(c, arg);
    ASSERT_TRUE(s) << arg << ": " << s.error().what();
  }
  // "007" keeps its leading zeros because a text field stores the value unread.
  EXPECT_EQ(c.Container.Tag, "007");
  EXPECT_EQ(c.Deployment.Replicas, 5);
  EXPECT_TRUE(c.Route.Enabled);
  // "no" reads as false, the way the project file's reader reads a yes/no value.
  EXPECT_FALSE(c.Service.Enabled);
  EXPECT_EQ(c.App.Labels.at("team"), "payments");
  // Everything after a map's own key is one key, so the dots of "app.kubernetes.io/name" stay in
  // it.
  EXPECT_EQ(c.App.Labels.at("app.kubernetes.io/name"), "shop");
  EXPECT_EQ(c.ConfigMap.Data.at("app.properties"), "a=b");
  ASSERT_TRUE(c.Deployment.LivenessProbe);  // created with zero values
  EXPECT_EQ(*c.Deployment.LivenessProbe, (types::ProbeConfig{"", 9090, 0, 0}));
  ASSERT_EQ(c.Container.Env.size(), 1u);
  EXPECT_EQ(c.Container.Env[0].Name, "LOG_LEVEL");
  EXPECT_EQ(c.Container.Env[0].Value, "debug");
  EXPECT_EQ(c.Container.Env[0].ValueFrom->SecretKeyRef->Name, "s");
  // Read as YAML, "a: b" would be a map, but a text field stores it unread.
  EXPECT_EQ(c.App.Name, "a: b");
}

TEST(OverridesTest, RefusesWhatTheFileCouldNotHold) {
  struct Case {
    std::string argument;
    std::string error;
  } cases[] = {
      {"deployment.replcas=5",
       "--set deployment.replcas: unknown field \"deployment.replcas\" (did you mean "
       "deployment.replicas?)"},
      {"nothing.at.all=1", "--set nothing.at.all: unknown field \"nothing\""},
      {"deployment.replicas=five",
       "--set deployment.replicas=five: cannot unmarshal !!str `five` into int64"},
      {"route.enabled=maybe",
       "--set route.enabled=maybe: cannot unmarshal !!str `maybe` into bool"},
      {"app.name.first=x", "--set app.name.first: app.name holds a single value, not \"first\""},
      {"app.labels=x",
       "--set app.labels=x: app.labels is a map: name one of its keys "
       "(app.labels.KEY=VALUE)"},
      {"deployment=x", "--set deployment=x: deployment is a section: name one of its keys"},
      {"container.env.3.name=x",
       "--set container.env.3.name: \"3\" is not an index of container.env (0 to 0)"},
      // A mistyped path never shows its value, which may be a secret.
      {"container.env.0.valu=hunter2",
       "--set container.env.0.valu: unknown field \"container.env.0.valu\" (did you mean "
       "container.env.0.value?)"},
      // Texts from the command line are shown escaped.
      {"container.port=\x1b]0;x\a",
       "--set container.port=\\x1b]0;x\\x07: yaml: control characters are not allowed"},
      {"environments.dev.context=prod-ctx",
       "--set environments.dev.context: environments cannot be overridden: an environment's "
       "binding decides which cluster and namespace a run may reach; change it in the project "
       "file"},
      {"replicas", "--set \"replicas\": want PATH=VALUE"},
      {"=5", "--set \"=5\": want PATH=VALUE"},
  };
  // Every case starts from a fresh config and must leave it unchanged; paths through env are left
  // out of that check, since walking to env.0 appends an item before the bad key is met.
  for (const Case& k : cases) {
    types::ProjectConfig c = types::NewProjectConfig();
    const types::ProjectConfig before = c;
    Status s = set(c, k.argument);
    ASSERT_FALSE(s) << k.argument;
    EXPECT_EQ(s.error().what(), k.error);
    if (k.argument.find("env") == std::string::npos) {
      EXPECT_EQ(c, before) << k.argument;
    }
  }
}

// mkstemp gives a unique file name; the file is removed right after ParseSetFile, which has
// already read its content into the override.
TEST(OverridesTest, SetFileReadsTheValueFromAFile) {
  char path[] = "/tmp/overrides_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << "line one\n  line two\n";
  types::ProjectConfig c = types::NewProjectConfig();
  // The dot in "app.conf" needs no escape here, because the map takes the rest of the path as its
  // key.
  Result<Override> o = ParseSetFile(std::string("configmap.data.app.conf=") + path);
  std::remove(path);
  ASSERT_TRUE(o) << o.error().what();
  ASSERT_TRUE(Apply(c, *o));
  EXPECT_EQ(c.ConfigMap.Data.at("app.conf"), "line one\n  line two\n");
  // A missing file fails in ParseSetFile, before any config exists to change, and the message
  // names the path, not a value.
  Result<Override> missing = ParseSetFile("configmap.data.x=/nonexistent/file");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().what(),
            "--set-file configmap.data.x: open /nonexistent/file: no such file or directory");
}

}  // namespace
}  // namespace quarvel::overrides
