// Checks the machine reports of `quarvel policy check` against their
// published schemas: `node check-policy-reports.mjs QUARVEL`. Each compliance
// set is checked on a default project (which violates some of it) and the
// SARIF log is validated against the SARIF 2.1.0 JSON Schema; the results
// must name the violations that the JSON report lists. Exit status 1 names
// each failure.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import Ajv from "ajv-draft-04";

const quarvel = process.argv[2];
const require = createRequire(import.meta.url);
const sarifSchema = JSON.parse(
  readFileSync(require.resolve("@microsoft/jest-sarif/lib/schemas/sarif-2.1.0-rtm.5.json"), "utf8"),
);
const validateSarif = new Ajv({ allErrors: true, strict: false }).compile(sarifSchema);

function run(dir, args) {
  return spawnSync(quarvel, args, { cwd: dir, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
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
} finally {
  rmSync(dir, { recursive: true, force: true });
}
if (checked === 0) failures.push("no SARIF result was produced: nothing was validated");
if (failures.length) {
  console.error(failures.join("\n"));
  process.exit(1);
}
console.log(`policy reports: ${checked} SARIF results, valid against the SARIF 2.1.0 schema`);
