#!/usr/bin/env python3
"""A stand-in Kubernetes API server for quarvel's tests.

It serves what the real kubectl asks for when quarvel runs apply, get, diff,
rollout status and get pods/events (as measured with the installed kubectl), and no
more: version, a minimal OpenAPI v3, plain discovery, create/get/list/watch/
patch/delete with dry runs, and a small controller that rolls out Deployments
and DaemonSets, runs their pods in a chosen state and records events.

Usage: apiserver.py --port-file FILE [--namespaces shop,default]
                    [--rollout ready|never|deadline] [--ready-after S]
                    [--deadline-after S] [--pod-state STATE]
                    [--termination-message TEXT] [--restarts N] [--nodes N]
                    [--omit-groups G1,G2] [--pull-error TEXT]
                    [--forbid PLURAL,...] [--log FILE]

It listens on 127.0.0.1 on a free port and writes the port to FILE. A path
that starts with /ctx/NAME is served by a separate cluster called NAME, so
two kubeconfig contexts can be told apart by their server URL.
--omit-groups leaves API groups out (a cluster without route.openshift.io,
say): discovery, OpenAPI and requests know nothing of them. --pull-error
gives the registry's answer to the image pulls of --pod-state
ImagePullBackOff (default "not found"), as the kubelet's "Failed to pull
image" event carries it. --forbid answers every request on the named
resources (e.g. secrets) with 403, as a cluster whose RBAC denies them.
Standard library only.
"""

import argparse
import copy
import hashlib
import http.server
import json
import os
import socketserver
import threading
import time
import urllib.parse
from datetime import datetime, timezone

# group, version -> [(plural, kind, namespaced, short names)]
RESOURCES = {
    ("", "v1"): [
        ("namespaces", "Namespace", False, ["ns"]),
        ("pods", "Pod", True, ["po"]),
        ("services", "Service", True, ["svc"]),
        ("configmaps", "ConfigMap", True, ["cm"]),
        ("secrets", "Secret", True, []),
        ("events", "Event", True, ["ev"]),
        ("serviceaccounts", "ServiceAccount", True, ["sa"]),
        ("persistentvolumeclaims", "PersistentVolumeClaim", True, ["pvc"]),
    ],
    ("apps", "v1"): [
        ("deployments", "Deployment", True, ["deploy"]),
        ("daemonsets", "DaemonSet", True, ["ds"]),
        ("statefulsets", "StatefulSet", True, ["sts"]),
    ],
    ("batch", "v1"): [("cronjobs", "CronJob", True, ["cj"])],
    ("networking.k8s.io", "v1"): [("ingresses", "Ingress", True, ["ing"]),
                                  ("networkpolicies", "NetworkPolicy", True, ["netpol"])],
    ("autoscaling", "v2"): [("horizontalpodautoscalers", "HorizontalPodAutoscaler", True,
                             ["hpa"])],
    ("policy", "v1"): [("poddisruptionbudgets", "PodDisruptionBudget", True, ["pdb"])],
    ("route.openshift.io", "v1"): [("routes", "Route", True, [])],
    ("monitoring.coreos.com", "v1"): [("servicemonitors", "ServiceMonitor", True, ["smon"])],
}
BUILT_IN_GROUPS = ("", "apps", "batch", "networking.k8s.io", "autoscaling", "policy")
VERBS = ["create", "delete", "get", "list", "patch", "update", "watch"]

# Strategic merge: the key that identifies an item of a list, by list name.
MERGE_KEYS = {
    "containers": "name", "initContainers": "name", "ephemeralContainers": "name",
    "env": "name", "volumes": "name", "volumeMounts": "mountPath",
    "imagePullSecrets": "name", "conditions": "type", "hostAliases": "ip",
    "topologySpreadConstraints": "topologyKey",
}


def now():
    return datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def api_version(group, version):
    return f"{group}/{version}" if group else version


def resource_info(group, version, plural):
    for entry in RESOURCES.get((group, version), []):
        if entry[0] == plural:
            return entry
    return None


def status_error(code, reason, message, details=None):
    return code, {"kind": "Status", "apiVersion": "v1", "metadata": {}, "status": "Failure",
                  "message": message, "reason": reason, "details": details or {}, "code": code}


