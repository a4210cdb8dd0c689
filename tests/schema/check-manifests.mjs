// Checks the manifests that quarvel renders against the Kubernetes API
// schemas: `node check-manifests.mjs QUARVEL [PROJECT-FILE...]` creates a project
// for the plain road and every catalogue template in a temporary folder,
// renders it (and each project file given), and validates each document by
// its kind. Each project file given is also rendered once without each of its
// keys in turn: that project is refused with an error, or its manifests match
// their schemas too. Exit status 1 names each failing document and field.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import Ajv from "ajv";
import { parseAllDocuments, parseDocument, isMap, isSeq } from "yaml";
import { Deployment } from "kubernetes-models/apps/v1/Deployment";
import { DaemonSet } from "kubernetes-models/apps/v1/DaemonSet";
import { Service } from "kubernetes-models/v1/Service";
import { ConfigMap } from "kubernetes-models/v1/ConfigMap";
import { ServiceAccount } from "kubernetes-models/v1/ServiceAccount";
import { PersistentVolumeClaim } from "kubernetes-models/v1/PersistentVolumeClaim";
import { StatefulSet } from "kubernetes-models/apps/v1/StatefulSet";
import { CronJob } from "kubernetes-models/batch/v1/CronJob";
import { Ingress } from "kubernetes-models/networking.k8s.io/v1/Ingress";
import { NetworkPolicy } from "kubernetes-models/networking.k8s.io/v1/NetworkPolicy";
import { HorizontalPodAutoscaler } from "kubernetes-models/autoscaling/v2/HorizontalPodAutoscaler";
import { PodDisruptionBudget } from "kubernetes-models/policy/v1/PodDisruptionBudget";
import { ServiceMonitor } from "@kubernetes-models/prometheus-operator/monitoring.coreos.com/v1/ServiceMonitor";

const quarvel = process.argv[2];
const extraProjects = process.argv.slice(3);  // further project files to check as they are

const here = dirname(fileURLToPath(import.meta.url));
const routeSchema = JSON.parse(readFileSync(join(here, "route.schema.json"), "utf8"));
const validateRoute = new Ajv({ allErrors: true, strict: false }).compile(routeSchema);
const models = {
  "apps/v1/Deployment": Deployment,
  "apps/v1/DaemonSet": DaemonSet,
  "v1/Service": Service,
  "v1/ConfigMap": ConfigMap,
  "v1/ServiceAccount": ServiceAccount,
  "v1/PersistentVolumeClaim": PersistentVolumeClaim,
  "apps/v1/StatefulSet": StatefulSet,
  "batch/v1/CronJob": CronJob,
  "networking.k8s.io/v1/Ingress": Ingress,
  "networking.k8s.io/v1/NetworkPolicy": NetworkPolicy,
  "autoscaling/v2/HorizontalPodAutoscaler": HorizontalPodAutoscaler,
  "policy/v1/PodDisruptionBudget": PodDisruptionBudget,
  "monitoring.coreos.com/v1/ServiceMonitor": ServiceMonitor,
};

// Returns the problems of one object, each naming the field.
function problems(obj) {
  const key = `${obj?.apiVersion}/${obj?.kind}`;
  if (key === "route.openshift.io/v1/Route") {
    if (validateRoute(obj)) return [];
    return validateRoute.errors.map((e) => `${e.instancePath || "/"} ${e.message}`);
  }
  const Model = models[key];
  if (!Model) return [`unexpected kind ${key}`];
  try {
    new Model(obj).validate();
    return [];
  } catch (e) {
    return (e.errors ?? [{ instancePath: "", message: e.message }]).map(
      (x) => `${x.instancePath || "/"} ${x.message}`,
    );
  }
}

