/*
 * Tests GenerateManifests from whole projects, and Nindent and the template functions of
 * ManifestFuncs on their own. shop() builds on NewProjectConfig's defaults, which render a
 * Deployment and a Service, and onlyEnabled switches those two off so that a test sees just the
 * sections it enables. generate folds a failure into an "ERROR: " text, so success and error cases
 * compare one string. Most tests match the exact output; others search for substrings. The cases
 * cover port fallbacks, quoting of texts YAML would misread, config map literal blocks that read
 * back exactly, pod wiring of config maps and secrets, and the indentation limits of the block
 * functions.
 */
#include "internal/generator/manifests.hpp"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "internal/config/config.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::generator {
namespace {

// The defaults behind this project are what kShopDeployment and kShopService spell out: three
// replicas, container port 8080, service port 80, probes, resources and a `${BUILD_NUMBER}` tag.
types::ProjectConfig shop() {
  types::ProjectConfig c = types::NewProjectConfig();
  c.App.Name = "shop";
  c.App.Namespace = "default";
  c.Container.Image = "shop-image";
  return c;
}

// The image line is the image and the tag joined by `:`, as the template function "image" builds
// it when the tag is not empty.
const char* const kShopDeployment = R"(apiVersion: apps/v1
kind: Deployment
metadata:
  name: shop
  namespace: default
  labels:
    app: shop
spec:
  replicas: 3
  selector:
    matchLabels:
      app: shop
  template:
    metadata:
      labels:
        app: shop
    spec:
      containers:
      - name: shop
        image: shop-image:${BUILD_NUMBER}
        ports:
        - containerPort: 8080
          name: http
          protocol: TCP
        resources:
          requests:
            cpu: 100m
            memory: 128Mi
          limits:
            cpu: 500m
            memory: 512Mi
        livenessProbe:
          httpGet:
            path: /health
            port: 8080
          initialDelaySeconds: 30
          periodSeconds: 10
        readinessProbe:
          httpGet:
            path: /ready
            port: 8080
          initialDelaySeconds: 5
          periodSeconds: 5
---
)";

// The Service of shop(): port 80 forwarding to the container's 8080.
const char* const kShopService = R"(apiVersion: v1
kind: Service
metadata:
  name: shop
  namespace: default
  labels:
    app: shop
spec:
  type: ClusterIP
  ports:
  - port: 80
    targetPort: 8080
    protocol: TCP
    name: http
  selector:
    app: shop
---
)";

// Returning the error as text lets a test compare its exact message with EXPECT_EQ, as it would a
// manifest.
std::string generate(const types::ProjectConfig& c) {
  Result<std::string> r = GenerateManifests(c);
  return r ? r.value() : "ERROR: " + r.error().what();
}

// `enable` runs after both defaults are switched off, so it may switch either of them back on.
types::ProjectConfig onlyEnabled(void (*enable)(types::ProjectConfig&)) {
  types::ProjectConfig c = shop();
  c.Deployment.Enabled = false;
  c.Service.Enabled = false;
  enable(c);
  return c;
}

// Deployment before Service follows the order of the generator's template table, not the order of
// the fields.
TEST(GenerateManifestsTest, DefaultsRenderDeploymentThenService) {
  EXPECT_EQ(generate(shop()), std::string(kShopDeployment) + kShopService);
}

// Route TLS is on by default here: only the host is set, yet the first expectation has
// `termination: edge`.
TEST(GenerateManifestsTest, RouteWithAndWithoutTls) {
  types::ProjectConfig c = shop();
  c.Route.Enabled = true;
  c.Route.Host = "shop.apps.example.com";
  const std::string head = std::string(kShopDeployment) + kShopService;
  EXPECT_EQ(generate(c), head + R"(apiVersion: route.openshift.io/v1
kind: Route
metadata:
  name: shop
  namespace: default
spec:
  host: shop.apps.example.com
  tls:
    termination: edge
  to:
    kind: Service
    name: shop
  port:
    targetPort: http
---
)");
  // With TLS off, the tls block leaves its indentation behind: the expected text has a line
  // holding two blanks.
  c.Route.TLS.Enabled = false;
  std::string out = generate(c);
  // ASSERT on the prefix first, so a change to the Deployment or Service is reported as such and
  // not as a Route difference.
  ASSERT_EQ(out.substr(0, head.size()), head);
  EXPECT_EQ(out.substr(head.size()), R"(apiVersion: route.openshift.io/v1
kind: Route
metadata:
  name: shop
  namespace: default
spec:
  host: shop.apps.example.com
  
  to:
    kind: Service
    name: shop
  port:
    targetPort: http
---
)");
}