def not_found(group, plural, name):
    qualified = f"{plural}.{group}" if group else plural
    return status_error(404, "NotFound", f'{qualified} "{name}" not found',
                        {"name": name, "group": group, "kind": plural})


# --- patches -----------------------------------------------------------------

def merge_patch(target, patch):
    """JSON merge patch (RFC 7386), as for custom resources."""
    if not isinstance(patch, dict):
        return copy.deepcopy(patch)
    result = copy.deepcopy(target) if isinstance(target, dict) else {}
    for key, value in patch.items():
        if value is None:
            result.pop(key, None)
        else:
            result[key] = merge_patch(result.get(key), value)
    return result


def list_merge_key(name, items):
    if name == "ports":  # container ports and service ports differ
        for item in items:
            if isinstance(item, dict):
                return "containerPort" if "containerPort" in item else "port"
    return MERGE_KEYS.get(name)


def strategic_merge(target, patch):
    """The parts of a strategic merge patch that kubectl's three-way patches use."""
    if not isinstance(patch, dict):
        return copy.deepcopy(patch)
    if patch.get("$patch") == "replace":
        return {k: copy.deepcopy(v) for k, v in patch.items() if k != "$patch"}
    if patch.get("$patch") == "delete":
        return None
    result = copy.deepcopy(target) if isinstance(target, dict) else {}
    orders = {}
    for key, value in patch.items():
        if key.startswith("$setElementOrder/"):
            orders[key.split("/", 1)[1]] = value
        elif key.startswith("$deleteFromPrimitiveList/"):
            name = key.split("/", 1)[1]
            result[name] = [v for v in result.get(name, []) if v not in value]
        elif key in ("$retainKeys", "$patch"):
            continue
        elif value is None:
            result.pop(key, None)
        elif isinstance(value, list):
            merged = merge_list(key, result.get(key), value)
            result[key] = merged
        else:
            merged = strategic_merge(result.get(key), value)
            if merged is None:
                result.pop(key, None)
            else:
                result[key] = merged
    if "$retainKeys" in patch:
        keep = set(patch["$retainKeys"])
        result = {k: v for k, v in result.items() if k in keep}
    for name, order in orders.items():
        key = list_merge_key(name, order)
        if key and isinstance(result.get(name), list):
            rank = {item.get(key): i for i, item in enumerate(order) if isinstance(item, dict)}
            result[name].sort(key=lambda item: rank.get(item.get(key), len(rank)))
    return result


def merge_list(name, current, patch):
    key = list_merge_key(name, patch)
    if any(isinstance(i, dict) and i.get("$patch") == "replace" for i in patch):
        return [copy.deepcopy(i) for i in patch if not (isinstance(i, dict) and "$patch" in i)]
    if not key or not isinstance(current, list):
        return [copy.deepcopy(i) for i in patch
                if not (isinstance(i, dict) and i.get("$patch") == "delete")]
    result = copy.deepcopy(current)
    for item in patch:
        index = next((i for i, c in enumerate(result)
                      if isinstance(c, dict) and c.get(key) == item.get(key)), None)
        if item.get("$patch") == "delete":
            if index is not None:
                del result[index]
        elif index is None:
            result.append(copy.deepcopy(item))
        else:
            result[index] = strategic_merge(result[index], item)
    return result


# --- the store ---------------------------------------------------------------

class Cluster:
    """The objects of one cluster, keyed by (group, plural, namespace, name)."""

    def __init__(self, namespaces):
        self.objects = {}
        self.rollouts = {}  # (group, plural, ns, name) -> (generation, start time)
        for ns in namespaces:
            self.objects[("", "namespaces", "", ns)] = {
                "apiVersion": "v1", "kind": "Namespace",
                "metadata": {"name": ns, "uid": uid("", "namespaces", "", ns),
                             "resourceVersion": "1", "creationTimestamp": now()},
                "status": {"phase": "Active"}}


def uid(*parts):
    digest = hashlib.sha1("/".join(parts).encode()).hexdigest()
    return f"{digest[:8]}-{digest[8:12]}-{digest[12:16]}-{digest[16:20]}-{digest[20:32]}"