function run(dir, args) {
  return execFileSync(quarvel, args, { cwd: dir, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}

// The template names as `init --list-templates` lists them ("   name - description",
// "   name (overlay) - description"): the application templates and the overlays.
function catalogue() {
  const dir = mkdtempSync(join(tmpdir(), "quarvel-schema-"));
  try {
    const out = run(dir, ["init", "--list-templates"]);
    const listed = [...out.matchAll(/^ {3}([a-z0-9-]+)( \(overlay\))? - /gm)];
    return {
      applications: listed.filter((m) => !m[2]).map((m) => m[1]),
      overlays: listed.filter((m) => m[2]).map((m) => m[1]),
    };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The manifests of a project as `deploy` would send them: the text between
// preview's rule line and its closing empty line.
function render(dir) {
  const out = run(dir, ["preview"]);
  const start = out.indexOf("=\n") + 2;
  return out.slice(start, out.lastIndexOf("\n\n") + 1);
}

function check(label, text) {
  const failures = [];
  // YAML 1.1, as the cluster's tools read it: yes/no/on/off are booleans.
  const docs = parseAllDocuments(text, { version: "1.1", uniqueKeys: true });
  let n = 0;
  for (const doc of docs) {
    if (doc.errors.length) {
      failures.push(`${label}: document ${n + 1}: ${doc.errors[0].message}`);
      continue;
    }
    const obj = doc.toJS();
    if (obj === null) continue;  // after the last "---"
    n++;
    const name = `${label}: document ${n} (${obj.kind} ${obj.metadata?.name})`;
    for (const p of problems(obj)) failures.push(`${name}: ${p}`);
  }
  documents += n;
  return failures;
}

const failures = [];
let documents = 0;  // some templates enable no resource at all
const { applications, overlays } = catalogue();
const listed = applications.length + overlays.length;
if (listed < 16) failures.push(`catalogue lists only ${listed} templates`);
if (overlays.length < 4) failures.push(`catalogue marks only ${overlays.length} overlays`);
// The plain road, each application template, and each overlay on each of them.
const roads = [[], ...applications.map((a) => [a])];
for (const app of applications) for (const overlay of overlays) roads.push([app, overlay]);
for (const [name, overlay] of roads) {
  const dir = mkdtempSync(join(tmpdir(), "quarvel-schema-"));
  try {
    const args = ["init", "demo", "--namespace", "demo"];
    if (name) args.push("--template", name);
    if (overlay) args.push("--with", overlay);
    run(dir, args);
    const label = overlay ? `${name} with ${overlay}` : name || "plain road";
    failures.push(...check(label, render(dir)));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
for (const file of extraProjects) {
  const dir = mkdtempSync(join(tmpdir(), "quarvel-schema-"));
  try {
    copyFileSync(file, join(dir, "project-ci.yaml"));
    failures.push(...check(file, render(dir)));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
// The path of every key and list item of a parsed document, depth first.
function pathsOf(node, prefix = []) {
  const paths = [];
  if (isMap(node)) {
    for (const pair of node.items) {
      const path = [...prefix, pair.key.value];
      paths.push(path, ...pathsOf(pair.value, path));
    }
  } else if (isSeq(node)) {
    node.items.forEach((item, i) => paths.push(...pathsOf(item, [...prefix, i])));
  }
  return paths;
}

// Keys that are not optional: the container section and its resources,
// which the model writes in every file. And one the schema package reads more
// strictly than the API server: an empty service type renders as "" and the
// server defaults it to ClusterIP.
function optional(path) {
  const key = path.join(".");
  if (key === "container") return false;
  return !["container.resources", "service.type"].some((k) => key === k || key.startsWith(`${k}.`));
}

// Each given project without one of its optional keys: refused (status 1,
// nothing on standard output) or rendered into manifests that match their
// schemas.
let variants = 0;
for (const file of extraProjects) {
  const text = readFileSync(file, "utf8");
  for (const path of pathsOf(parseDocument(text).contents).filter(optional)) {
    const doc = parseDocument(text);
    doc.deleteIn(path);
    const dir = mkdtempSync(join(tmpdir(), "quarvel-schema-"));
    const label = `${file} without ${path.join(".")}`;
    try {
      writeFileSync(join(dir, "project-ci.yaml"), String(doc));
      let out;
      try {
        out = run(dir, ["preview", "-o", "yaml"]);
      } catch (e) {
        if (e.status !== 1 || e.stdout !== "") failures.push(`${label}: exit ${e.status}: ${e.stderr}`);
        continue;
      }
      variants++;
      failures.push(...check(label, out));
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }
}
if (extraProjects.length && variants < 20) failures.push(`only ${variants} variants rendered`);
if (documents < 20) failures.push(`only ${documents} documents rendered in all`);
if (failures.length) {
  console.error(failures.join("\n"));
  process.exit(1);
}
console.log(
  `${roads.length + extraProjects.length} projects and ${variants} variants, ${documents} ` +
    `documents: all match their schemas`,
);