// b.conf is given first but a.conf renders first. "one" has no final line break and gets `|-`;
// b.conf ends with one and gets `|`; its second line keeps its two blanks on top of the four, and
// the block's own closing break leaves an empty line before `---`.
TEST(GenerateManifestsTest, ConfigMapEntriesInKeyOrderIndentedUnderTheirKey) {
  types::ProjectConfig c = onlyEnabled([](types::ProjectConfig& p) { p.ConfigMap.Enabled = true; });
  c.ConfigMap.Data = {{"b.conf", "x: 1\n  y: \"#2\"\n"}, {"a.conf", "one"}};
  EXPECT_EQ(generate(c), R"(apiVersion: v1
kind: ConfigMap
metadata:
  name: shop-config
  namespace: default
data:
  a.conf: |-
    one
  b.conf: |
    x: 1
      y: "#2"

---
)");
  // With no entries the document ends at the `data:` key.
  c.ConfigMap.Data.clear();
  EXPECT_EQ(generate(c), R"(apiVersion: v1
kind: ConfigMap
metadata:
  name: shop-config
  namespace: default
data:
---
)");
}

// The DaemonSet renders no ports name, protocol, resources or probes, unlike the Deployment of the
// same project.
TEST(GenerateManifestsTest, DaemonSetWithAndWithoutNodeSelector) {
  types::ProjectConfig c = onlyEnabled([](types::ProjectConfig& p) { p.DaemonSet.Enabled = true; });
  const std::string head = R"(apiVersion: apps/v1
kind: DaemonSet
metadata:
  name: shop-daemon
  namespace: default
spec:
  selector:
    matchLabels:
      app: shop
      component: daemon
  template:
    metadata:
      labels:
        app: shop
        component: daemon
    spec:
)";
  const std::string tail = R"(
      containers:
      - name: shop
        image: shop-image:${BUILD_NUMBER}
        ports:
        - containerPort: 8080
---
)";
  // Without a node selector the template still writes its indentation: six blanks, then the line
  // break that starts `tail`.
  EXPECT_EQ(generate(c), head + "      " + tail);
  c.DaemonSet.NodeSelector = {{"disk", "ssd"}};
  EXPECT_EQ(generate(c), head + "      nodeSelector:\n        disk: ssd" + tail);
}

// Each switch alone renders nothing: the template's condition needs Monitoring and its
// ServiceMonitor both enabled.
TEST(GenerateManifestsTest, ServiceMonitorNeedsBothSwitches) {
  types::ProjectConfig c =
      onlyEnabled([](types::ProjectConfig& p) { p.Monitoring.Enabled = true; });
  EXPECT_EQ(generate(c), "");
  c.Monitoring.ServiceMonitor.Enabled = true;
  EXPECT_EQ(generate(c), R"(apiVersion: monitoring.coreos.com/v1
kind: ServiceMonitor
metadata:
  name: shop
  namespace: default
spec:
  selector:
    matchLabels:
      app: shop
  endpoints:
  - port: http
    path: /metrics
    interval: 30s
---
)");
  c.Monitoring.Enabled = false;
  EXPECT_EQ(generate(c), "");
}