class Server:
    def __init__(self, options):
        self.options = options
        self.lock = threading.Condition()
        self.clusters = {}
        self.version = 1
        self.events = []  # (resourceVersion, cluster name, key, type, object)
        self.log_file = open(options.log, "a", encoding="utf-8") if options.log else None

    def cluster(self, name):
        if name not in self.clusters:
            self.clusters[name] = Cluster(self.options.namespaces.split(","))
        return self.clusters[name]

    def log(self, line):
        if self.log_file:
            self.log_file.write(line + "\n")
            self.log_file.flush()

    # Every write goes through here: new resourceVersion, watchers woken.
    def store(self, cluster_name, key, obj, event_type):
        self.version += 1
        obj["metadata"]["resourceVersion"] = str(self.version)
        cluster = self.cluster(cluster_name)
        if event_type == "DELETED":
            cluster.objects.pop(key, None)
        else:
            cluster.objects[key] = obj
        self.events.append((self.version, cluster_name, key, event_type, copy.deepcopy(obj)))
        self.lock.notify_all()


def matches(obj, label_selector, field_selector):
    labels = obj.get("metadata", {}).get("labels") or {}
    for term in filter(None, label_selector.split(",")):
        name, _, value = term.partition("=")
        if labels.get(name) != value.lstrip("="):
            return False
    for term in filter(None, field_selector.split(",")):
        path, _, value = term.partition("=")
        node = obj
        for part in path.split("."):
            node = node.get(part) if isinstance(node, dict) else None
        if str(node if node is not None else "") != value.lstrip("="):
            return False
    return True


# --- the controller ----------------------------------------------------------

def controller(server):
    while True:
        time.sleep(0.1)
        with server.lock:
            for name, cluster in list(server.clusters.items()):
                for key, obj in list(cluster.objects.items()):
                    if key[0] == "apps":
                        reconcile_workload(server, name, cluster, key, obj)
                    elif key[1] == "routes":
                        admit_route(server, name, obj, key)


def admit_route(server, cluster_name, route, key):
    if route.get("status", {}).get("ingress"):
        return
    meta = route["metadata"]
    host = (route.get("spec") or {}).get("host") or f"{meta['name']}-{meta['namespace']}.apps.test"
    updated = copy.deepcopy(route)
    updated["status"] = {"ingress": [{
        "host": host, "routerName": "default",
        "conditions": [{"type": "Admitted", "status": "True", "lastTransitionTime": now()}]}]}
    server.store(cluster_name, key, updated, "MODIFIED")


def reconcile_workload(server, cluster_name, cluster, key, obj):
    opts = server.options
    meta = obj["metadata"]
    generation = meta.get("generation", 1)
    started = cluster.rollouts.get(key)
    if not started or started[0] != generation:
        started = (generation, time.monotonic())
        cluster.rollouts[key] = started
    elapsed = time.monotonic() - started[1]
    spec = obj.get("spec") or {}
    deployment = obj["kind"] == "Deployment"
    stateful = obj["kind"] == "StatefulSet"
    desired = spec.get("replicas", 1) if deployment or stateful else opts.nodes
    if desired is None:
        desired = 1
    healthy = opts.pod_state == "running" and opts.rollout == "ready"
    ready = desired if healthy and elapsed >= opts.ready_after else 0

    sync_pods(server, cluster_name, cluster, obj, desired, ready > 0, generation)

    if deployment:
        progressing = {"type": "Progressing", "status": "True",
                       "reason": "NewReplicaSetAvailable" if ready == desired else "ReplicaSetUpdated",
                       "message": f'ReplicaSet "{meta["name"]}-{template_hash(obj)}" '
                                  + ("has successfully progressed." if ready == desired
                                     else "is progressing.")}
        if opts.rollout == "deadline" and elapsed >= opts.deadline_after and ready < desired:
            progressing = {"type": "Progressing", "status": "False",
                           "reason": "ProgressDeadlineExceeded",
                           "message": f'ReplicaSet "{meta["name"]}-{template_hash(obj)}" '
                                      "has timed out progressing."}
        available = {"type": "Available", "status": "True" if ready == desired else "False",
                     "reason": "MinimumReplicasAvailable" if ready == desired
                     else "MinimumReplicasUnavailable",
                     "message": "Deployment has minimum availability." if ready == desired
                     else "Deployment does not have minimum availability."}
        status = {"observedGeneration": generation, "replicas": desired,
                  "updatedReplicas": desired, "readyReplicas": ready,
                  "availableReplicas": ready, "unavailableReplicas": desired - ready,
                  "conditions": [available, progressing]}
    elif stateful:
        # The revision the pods run catches up with the template once they are ready.
        revision = f"{meta['name']}-{template_hash(obj)}"
        status = {"observedGeneration": generation, "replicas": desired,
                  "readyReplicas": ready, "currentReplicas": ready, "updatedReplicas": ready,
                  "availableReplicas": ready, "updateRevision": revision,
                  "currentRevision": revision if ready == desired else f"{meta['name']}-old"}
    else:
        status = {"observedGeneration": generation, "currentNumberScheduled": desired,
                  "desiredNumberScheduled": desired, "numberMisscheduled": 0,
                  "numberReady": ready, "updatedNumberScheduled": desired,
                  "numberAvailable": ready, "numberUnavailable": desired - ready}
    if obj.get("status") != status:
        updated = copy.deepcopy(obj)
        updated["status"] = status
        server.store(cluster_name, key, updated, "MODIFIED")


