#!/usr/bin/env python3
"""Rooms on one machine: N KRVServer rooms, each with 8 krvbot players in a started match sending
a level's scene traffic (krvbot --walk --scene: a full skeleton every tick from each player, 32
hunters, 8 hunter animations and 24 objects from the host), all on loopback.

For each N it reports every room's World rate (the slowest and the mean of its 8 players, as
krvbot counts accepted snapshots from admission to the end), each room server's CPU (percent of
one core) and resident memory, its upload from the status file, and the machine's totals: the
rooms, the bots, and the whole machine's busy share from /proc/stat (other work on the machine
included, so a shared machine shows as such). Then it looks for the largest N at which every
player of every room still gets at least --min-rate World a second: upward from the largest N
given while rooms keep up, then by halving the gap.

This is a benchmark: bounded in time, never a test. The bots run on the same machine and cost
more than the rooms, so on a small machine the largest N is the bots' limit as much as the rooms'.

When the fewest rooms already miss --min-rate (a busy machine), the search uses --relative (0.99)
of the rate they got instead, and says so.

Usage: room_capacity.py BUILD_DIR [--rooms 1,8,32] [--seconds 15] [--min-rate 29.5] [--max 128]
                        [--relative 0.99] [--no-search] [--json FILE]
"""
import argparse
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

BOTS_PER_ROOM = 8
WARMUP_S = 4  # joins, the match start and the first scene packets before the measured span
SUMMARY = re.compile(r"^\[(\S+)\] Summary: sent \d+, received \d+, World ([0-9.]+)/s")
HZ = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """CPU time of pid so far, from the scheduler's own account (nanoseconds)."""
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            return int(f.read().split()[0]) / 1e9
    except (OSError, ValueError, IndexError):
        return 0.0


def resident_mib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


def machine_times():
    """(busy, total) jiffies of all processors."""
    with open("/proc/stat") as f:
        fields = [int(v) for v in f.readline().split()[1:]]
    idle = fields[3] + fields[4]
    return sum(fields) - idle, sum(fields)


def free_ports(count):
    """count distinct UDP ports free on loopback now."""
    held, ports = [], []
    for _ in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        held.append(s)
        ports.append(s.getsockname()[1])
    for s in held:
        s.close()
    return ports