// A default-constructed record renders nothing. With the Service enabled, every empty text stays
// empty after its key, and the target port falls back to the service's own 80 since the container
// port is 0.
TEST(GenerateManifestsTest, ZeroRecordRendersEmptyFieldsAsNothing) {
  types::ProjectConfig c;
  EXPECT_EQ(generate(c), "");
  c.Service.Enabled = true;
  c.Service.Port = 80;
  EXPECT_EQ(generate(c), R"(apiVersion: v1
kind: Service
metadata:
  name: 
  namespace: 
  labels:
    app: 
spec:
  type: 
  ports:
  - port: 80
    targetPort: 80
    protocol: TCP
    name: http
  selector:
    app: 
---
)");
}

// A worker has nothing to probe and often nothing to expose: the container
// then renders without probes and without a ports entry.
TEST(GenerateManifestsTest, AbsentProbesAndPortRenderNothing) {
  // Going through config::Load means the loader's defaults apply, not NewProjectConfig's; mkstemp
  // makes a unique file, the stream rewrites it, and it is removed before the result is checked.
  char path[] = "/tmp/generator_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << "app:\n  name: shop\n  namespace: default\ncontainer:\n  image: shop\n"
                         "deployment:\n  enabled: true\n  replicas: 1\n";
  Result<types::ProjectConfig> loaded = config::Load(path);
  std::remove(path);
  ASSERT_TRUE(loaded) << loaded.error().what();
  // The loaded project has no container port and no probes, so no ports block and no probe blocks
  // render; the resources keys stay, with empty values.
  EXPECT_EQ(generate(*loaded), R"(apiVersion: apps/v1
kind: Deployment
metadata:
  name: shop
  namespace: default
  labels:
    app: shop
spec:
  replicas: 1
  selector:
    matchLabels:
      app: shop
  template:
    metadata:
      labels:
        app: shop
    spec:
      containers:
      - name: shop
        image: shop
        resources:
          requests:
            cpu: 
            memory: 
          limits:
            cpu: 
            memory: 
---
)");
  // One probe alone keeps its own block; its port falls back to the container's.
  loaded->Container.Port = 3000;
  // The probe's port is 0, so it takes container port 3000; its delay and period of 5 appear as
  // given.
  loaded->Deployment.ReadinessProbe = types::ProbeConfig{"/ready", 0, 5, 5};
  const std::string out = generate(*loaded);
  EXPECT_NE(out.find(R"(        ports:
        - containerPort: 3000
          name: http
          protocol: TCP
        resources:)"),
            std::string::npos)
      << out;
  // Its place right after the resources and before `---` shows readiness renders alone where the
  // liveness block would come first.
  EXPECT_NE(out.find(R"(            memory: 
        readinessProbe:
          httpGet:
            path: /ready
            port: 3000
          initialDelaySeconds: 5
          periodSeconds: 5
---
)"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("livenessProbe"), std::string::npos) << out;
}

// Worked rows: container 8080 with service 0 exposes 8080 to 8080; both 0 with target 9090 makes
// 9090 both port and target; all three 0 leaves nothing to expose and fails.
TEST(GenerateManifestsTest, ZeroPortsTakeThePortTheyStandFor) {
  struct Case {
    std::int64_t container, service, target;
    std::string want;  // the service's port lines, or the error
  } cases[] = {
      {8080, 80, 0, "  - port: 80\n    targetPort: 8080\n"},
      {8080, 0, 0, "  - port: 8080\n    targetPort: 8080\n"},
      {0, 80, 0, "  - port: 80\n    targetPort: 80\n"},
      {8080, 80, 9090, "  - port: 80\n    targetPort: 9090\n"},
      {0, 0, 9090, "  - port: 9090\n    targetPort: 9090\n"},
      {0, 0, 0, "ERROR: service.port: no port to expose (set service.port or container.port)"},
  };
  for (const Case& k : cases) {
    types::ProjectConfig c = onlyEnabled([](types::ProjectConfig& p) { p.Service.Enabled = true; });
    c.Container.Port = k.container;
    c.Service.Port = k.service;
    c.Service.TargetPort = k.target;
    const std::string out = generate(c);
    // rfind with position 0 only matches at the start: a prefix test for "ERROR".
    if (k.want.rfind("ERROR", 0) == 0) {
      EXPECT_EQ(out, k.want);
    } else {
      EXPECT_NE(out.find(k.want), std::string::npos) << out;
    }
  }
  types::ProjectConfig c = shop();
  c.Container.Port = 0;
  // The default liveness probe exists, so it can be dereferenced; with its port and the
  // container's both 0, the error names the probe field.
  c.Deployment.LivenessProbe->Port = 0;
  EXPECT_EQ(generate(c),
            "ERROR: deployment.livenessProbe.port: no port to probe (set "
            "deployment.livenessProbe.port or container.port)");
}

TEST(GenerateManifestsTest, ImageWithoutTagAndMonitorWithoutInterval) {
  types::ProjectConfig c = onlyEnabled([](types::ProjectConfig& p) {
    p.DaemonSet.Enabled = true;
    p.Monitoring.Enabled = true;
    p.Monitoring.ServiceMonitor.Enabled = true;
  });
  // The image already carries a tag; with Tag empty the "image" function returns it unchanged, and
  // with port 0 the image line is the container's last, right before `---`.
  c.Container.Image = "registry.example.com/shop:1.0.0";
  c.Container.Tag = "";
  c.Container.Port = 0;
  // An empty interval drops the interval line entirely rather than rendering an empty value.
  c.Monitoring.ServiceMonitor.Interval = "";
  const std::string out = generate(c);
  EXPECT_NE(out.find("        image: registry.example.com/shop:1.0.0\n---\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("    path: /metrics\n---\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("interval"), std::string::npos) << out;
}

// Texts keep their meaning: what YAML would read as a yes/no value, a number
// or null is quoted; everything else renders as before.
TEST(GenerateManifestsTest, TextsThatReadAsOtherKindsAreQuoted) {
  // Each text is one YAML would misread: a number, a boolean, null, and, as the expected output
  // shows, the one-letter `n` is treated as a yes/no spelling too.
  types::ProjectConfig c = shop();
  c.App.Name = "8080";
  c.App.Namespace = "n";
  c.Container.Image = "true";
  c.Container.Tag = "";
  c.Service.Type = "null";
  c.DaemonSet.Enabled = true;
  c.DaemonSet.NodeSelector = {{"on", "yes"}};
  c.ConfigMap.Enabled = true;
  c.ConfigMap.Data = {{"123", "x"}};
  const std::string out = generate(c);
  // Where the name is only part of a scalar, as in `8080-config` and `8080-daemon`, it stays
  // unquoted; the key `123` is quoted while its value keeps the literal block.
  for (const char* want : {"  name: \"8080\"\n  namespace: \"n\"\n  labels:\n    app: \"8080\"\n",
                           "      - name: \"8080\"\n        image: \"true\"\n",
                           "  type: \"null\"\n", "  name: 8080-config\n", "  \"123\": |-\n    x\n",
                           "        \"on\": \"yes\"\n", "  name: 8080-daemon\n"}) {
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  }
}

// A reader drops blanks around a plain scalar and reads "~" as null: such
// texts are written quoted so they read back as given; where a text is only
// part of a scalar, a leading blank cannot be kept and is refused.
TEST(GenerateManifestsTest, BlanksAndNullSpellingsReadBackAsGiven) {
  // A blank at the end of the tag single-quotes the whole image text; the leading blank of the
  // request is kept by single quotes, and `~` is double-quoted.
  types::ProjectConfig c = shop();
  c.Container.Tag = "1.3 ";
  c.Container.Resources.Requests.CPU = " 500m";
  c.Container.Resources.Limits.CPU = "~";
  const std::string out = generate(c);
  for (const char* want : {"        image: 'shop-image:1.3 '\n", "            cpu: ' 500m'\n",
                           "            cpu: \"~\"\n"}) {
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  }
  // Here the failure replaces the whole output: no document text is returned with the error.
  c.Container.Tag = " 1.3";
  EXPECT_EQ(generate(c),
            "ERROR: unsafe value in deployment template: container.tag starts with a blank");
}

// Worked: `a` starts with blanks, so `|2` keeps them and its first line gets 4+2=6 blanks. `b`
// starts with line breaks, which the check skips before finding a blank, so it gets `|2` too. `c`
// starts with a break and then `p`, so a plain `|`. Empty lines stay empty since Nindent pads only
// non-empty lines.
TEST(GenerateManifestsTest, ConfigMapValueStartingWithBlanksGetsAnIndentationIndicator) {
  types::ProjectConfig c = onlyEnabled([](types::ProjectConfig& p) { p.ConfigMap.Enabled = true; });
  c.ConfigMap.Data = {{"a", "  indented\nnext\n"}, {"b", "\n\n  late\n"}, {"c", "\nplain\n"}};
  EXPECT_EQ(generate(c), R"(apiVersion: v1
kind: ConfigMap
metadata:
  name: shop-config
  namespace: default
data:
  a: |2
      indented
    next

  b: |2


      late

  c: |

    plain

---
)");
}

// Values read back exactly: a block adds no line break the value lacks, and
// a value a block cannot hold is quoted.
TEST(GenerateManifestsTest, ConfigMapValuesReadBackExactly) {
  types::ProjectConfig c = onlyEnabled([](types::ProjectConfig& p) { p.ConfigMap.Enabled = true; });
  // One value per rule: no final break gives `|-`, two lines with and without a final break, empty
  // and blank-ended values quoted, and a leading blank giving `|2-`.
  c.ConfigMap.Data = {{"a", "json"}, {"b", "a\nb"},  {"c", "a\nb\n"},
                      {"d", ""},     {"e", " lead"}, {"f", "tail "}};
  const std::string out = generate(c);
  EXPECT_EQ(out.substr(out.find("\ndata:") + 1), R"(data:
  a: |-
    json
  b: |-
    a
    b
  c: |
    a
    b

  d: ""
  e: |2-
     lead
  f: "tail "
---
)");
  // Cutting at the first `---` leaves the config map document, the only one rendered; decoding it
  // back proves every value reads as given.
  auto back = yaml::DecodeGeneric(out.substr(0, out.find("---")));
  ASSERT_TRUE(back) << back.error().what();
  const yaml::Map& data = back->As<yaml::Map>().at("data").As<yaml::Map>();
  for (const auto& [key, value] : c.ConfigMap.Data) {
    EXPECT_EQ(data.at(key).As<std::string>(), value) << key;
  }
}

// configmap.mount and configmap.envFrom wire the config map into the pods.
TEST(GenerateManifestsTest, ConfigMapMountAndEnvFrom) {
  types::ProjectConfig c = onlyEnabled([](types::ProjectConfig& p) {
    p.Deployment.Enabled = true;
    p.ConfigMap.Enabled = true;
  });
  c.ConfigMap.Mount = "/etc/shop";
  c.ConfigMap.EnvFrom = true;
  // A secret with no mount path and the env flag set joins envFrom only, after the config map.
  c.Secrets = {{"db", "", true}};
  std::string out = generate(c);
  EXPECT_NE(out.find("        envFrom:\n        - configMapRef:\n            name: shop-config\n"
                     "        - secretRef:\n            name: db\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("        volumeMounts:\n        - name: configmap\n          mountPath: "
                     "/etc/shop\n          readOnly: true\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("      volumes:\n      - name: configmap\n        configMap:\n          "
                     "name: shop-config\n---\n"),
            std::string::npos)
      << out;
  // A config map that is not rendered is not referred to.
  c.ConfigMap.Enabled = false;
  // Mount and EnvFrom stay set; only the config map's own switch decides whether pods refer to it.
  out = generate(c);
  EXPECT_EQ(out.find("configmap"), std::string::npos) << out;
  EXPECT_EQ(out.find("configMapRef"), std::string::npos) << out;

  // Every pod the project renders gets it, before the storage claims' volume.
  c.ConfigMap.Enabled = true;
  c.StatefulSet.Enabled = true;
  c.CronJob.Enabled = true;
  c.CronJob.Schedule = "@daily";
  c.DaemonSet.Enabled = true;
  // A storage claim to check that the config map's mount and volume come before the claim's.
  c.Storage.Claims = {{"uploads", "1Gi", "", {}, "/srv"}};
  out = generate(c);
  // Searching from one past each hit counts every occurrence, overlapping ones included.
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) {
      ++n;
    }
    return n;
  };
  // Four pods render here, Deployment, StatefulSet, CronJob and DaemonSet, and each gets one
  // configMapRef; the eight `- name: configmap` lines are a mount and a volume in each.
  EXPECT_EQ(count("- configMapRef:\n"), 4U) << out;
  EXPECT_EQ(count("- name: configmap\n"), 8U) << out;
  EXPECT_NE(
      out.find("          readOnly: true\n        - name: uploads\n          mountPath: /srv\n"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("          name: shop-config\n      - name: uploads\n        "
                     "persistentVolumeClaim:\n"),
            std::string::npos)
      << out;
}

// Each list and map field alone adds its block where the cluster reads it;
// empty, it adds nothing (the defaults test above renders them all empty).
TEST(GenerateManifestsTest, ListAndMapFieldsRenderTheirBlocks) {
  using Config = types::ProjectConfig;
  struct Case {
    const char* what;
    void (*change)(Config&);
    std::vector<std::string> want;  // each found in the output
  } cases[] = {
      {"labels",
       [](Config& c) {
         // The given `app: other` does not replace the app's own label; the output lists app, then
         // the quoted `on`, then team, in the Deployment's metadata and pod template, while the
         // Service selector keeps only `app: shop`.
         c.App.Labels = {{"team", "pay"}, {"app", "other"}, {"on", "8080"}};
       },
       {"  labels:\n    app: shop\n    \"on\": \"8080\"\n    team: pay\nspec:\n",
        "      labels:\n        app: shop\n        \"on\": \"8080\"\n        team: pay\n    "
        "spec:\n",
        "  selector:\n    app: shop\n---\n"}},
      {"env",
       [](Config& c) {
         // A value that reads as a number is quoted; a variable with a source renders valueFrom
         // instead of value.
         c.Container.Env = {{"A", "1", std::nullopt},
                            {"B", "", types::EnvVarSource{types::SecretKeySelector{"s", "k"}}}};
       },
       {"          protocol: TCP\n        env:\n        - name: A\n          value: \"1\"\n"
        "        - name: B\n          valueFrom:\n            secretKeyRef:\n              name: "
        "s\n"
        "              key: k\n        resources:\n"}},
      {"secrets",
       [](Config& c) {
         // The dot in `tls.cert` becomes a dash in the volume name, while secretName keeps the
         // name as given; the mount is read-only and falls between resources and probes.
         c.Secrets = {{"env-secret", "", true}, {"tls.cert", "/etc/tls", false}};
       },
       {"          protocol: TCP\n        envFrom:\n        - secretRef:\n            name: "
        "env-secret\n        resources:\n",
        "            memory: 512Mi\n        volumeMounts:\n        - name: tls-cert\n"
        "          mountPath: /etc/tls\n          readOnly: true\n        livenessProbe:\n",
        "          periodSeconds: 5\n      volumes:\n      - name: tls-cert\n        secret:\n"
        "          secretName: tls.cert\n---\n"}},
      {"recreate",
       [](Config& c) { c.Deployment.Strategy = "Recreate"; },
       {"  replicas: 3\n  strategy:\n    type: Recreate\n  selector:\n"}},
      {"surge",
       [](Config& c) { c.Deployment.MaxSurge = 2; },
       {"  replicas: 3\n  strategy:\n    type: RollingUpdate\n    rollingUpdate:\n"
        "      maxSurge: 2\n  selector:\n"}},
      {"target port",
       [](Config& c) { c.Service.TargetPort = 9090; },
       {"  - port: 80\n    targetPort: 9090\n"}},
  };
  for (const Case& k : cases) {
    Config c = shop();
    k.change(c);
    const std::string out = generate(c);
    for (const std::string& want : k.want) {
      EXPECT_NE(out.find(want), std::string::npos) << k.what << ": " << want << "\n" << out;
    }
  }
  Config c = shop();
  c.Deployment.Strategy = "Recreate";
  c.Deployment.MaxUnavailable = 1;
  // The Deployment itself renders, but the strategy check after all templates rejects
  // maxUnavailable with Recreate, and only the error is returned.
  EXPECT_EQ(generate(c), "ERROR: deployment.maxUnavailable: not allowed with strategy Recreate");
  c = onlyEnabled([](Config& p) { p.DaemonSet.Enabled = true; });
  // The second toleration sets only the operator: empty key, value and effect leave their lines
  // out.
  c.DaemonSet.Tolerations = {{"dedicated", "Equal", "logs", "NoSchedule", {}},
                             {"", "Exists", "", "", {}}};
  EXPECT_NE(generate(c).find("      tolerations:\n      - key: dedicated\n        operator: Equal\n"
                             "        value: logs\n        effect: NoSchedule\n"
                             "      - operator: Exists\n      containers:\n"),
            std::string::npos)
      << generate(c);
}

// Worked: `x\n\ny` gets four blanks on both `x` and `y` but none on the empty line between; `\r`
// counts as line content, so that line is padded; an empty or break-only text comes back as it is.
TEST(NindentTest, IndentsEveryNonEmptyLine) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"x\n\ny", "    x\n\n    y"}, {"x\n", "    x\n"}, {"", ""},
      {" \r\nz", "     \r\n    z"}, {"\n\n", "\n\n"},
  };
  for (const Case& c : cases) {
    Result<std::string> r = Nindent(4, c.in);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.want) << c.in;
  }
  EXPECT_EQ(*Nindent(0, "a\nb"), "a\nb");
  // A negative count fails rather than being taken as zero.
  ASSERT_FALSE(Nindent(-1, "a"));
}

