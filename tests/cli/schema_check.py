#!/usr/bin/env python3
"""Checks the schema that `quarvel schema` prints with a JSON Schema validator
(Debian's python3-jsonschema, draft 2020-12): the schema itself is valid, every
catalogue template and the plain road as `init` writes them and every example
project pass it, and a typo key and a value outside its set are refused.

Usage: schema_check.py path/to/quarvel path/to/source-tree
"""
import copy
import glob
import json
import os
import subprocess
import sys
import tempfile

import yaml
from jsonschema import Draft202012Validator


def run(args, cwd=None):
    done = subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, check=False)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} failed ({done.returncode}): {done.stderr}")
    return done.stdout


# Templates without a workload: init lays them over an application template.
OVERLAYS = {"zero-trust", "aws-optimized", "azure-optimized", "networking"}


def init_project(quarvel, template):
    """The project-ci.yaml that `init` writes, as a JSON-like document."""
    with tempfile.TemporaryDirectory() as folder:
        args = [quarvel, "init", "demo", "--namespace", "demo"]
        if template in OVERLAYS:
            args += ["--template", "web-app", "--with", template]
        elif template:
            args += ["--template", template]
        run(args, cwd=folder)
        with open(os.path.join(folder, "project-ci.yaml"), encoding="utf-8") as f:
            return yaml.safe_load(f)


def main():
    quarvel, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    schema = json.loads(run([quarvel, "schema"]))
    Draft202012Validator.check_schema(schema)
    validator = Draft202012Validator(schema)
    results = {"passed": 0, "failed": 0}

    def expect(label, document, valid, word=""):
        errors = [e.message for e in validator.iter_errors(document)]
        ok = (not errors) if valid else any(word in e for e in errors)
        results["passed" if ok else "failed"] += 1
        print(f"{'ok' if ok else 'FAILED'} - {label}" + ("" if ok else f": {errors}"))

    templates = sorted({os.path.splitext(os.path.basename(p))[0] for p in
                        glob.glob(os.path.join(source, "internal/templates/**/*.yaml"),
                                  recursive=True)})
    plain = init_project(quarvel, "")
    expect("plain road", plain, True)
    for name in templates:
        expect(f"template {name}", init_project(quarvel, name), True)
    for path in sorted(glob.glob(os.path.join(source, "examples/*/project-ci.yaml"))):
        with open(path, encoding="utf-8") as f:
            expect(os.path.relpath(path, source), yaml.safe_load(f), True)

    typo = copy.deepcopy(plain)
    typo["deployment"]["replcas"] = 5
    expect("a typo key is refused", typo, False, "replcas")
    bad_type = copy.deepcopy(plain)
    bad_type["service"]["type"] = "clusterip"
    expect("a service type outside its set is refused", bad_type, False, "clusterip")
    bad_port = copy.deepcopy(plain)
    bad_port["container"]["port"] = 70000
    expect("a port above 65535 is refused", bad_port, False, "70000")
    bad_name = copy.deepcopy(plain)
    bad_name["app"]["name"] = "Demo"
    expect("an upper-case name is refused", bad_name, False, "Demo")

    print(f"{results['passed']} passed, {results['failed']} failed")
    return 1 if results["failed"] or results["passed"] < len(templates) + 5 else 0


if __name__ == "__main__":
    sys.exit(main())