def wait_for(path, text, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            with open(path, errors="replace") as f:
                if text in f.read():
                    return True
        except OSError:
            pass
        time.sleep(0.1)
    return False


def run(build, rooms, seconds, folder):
    """One run with `rooms` rooms; a dict of figures, or None with a reason printed."""
    server = os.path.join(build, "KRVServer")
    bot = os.path.join(build, "krvbot")
    ports = free_ports(rooms)
    servers, bots = [], []
    try:
        for port in ports:
            log = open(os.path.join(folder, f"room-{port}.log"), "w")
            servers.append(subprocess.Popen(
                [server, "--port", str(port), "--status", os.path.join(folder, f"status-{port}.json")],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT))
        for port in ports:
            if not wait_for(os.path.join(folder, f"room-{port}.log"), f"| UDP {port} |", 10):
                print(f"  room on UDP {port} did not start", file=sys.stderr)
                return None
        lifetime = int(WARMUP_S + seconds + 1.999)
        for i, port in enumerate(ports):
            log = open(os.path.join(folder, f"bots-{port}.log"), "w")
            bots.append(subprocess.Popen(
                [bot, "--name", f"R{i}n", "--count", str(BOTS_PER_ROOM), "--walk", "--scene", "--start", "0",
                 "--seconds", str(lifetime), f"127.0.0.1:{port}"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT))
        time.sleep(WARMUP_S)

        server_cpu = [cpu_seconds(p.pid) for p in servers]
        bot_cpu = [cpu_seconds(p.pid) for p in bots]
        busy0, total0 = machine_times()
        began = time.time()
        time.sleep(seconds)
        span = time.time() - began
        busy1, total1 = machine_times()
        server_cpu = [cpu_seconds(p.pid) - c for p, c in zip(servers, server_cpu)]
        bot_cpu = [cpu_seconds(p.pid) - c for p, c in zip(bots, bot_cpu)]
        rss = [resident_mib(p.pid) for p in servers]
        upload = []
        for port in ports:
            try:
                with open(os.path.join(folder, f"status-{port}.json")) as f:
                    upload.append(json.load(f)["per_second"]["bytes_out"])
            except (OSError, ValueError, KeyError):
                upload.append(0)
        for p in bots:
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        rates = []
        for port in ports:
            with open(os.path.join(folder, f"bots-{port}.log"), errors="replace") as f:
                found = [float(m.group(2)) for m in map(SUMMARY.match, f) if m]
            if not found:
                with open(os.path.join(folder, f"bots-{port}.log"), errors="replace") as f:
                    print(f"  the players of room {port} printed no summary:\n{f.read()[-600:]}", file=sys.stderr)
            found += [0.0] * (BOTS_PER_ROOM - len(found))  # a player that never got in counts as 0
            rates.append(found)
    finally:
        for p in bots + servers:
            if p.poll() is None:
                p.terminate()
        for p in bots + servers:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
    cores = os.cpu_count() or 1
    return {
        "rooms": rooms,
        "seconds": round(span, 1),
        "room_world_min": [min(r) for r in rates],
        "room_world_mean": [sum(r) / len(r) for r in rates],
        "room_cpu_percent": [100.0 * c / span for c in server_cpu],
        "room_rss_mib": rss,
        "room_upload_kBps": [u / 1000.0 for u in upload],
        "rooms_cpu_percent": 100.0 * sum(server_cpu) / span,
        "bots_cpu_percent": 100.0 * sum(bot_cpu) / span,
        "machine_busy_percent": 100.0 * cores * (busy1 - busy0) / max(1, total1 - total0),
        "cores": cores,
        "load_average": os.getloadavg()[0],
    }


def show(result, min_rate):
    n = result["rooms"]
    worst = min(result["room_world_min"])
    ok = worst >= min_rate
    print(f"N={n}: World/s per player worst {worst:.1f}, rooms' mean "
          f"{sum(result['room_world_mean']) / n:.1f} ({'keeps' if ok else 'misses'} {min_rate})")
    if n <= 8:
        for i in range(n):
            print(f"  room {i + 1}: World {result['room_world_min'][i]:.1f}..{result['room_world_mean'][i]:.1f}/s, "
                  f"CPU {result['room_cpu_percent'][i]:.1f}%, RSS {result['room_rss_mib'][i]:.1f} MiB, "
                  f"upload {result['room_upload_kBps'][i]:.0f} kB/s")
    else:
        cpu = result["room_cpu_percent"]
        rss = result["room_rss_mib"]
        print(f"  per room: World worst {worst:.1f}/s; CPU {min(cpu):.1f}..{max(cpu):.1f}% "
              f"(mean {sum(cpu) / n:.1f}%); RSS {min(rss):.1f}..{max(rss):.1f} MiB")
    print(f"  machine ({result['cores']} cores): rooms {result['rooms_cpu_percent']:.0f}% of one core, "
          f"bots {result['bots_cpu_percent']:.0f}%, all work on the machine {result['machine_busy_percent']:.0f}% "
          f"(load average {result['load_average']:.1f}); rooms' RSS {sum(result['room_rss_mib']):.0f} MiB, "
          f"upload {sum(result['room_upload_kBps']) * 8 / 1000:.1f} Mbit/s")
    sys.stdout.flush()
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--rooms", default="1,8,32")
    parser.add_argument("--seconds", type=float, default=15)
    parser.add_argument("--min-rate", type=float, default=29.5)
    parser.add_argument("--max", type=int, default=128)
    parser.add_argument("--relative", type=float, default=0.99)
    parser.add_argument("--no-search", action="store_true")
    parser.add_argument("--json")
    args = parser.parse_args()
    counts = sorted({int(n) for n in args.rooms.split(",")})
    results = {}
    with tempfile.TemporaryDirectory(prefix="korva-capacity-") as folder:
        def measure(n):
            result = run(args.build, n, args.seconds, folder)
            if result is None:
                sys.exit(1)
            results[n] = result
            return show(result, args.min_rate)


        kept = {n: measure(n) for n in counts}
        if not args.no_search and not kept.get(min(counts)):
            # One room alone misses the bar: the machine is busy with other work, or the room's own
            # pace is below it here (it ticks 33 ms after each tick began, and its loop sleeps 2 ms).
            # Search against what the fewest rooms got instead, so the figure still says something.
            base = min(results[min(counts)]["room_world_min"])
            args.min_rate = round(base * args.relative, 1)
            print(f"{min(counts)} room(s) got {base:.1f} World/s at worst; searching for {args.relative:.0%} "
                  f"of that: {args.min_rate}")
            kept = {n: min(r["room_world_min"]) >= args.min_rate for n, r in results.items()}
        if not args.no_search:
            good = max([n for n, ok in kept.items() if ok], default=0)
            bad = min([n for n, ok in kept.items() if not ok and n > good], default=None)
            while bad is None and good < args.max:
                n = min(args.max, good * 2)
                if measure(n):
                    good = n
                else:
                    bad = n
            while bad is not None and bad - good > 1:
                n = (good + bad) // 2
                if measure(n):
                    good = n
                else:
                    bad = n
            print(f"largest N keeping {args.min_rate} World/s for every player: {good}"
                  + ("" if bad is not None else f" (the search stopped at --max {args.max})"))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(list(results.values()), f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
