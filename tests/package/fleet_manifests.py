#!/usr/bin/env python3
"""The Agones manifests in packaging/agones parse as YAML and agree with the server they run.

Checked against the sources: the Fleet's UDP container port is the room's default port (and the one
the image exposes), with a Dynamic port policy; its health period is the room's ping period and
allows at least two missed pings; every option in the container's arguments is a KRVServer option,
with --agones among them; a --web port is the one the image's health check and the liveness probe
(on /healthz) use; requests and limits are set, non-root; the FleetAutoscaler keeps a buffer of
that Fleet and the GameServerAllocation asks for a Ready game server of it.

Usage: fleet_manifests.py SOURCE_ROOT
"""
import os
import re
import sys

import yaml

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from operator_options import options_of  # noqa: E402


def source(root, path):
    with open(os.path.join(root, path), encoding="utf-8") as f:
        return f.read()


def constant(text, pattern, what):
    match = re.search(pattern, text)
    if not match:
        sys.exit(f"cannot find {what} in the sources")
    return int(match.group(1))


def load(root, name):
    with open(os.path.join(root, "packaging", "agones", name), encoding="utf-8") as f:
        documents = [d for d in yaml.safe_load_all(f) if d is not None]
    if len(documents) != 1:
        sys.exit(f"{name}: one document expected, found {len(documents)}")
    return documents[0]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    root = sys.argv[1]
    room_port = constant(source(root, "server/ServerOptions.h"), r"long port = (\d+);", "the default port")
    ping_ms = constant(source(root, "server/fleet/AgonesSdk.h"), r"agonesHealthPeriodMs = (\d+);", "the ping period")
    image = source(root, "scripts/image.sh")
    image_port = constant(image, r"--port (\d+)/udp", "the image's UDP port")
    image_web = constant(image, r'"--web", "0\.0\.0\.0:(\d+)"', "the image's web port")
    options = options_of(root, ["server"])
    problems = []

    def check(condition, text):
        if not condition:
            problems.append(text)

    fleet = load(root, "fleet.yaml")
    check(fleet.get("apiVersion") == "agones.dev/v1" and fleet.get("kind") == "Fleet", "fleet.yaml is not an Agones Fleet")
    name = fleet["metadata"]["name"]
    spec = fleet["spec"]["template"]["spec"]
    ports = [p for p in spec.get("ports", []) if p.get("protocol") == "UDP"]
    check(len(ports) == 1, f"the Fleet has {len(ports)} UDP ports, not one")
    for port in ports:
        check(port.get("containerPort") == room_port == image_port,
              f"UDP container port {port.get('containerPort')}, room {room_port}, image {image_port}")
        check(port.get("portPolicy") == "Dynamic", f"port policy {port.get('portPolicy')}")
    health = spec.get("health", {})
    check(health.get("disabled", False) is False, "health checking is off")
    check(health.get("periodSeconds", 0) * 1000 == ping_ms,
          f"health periodSeconds {health.get('periodSeconds')} but the room pings every {ping_ms} ms")
    check(health.get("failureThreshold", 0) >= 2, "one missed ping would mark a room unhealthy")
    containers = spec["template"]["spec"]["containers"]
    check(len(containers) == 1, "one container per room")
    container = containers[0]
    args = [str(a) for a in container.get("args", [])]
    for arg in args:
        if arg.startswith("--"):
            check(arg in options, f"{arg} is not a KRVServer option")
    check("--agones" in args, "the room is not told to keep the sidecar informed")
    if "--web" in args:
        web = int(args[args.index("--web") + 1].rsplit(":", 1)[-1])
        check(web == image_web, f"web port {web}, the image's {image_web}")
        probe = container.get("livenessProbe", {}).get("httpGet", {})
        check(probe.get("path") == "/healthz" and probe.get("port") == web, f"liveness probe {probe}")
    resources = container.get("resources", {})
    for kind in ("requests", "limits"):
        for what in ("cpu", "memory"):
            check(what in resources.get(kind, {}), f"no {what} {kind}")
    security = container.get("securityContext", {})
    check(security.get("runAsNonRoot") is True and security.get("runAsUser", 0) != 0, "the room may run as root")

    scaler = load(root, "fleetautoscaler.yaml")
    check(scaler.get("kind") == "FleetAutoscaler" and scaler["spec"].get("fleetName") == name,
          "the FleetAutoscaler does not scale the Fleet")
    check(scaler["spec"]["policy"].get("type") == "Buffer", "the FleetAutoscaler keeps no buffer of ready rooms")

    allocation = load(root, "gameserverallocation.yaml")
    selectors = allocation.get("spec", {}).get("selectors", [])
    check(allocation.get("kind") == "GameServerAllocation" and any(
        s.get("matchLabels", {}).get("agones.dev/fleet") == name and s.get("gameServerState", "Ready") == "Ready"
        for s in selectors), "the GameServerAllocation does not ask for a ready room of the Fleet")

    for problem in problems:
        print(problem)
    print(f"fleet manifests: {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