def template_hash(obj):
    template = json.dumps((obj.get("spec") or {}).get("template"), sort_keys=True)
    return hashlib.sha1(template.encode()).hexdigest()[:10]


def sync_pods(server, cluster_name, cluster, owner, count, ready, generation):
    """Keeps `count` pods of the owner's current template, in the chosen state."""
    meta = owner["metadata"]
    ns = meta["namespace"]
    spec = owner.get("spec") or {}
    template = spec.get("template") or {}
    labels = dict((template.get("metadata") or {}).get("labels") or {})
    pod_hash = template_hash(owner)
    labels["pod-template-hash"] = pod_hash
    prefix = f"{meta['name']}-{pod_hash}-" if owner["kind"] == "Deployment" else f"{meta['name']}-"
    wanted = set()
    for i in range(count):
        name = f"{prefix}{hashlib.sha1(f'{pod_hash}{i}'.encode()).hexdigest()[:5]}"
        wanted.add(name)
        key = ("", "pods", ns, name)
        pod = cluster.objects.get(key)
        state = pod_status(server.options, template, name, ready)
        if pod is None:
            pod = {"apiVersion": "v1", "kind": "Pod",
                   "metadata": {"name": name, "namespace": ns, "labels": labels,
                                "uid": uid(cluster_name, ns, name), "creationTimestamp": now(),
                                "ownerReferences": [{"kind": owner["kind"],
                                                     "name": meta["name"]}]},
                   "spec": copy.deepcopy(template.get("spec") or {}), "status": state}
            server.store(cluster_name, key, pod, "ADDED")
            record_events(server, cluster_name, cluster, pod)
        elif pod["status"] != state:
            pod = copy.deepcopy(pod)
            pod["status"] = state
            server.store(cluster_name, key, pod, "MODIFIED")
    owner_name = meta["name"]
    for key, pod in list(cluster.objects.items()):
        if key[1] == "pods" and key[2] == ns and key[3] not in wanted and any(
                ref.get("name") == owner_name and ref.get("kind") == owner["kind"]
                for ref in pod["metadata"].get("ownerReferences", [])):
            server.store(cluster_name, key, pod, "DELETED")