TEST(NindentTest, NegativeCountIsAnExecutionError) {
  // In the pipeline the name becomes the last argument, so nindent receives -2 and the text; the
  // message shows the render package's position and call prefix around Nindent's own text.
  auto t = render::Template::Parse("x", "{{.App.Name | nindent -2}}", ManifestFuncs());
  ASSERT_TRUE(t);
  std::string out;
  Status s = t->ExecuteRecord(shop(), out);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().what(),
            "template: x:1:14: executing \"x\" at <nindent -2>: error calling nindent: negative "
            "indentation count -2");
}

// The block functions share Nindent's range: a negative count fails, and a count above 1000 fails,
// up to the largest 64-bit value, before any padding is allocated.
TEST(BlockFuncsTest, NegativeOrHugeWidthsAreTemplateErrors) {
  struct Case {
    std::string text;
    std::string reason;
  } cases[] = {
      {"{{volumes -1 .Secrets}}", "negative indentation count -1"},
      {"{{env -8 .Container.Env .Secrets}}", "negative indentation count -8"},
      {"{{tolerations 99999999999 .DaemonSet.Tolerations}}",
       "indentation count 99999999999 too large"},
      {"{{labels 1001 .App.Labels}}", "indentation count 1001 too large"},
      {"{{labelBlock -2 .App.Labels}}", "negative indentation count -2"},
      {"{{volumeMounts 9223372036854775807 .Secrets}}",
       "indentation count 9223372036854775807 too large"},
  };
  for (const Case& c : cases) {
    auto t = render::Template::Parse("x", c.text, ManifestFuncs());
    ASSERT_TRUE(t) << c.text;
    std::string out;
    Status s = t->ExecuteRecord(shop(), out);
    ASSERT_FALSE(s) << c.text;
    EXPECT_NE(s.error().what().find(c.reason), std::string::npos) << s.error().what();
  }
  // 1000 is the widest count accepted: the limit is inclusive.
  auto widest = render::Template::Parse("x", "{{labels 1000 .App.Labels}}", ManifestFuncs());
  ASSERT_TRUE(widest);
  std::string out;
  EXPECT_TRUE(widest->ExecuteRecord(shop(), out));
}

}  // namespace
}  // namespace quarvel::generator
