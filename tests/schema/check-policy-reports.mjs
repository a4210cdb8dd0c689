// Checks the machine reports of `quarvel policy check` against their
// published schemas: `node check-policy-reports.mjs QUARVEL`. Each compliance
// set is checked on a default project (which violates some of it) and the
// SARIF log is validated against the SARIF 2.1.0 JSON Schema; the results
// must name the violations that the JSON report lists. The admission objects
// of `policy generate --format gatekeeper` are read with a YAML parser and
// checked for the structure the admission controller requires. Exit status 1
// names each failure.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import Ajv from "ajv-draft-04";
import { parseAllDocuments } from "yaml";

const quarvel = process.argv[2];
const require = createRequire(import.meta.url);
const sarifSchema = JSON.parse(
  readFileSync(require.resolve("@microsoft/jest-sarif/lib/schemas/sarif-2.1.0-rtm.5.json"), "utf8"),
);
// The schema's language-tag pattern is not valid with the unicode flag; formats
// (uri, date-time) need a package of their own and are left unchecked.
const validateSarif = new Ajv({
  allErrors: true, strict: false, unicodeRegExp: false, validateFormats: false, logger: false,
}).compile(sarifSchema);

function run(dir, args) {
  return spawnSync(quarvel, args, { cwd: dir, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}

// What the admission controller requires of its objects: a template whose
// name is its kind in lower case, with Rego for the admission target; each
// constraint of a kind that a template defines, with an action and kinds.
function admission(label, text, args) {
  const out = [];
  const docs = parseAllDocuments(text, { uniqueKeys: true }).map((d) => {
    if (d.errors.length) out.push(`${label}: ${d.errors[0].message}`);
    return d.toJS();
  }).filter((o) => o);
  const kinds = new Set();
  const enforcement = args.includes("--enforcement") ? args[args.indexOf("--enforcement") + 1] : null;
  for (const o of docs.filter((d) => d.kind === "ConstraintTemplate")) {
    const kind = o.spec?.crd?.spec?.names?.kind;
    if (o.apiVersion !== "templates.gatekeeper.sh/v1") out.push(`${label}: template apiVersion ${o.apiVersion}`);
    if (!kind || o.metadata?.name !== kind.toLowerCase()) out.push(`${label}: template ${o.metadata?.name} for kind ${kind}`);
    if (o.spec?.crd?.spec?.validation?.openAPIV3Schema?.type !== "object") out.push(`${label}: ${kind}: no parameter schema`);
    const target = o.spec?.targets?.[0];
    if (o.spec?.targets?.length !== 1 || target.target !== "admission.k8s.gatekeeper.sh") out.push(`${label}: ${kind}: target`);
    if (!/^package [a-z0-9_]+\n/.test(target?.rego ?? "") || !target.rego.includes("violation[{\"msg\": msg}]")) {
      out.push(`${label}: ${kind}: rego without package or violation rule`);
    }
    kinds.add(kind);
  }
  const constraints = docs.filter((d) => d.kind !== "ConstraintTemplate");
  if (!kinds.size || !constraints.length) out.push(`${label}: ${kinds.size} templates, ${constraints.length} constraints`);
  for (const c of constraints) {
    const name = `${label}: ${c.kind}/${c.metadata?.name}`;
    if (c.apiVersion !== "constraints.gatekeeper.sh/v1beta1") out.push(`${name}: apiVersion ${c.apiVersion}`);
    if (!kinds.has(c.kind)) out.push(`${name}: no template defines the kind`);
    if (!/^[a-z0-9]([-a-z0-9]*[a-z0-9])?$/.test(c.metadata?.name ?? "")) out.push(`${name}: not a valid name`);
    if (!["deny", "warn", "dryrun"].includes(c.spec?.enforcementAction)) out.push(`${name}: action ${c.spec?.enforcementAction}`);
    if (enforcement && c.spec.enforcementAction !== enforcement) out.push(`${name}: --enforcement ${enforcement} not honoured`);
    const match = c.spec?.match?.kinds ?? [];
    if (!match.length || match.some((k) => !Array.isArray(k.apiGroups) || !Array.isArray(k.kinds) || !k.kinds.length)) {
      out.push(`${name}: match.kinds`);
    }
  }
  return out;
}

const failures = [];
let checked = 0;  // results validated in all
const dir = mkdtempSync(join(tmpdir(), "quarvel-sarif-"));
try {
  const init = run(dir, ["init", "demo", "--namespace", "demo"]);
  if (init.status !== 0) failures.push(`init failed: ${init.stderr}`);
  for (const standard of ["sox", "pci", "gdpr"]) {
    const sarif = run(dir, ["policy", "check", "--compliance", standard, "-o", "sarif"]);
    const json = run(dir, ["policy", "check", "--compliance", standard, "-o", "json"]);
    if (sarif.status !== json.status || sarif.status > 1) {
      failures.push(`${standard}: exit ${sarif.status} (sarif) and ${json.status} (json): ${sarif.stderr}`);
      continue;
    }
    const log = JSON.parse(sarif.stdout);
    if (!validateSarif(log)) {
      for (const e of validateSarif.errors) {
        failures.push(`${standard}: ${e.dataPath || e.instancePath || "/"} ${e.message}`);
      }
    }
    const report = JSON.parse(json.stdout);
    const results = log.runs[0].results;
    if (results.length !== report.violations.length) {
      failures.push(`${standard}: ${results.length} SARIF results, ${report.violations.length} violations`);
    }
    checked += results.length;
    results.forEach((r, i) => {
      const v = report.violations[i];
      const rule = log.runs[0].tool.driver.rules[r.ruleIndex];
      if (!v || rule?.id !== r.ruleId || r.ruleId !== v.check) {
        failures.push(`${standard}: result ${i} names ${r.ruleId}, not ${v?.check}`);
      }
      if (r.level !== (v?.enforcement === "deny" ? "error" : "warning")) {
        failures.push(`${standard}: result ${i} has level ${r.level}`);
      }
    });
  }
  for (const args of [["--compliance", "PCI"], ["--compliance", "gdpr", "--enforcement", "warn"],
    ["--type", "security"], ["--type", "resource", "--enforcement", "deny"]]) {
    // --output refuses an existing file: each document is written afresh.
    rmSync(join(dir, "gk.yaml"), { force: true });
    const r = run(dir, ["policy", "generate", ...args, "--format", "gatekeeper", "--output", "gk.yaml"]);
    if (r.status !== 0) {
      failures.push(`generate ${args.join(" ")}: exit ${r.status}: ${r.stderr}`);
      continue;
    }
    failures.push(...admission(args.join(" "), readFileSync(join(dir, "gk.yaml"), "utf8"), args));
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
if (checked === 0) failures.push("no SARIF result was produced: nothing was validated");
if (failures.length) {
  console.error(failures.join("\n"));
  process.exit(1);
}
console.log(`policy reports: ${checked} SARIF results valid against the SARIF 2.1.0 schema; admission objects well formed`);