def pod_status(opts, template, name, ready):
    containers = (template.get("spec") or {}).get("containers") or [{}]
    statuses = []
    for c in containers:
        status = {"name": c.get("name", ""), "image": c.get("image", ""), "ready": ready,
                  "started": opts.pod_state == "running", "restartCount": 0}
        if opts.pod_state == "ImagePullBackOff":
            status["state"] = {"waiting": {
                "reason": "ImagePullBackOff",
                "message": f'Back-off pulling image "{c.get("image", "")}"'}}
        elif opts.pod_state == "CrashLoopBackOff":
            status["restartCount"] = opts.restarts
            status["state"] = {"waiting": {
                "reason": "CrashLoopBackOff",
                "message": f"back-off 40s restarting failed container={c.get('name', '')} "
                           f"pod={name}"}}
            status["lastState"] = {"terminated": {
                "exitCode": 1, "reason": "Error", "message": opts.termination_message,
                "startedAt": now(), "finishedAt": now()}}
        else:
            status["state"] = {"running": {"startedAt": now()}}
        statuses.append(status)
    phase = "Pending" if opts.pod_state == "ImagePullBackOff" else "Running"
    return {"phase": phase, "conditions": [
        {"type": "Ready", "status": "True" if ready else "False"}],
        "containerStatuses": statuses}


def record_events(server, cluster_name, cluster, pod):
    opts = server.options
    meta = pod["metadata"]
    image = ((pod["spec"].get("containers") or [{}])[0]).get("image", "")
    container = ((pod["spec"].get("containers") or [{}])[0]).get("name", "")
    events = [("Normal", "Scheduled", f"Successfully assigned {meta['namespace']}/{meta['name']} "
               "to node-1")]
    if opts.pod_state == "ImagePullBackOff":
        events += [("Normal", "Pulling", f'Pulling image "{image}"'),
                   ("Warning", "Failed", f'Failed to pull image "{image}": rpc error: code = '
                    f'{"NotFound" if "not found" in opts.pull_error else "Unknown"} desc = '
                    f'failed to pull and unpack image "{image}": failed to resolve reference '
                    f'"{image}": {image}: {opts.pull_error}'),
                   ("Warning", "Failed", "Error: ErrImagePull"),
                   ("Normal", "BackOff", f'Back-off pulling image "{image}"'),
                   ("Warning", "Failed", "Error: ImagePullBackOff")]
    else:
        events += [("Normal", "Pulled", f'Container image "{image}" already present on machine'),
                   ("Normal", "Created", f"Created container {container}"),
                   ("Normal", "Started", f"Started container {container}")]
        if opts.pod_state == "CrashLoopBackOff":
            events.append(("Warning", "BackOff",
                           f"Back-off restarting failed container {container} in pod "
                           f"{meta['name']}"))
        elif opts.rollout != "ready":
            events.append(("Warning", "Unhealthy",
                           "Readiness probe failed: HTTP probe failed with statuscode: 503"))
    for i, (kind, reason, message) in enumerate(events):
        name = f"{meta['name']}.{i:04x}"
        event = {"apiVersion": "v1", "kind": "Event",
                 "metadata": {"name": name, "namespace": meta["namespace"],
                              "creationTimestamp": now()},
                 "involvedObject": {"kind": "Pod", "name": meta["name"],
                                    "namespace": meta["namespace"], "uid": meta["uid"]},
                 "reason": reason, "message": message, "type": kind, "count": 1,
                 "firstTimestamp": now(), "lastTimestamp": now(),
                 "source": {"component": "kubelet"}}
        server.store(cluster_name, ("", "events", meta["namespace"], name), event, "ADDED")


# --- HTTP --------------------------------------------------------------------

def openapi_document(group, version):
    paths = {}
    for plural, kind, namespaced, _ in RESOURCES[(group, version)]:
        base = f"/api/{version}" if not group else f"/apis/{group}/{version}"
        path = f"{base}/namespaces/{{namespace}}/{plural}/{{name}}" if namespaced \
            else f"{base}/{plural}/{{name}}"
        params = [{"name": n, "in": "query", "schema": {"type": "string"}}
                  for n in ("dryRun", "fieldManager", "fieldValidation", "force")]
        paths[path] = {"patch": {
            "operationId": f"patch{kind}",
            "x-kubernetes-group-version-kind": {"group": group, "version": version,
                                                "kind": kind},
            "parameters": params,
            "responses": {"200": {"description": "OK"}}}}
    return {"openapi": "3.0.0", "info": {"title": "Kubernetes", "version": "v1.32.4"},
            "paths": paths}


def discovery(group, version):
    return {"kind": "APIResourceList", "apiVersion": "v1",
            "groupVersion": api_version(group, version),
            "resources": [{"name": plural, "singularName": kind.lower(), "namespaced": namespaced,
                           "kind": kind, "verbs": VERBS, "shortNames": short}
                          for plural, kind, namespaced, short in RESOURCES[(group, version)]]}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "quarvel-test-apiserver"

    def log_message(self, *args):  # the request log is ours, not stderr's
        pass

    def send_json(self, code, body, content_type="application/json"):
        data = json.dumps(body).encode()
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def body(self):
        return json.loads(self.raw_body or b"{}")

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    def do_PATCH(self):
        self.dispatch("PATCH")

    def do_PUT(self):
        self.dispatch("PUT")

    def do_DELETE(self):
        self.dispatch("DELETE")

    def dispatch(self, method):
        # The body is read whatever the answer: one left unread on a kept-alive
        # connection (a DELETE's options for an object that is not there)
        # would be taken for the next request.
        length = int(self.headers.get("Content-Length") or 0)
        self.raw_body = self.rfile.read(length) if length else b""
        state = self.server.state
        url = urllib.parse.urlsplit(self.path)
        query = {k: v[-1] for k, v in urllib.parse.parse_qs(url.query).items()}
        parts = [p for p in url.path.split("/") if p]
        cluster = "default"
        if len(parts) >= 2 and parts[0] == "ctx":
            cluster, parts = parts[1], parts[2:]
        state.log(f"{cluster} {method} /{'/'.join(parts)}{'?' + url.query if url.query else ''}")
        try:
            answer = self.route(state, cluster, method, parts, query)
        except Exception as error:  # a fault here must not look like a kubectl fault
            answer = status_error(500, "InternalError", f"stand-in failure: {error!r}")
        if answer is not None:
            self.send_json(*answer)

    def route(self, state, cluster, method, parts, query):
        if parts == ["version"]:
            return 200, {"major": "1", "minor": "32", "gitVersion": "v1.32.4",
                         "gitCommit": "test", "gitTreeState": "clean",
                         "buildDate": "2025-04-22T00:00:00Z", "goVersion": "go1.23.6",
                         "compiler": "gc", "platform": "linux/amd64"}
        if parts == ["openapi", "v3"]:
            return 200, {"paths": {
                (f"apis/{g}/{v}" if g else f"api/{v}"):
                    {"serverRelativeURL": f"/openapi/v3/{'apis/' + g if g else 'api'}/{v}?hash=1"}
                for g, v in RESOURCES}}
        if parts[:2] == ["openapi", "v3"]:
            rest = parts[2:]
            key = ("", rest[1]) if rest[:1] == ["api"] else (rest[1], rest[2])
            return 200, openapi_document(*key)
        if parts == ["openapi", "v2"]:  # empty: kubectl falls back to its compiled-in types
            self.send_response(200)
            self.send_header("Content-Type",
                             "application/com.github.proto-openapi.spec.v2.v1.0+protobuf")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        if parts == ["api"]:
            return 200, {"kind": "APIVersions", "versions": ["v1"],
                         "serverAddressByClientCIDRs": [
                             {"clientCIDR": "0.0.0.0/0", "serverAddress": "127.0.0.1"}]}
        if parts == ["apis"]:
            groups = {}
            for g, v in RESOURCES:
                if g:
                    gv = {"groupVersion": f"{g}/{v}", "version": v}
                    groups[g] = {"name": g, "versions": [gv], "preferredVersion": gv}
            return 200, {"kind": "APIGroupList", "apiVersion": "v1",
                         "groups": list(groups.values())}
        if parts == ["api", "v1"]:
            return 200, discovery("", "v1")
        if len(parts) == 3 and parts[0] == "apis" and (parts[1], parts[2]) in RESOURCES:
            return 200, discovery(parts[1], parts[2])
        if parts[:2] == ["_test", "objects"]:
            with state.lock:
                return 200, {"items": list(state.cluster(cluster).objects.values())}
        if parts and parts[0] in ("api", "apis"):
            return self.resource(state, cluster, method, parts, query)
        return status_error(404, "NotFound", "the server could not find the requested resource")

    def resource(self, state, cluster, method, parts, query):
        if parts[0] == "api":
            group, version, rest = "", parts[1], parts[2:]
        else:
            group, version, rest = parts[1], parts[2], parts[3:]
        ns = ""
        if len(rest) >= 3 and rest[0] == "namespaces":
            ns, rest = rest[1], rest[2:]
        if not rest or len(rest) > 2:
            return status_error(404, "NotFound", "the server could not find the requested resource")
        info = resource_info(group, version, rest[0])
        if info is None:
            return status_error(404, "NotFound", "the server could not find the requested resource")
        plural, kind, namespaced, _ = info
        name = rest[1] if len(rest) == 2 else ""
        if plural in self.server.state.options.forbid.split(","):
            verb = {"GET": "get" if name else "list", "POST": "create", "PATCH": "patch",
                    "PUT": "update", "DELETE": "delete"}.get(method, method.lower())
            return status_error(403, "Forbidden",
                                f'{plural} is forbidden: User "test" cannot {verb} resource '
                                f'"{plural}" in API group "{group}" in the namespace "{ns}"',
                                {"kind": plural})
        dry_run = query.get("dryRun") == "All"
        with state.lock:
            c = state.cluster(cluster)
            key = (group, plural, ns, name)
            if method == "GET" and name:
                obj = c.objects.get(key)
                return (200, obj) if obj else not_found(group, plural, name)
            if method == "GET" and query.get("watch") == "true":
                return self.watch(state, cluster, group, plural, ns, query)
            if method == "GET":
                items = [o for k, o in sorted(c.objects.items(), key=lambda kv: kv[0])
                         if k[:2] == (group, plural) and (not ns or k[2] == ns)
                         and matches(o, query.get("labelSelector", ""),
                                     query.get("fieldSelector", ""))]
                return 200, {"kind": f"{kind}List", "apiVersion": api_version(group, version),
                             "metadata": {"resourceVersion": str(state.version)}, "items": items}
            if namespaced and ("", "namespaces", "", ns) not in c.objects:
                return status_error(404, "NotFound", f'namespaces "{ns}" not found',
                                    {"name": ns, "kind": "namespaces"})
            if method == "POST" and not name:
                return self.create(state, cluster, c, group, version, plural, kind, ns, dry_run)
            if method == "PATCH" and name:
                return self.patch(state, cluster, c, key, group, plural, dry_run)
            if method == "DELETE" and name:
                obj = c.objects.get(key)
                if obj is None:
                    return not_found(group, plural, name)
                body = self.body()
                if not dry_run and "All" not in (body.get("dryRun") or []):
                    state.store(cluster, key, copy.deepcopy(obj), "DELETED")
                return 200, obj
        return status_error(405, "MethodNotAllowed", f"the server does not allow {method} here")

    def create(self, state, cluster, c, group, version, plural, kind, ns, dry_run):
        obj = self.body()
        meta = obj.setdefault("metadata", {})
        name = meta.get("name")
        if not name:
            return status_error(422, "Invalid", f"{kind}.{group or 'core'} \"\" is invalid: "
                                "metadata.name: Required value: name or generateName is required")
        if meta.get("namespace") and ns and meta["namespace"] != ns:
            return status_error(400, "BadRequest", "the namespace of the provided object does not "
                                "match the namespace sent on the request")
        key = (group, plural, ns, name)
        if key in c.objects:
            return status_error(409, "AlreadyExists", f'{plural} "{name}" already exists')
        if ns:
            meta["namespace"] = ns
        meta.update({"uid": uid(cluster, group, plural, ns, name), "generation": 1,
                     "creationTimestamp": now()})
        obj["apiVersion"], obj["kind"] = api_version(group, version), kind
        if kind == "Service":
            obj.setdefault("spec", {}).setdefault("clusterIP", "10.96.0.10")
        if kind == "StatefulSet":  # the defaults that kubectl rollout status relies on
            obj.setdefault("spec", {}).setdefault("updateStrategy", {
                "type": "RollingUpdate", "rollingUpdate": {"partition": 0}})
        if kind == "DaemonSet":  # the default that kubectl rollout status relies on
            obj.setdefault("spec", {}).setdefault("updateStrategy", {
                "type": "RollingUpdate", "rollingUpdate": {"maxUnavailable": 1, "maxSurge": 0}})
        if dry_run:
            meta["resourceVersion"] = ""
            return 201, obj
        state.store(cluster, key, obj, "ADDED")
        return 201, obj

    def patch(self, state, cluster, c, key, group, plural, dry_run):
        live = c.objects.get(key)
        if live is None:
            return not_found(group, plural, key[3])
        patch = self.body()
        wanted_version = (patch.get("metadata") or {}).pop("resourceVersion", None)
        if wanted_version and wanted_version != live["metadata"]["resourceVersion"]:
            return status_error(409, "Conflict", f'Operation cannot be fulfilled on {plural} '
                                f'"{key[3]}": the object has been modified; please apply your '
                                "changes to the latest version and try again")
        kind = self.headers.get("Content-Type", "")
        if "strategic-merge-patch" in kind and group in BUILT_IN_GROUPS:
            merged = strategic_merge(live, patch)
        elif "merge-patch" in kind or "strategic-merge-patch" in kind:
            if "strategic-merge-patch" in kind:
                return status_error(415, "UnsupportedMediaType", "the body of the request was in "
                                    "an unknown format - accepted media types include: "
                                    "application/json-patch+json, application/merge-patch+json")
            merged = merge_patch(live, patch)
        else:
            return status_error(415, "UnsupportedMediaType", f"unsupported patch type {kind}")
        merged["metadata"]["resourceVersion"] = live["metadata"]["resourceVersion"]
        if merged == live:
            return 200, live
        if merged.get("spec") != live.get("spec"):
            merged["metadata"]["generation"] = live["metadata"].get("generation", 1) + 1
        if dry_run:
            return 200, merged
        state.store(cluster, key, merged, "MODIFIED")
        return 200, merged

    def watch(self, state, cluster, group, plural, ns, query):
        """A chunked stream of watch events; called and left with the lock held."""
        since = int(query.get("resourceVersion") or 0) or state.version
        deadline = time.monotonic() + float(query.get("timeoutSeconds") or 300)
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        index = 0
        try:
            while time.monotonic() < deadline:
                while index < len(state.events):
                    version, name, key, kind, obj = state.events[index]
                    index += 1
                    if (version > since and name == cluster and key[:2] == (group, plural)
                            and (not ns or key[2] == ns)
                            and matches(obj, query.get("labelSelector", ""),
                                        query.get("fieldSelector", ""))):
                        line = json.dumps({"type": kind, "object": obj}).encode() + b"\n"
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(line), line))
                        self.wfile.flush()
                state.lock.wait(timeout=min(0.5, max(0.0, deadline - time.monotonic())))
            self.wfile.write(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
        return None


def follow_parent(parent):
    """Ends the server when the test that started it has gone without stopping it."""
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


class ThreadingServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def omit_groups(groups):
    for group, version in list(RESOURCES):
        if group in groups:
            del RESOURCES[(group, version)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--namespaces", default="default")
    parser.add_argument("--rollout", choices=["ready", "never", "deadline"], default="ready")
    parser.add_argument("--ready-after", type=float, default=0.5)
    parser.add_argument("--deadline-after", type=float, default=1.0)
    parser.add_argument("--pod-state", default="running",
                        choices=["running", "ImagePullBackOff", "CrashLoopBackOff"])
    parser.add_argument("--termination-message", default="panic: cannot connect to database")
    parser.add_argument("--restarts", type=int, default=4)
    parser.add_argument("--nodes", type=int, default=2)
    parser.add_argument("--omit-groups", default="")
    parser.add_argument("--pull-error", default="not found")
    parser.add_argument("--forbid", default="")
    parser.add_argument("--log")
    options = parser.parse_args()
    omit_groups(set(filter(None, options.omit_groups.split(","))))

    httpd = ThreadingServer(("127.0.0.1", 0), Handler)
    httpd.state = Server(options)
    threading.Thread(target=controller, args=(httpd.state,), daemon=True).start()
    threading.Thread(target=follow_parent, args=(os.getppid(),), daemon=True).start()
    temporary = options.port_file + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(str(httpd.server_address[1]))
    os.rename(temporary, options.port_file)
    httpd.serve_forever()


if __name__ == "__main__":
    main()
