#!/usr/bin/env python3
"""The room's /metrics read by Prometheus's own text-format parser, its counters checked against
what krvbot players sent.

Usage: metrics_check.py KRVServer krvbot
"""
import re
import sys
import time

from prometheus_client.parser import text_string_to_metric_families

from room import Room

KIND_LENGTH = {"hello": 40, "state": 190, "chat": 164, "leave": 190, "join_proof": 72, "start": 19}


def main():
    room = Room(sys.argv[1], sys.argv[2], token="metrics-token-0123456789")
    try:
        status, _ = room.get("/metrics", token="metrics-token-0123456789x")
        assert status == 401, status
        # The first to join is host, and only the host starts the match.
        bots = [room.bot("--name", "Ann", "--seconds", "4", "--start", "1")]
        room.server.wait_for(r"Host: Ann")
        bots += [room.bot("--name", "Bob", "--seconds", "4", "--say", "counted"),
                room.bot("--name", "Cid", "--seconds", "4", "--walk")]
        sent = received = 0
        for b in bots:
            summary = b.wait_for(r"Summary: sent (\d+), received (\d+)", 20)
            sent += int(summary.group(1))
            received += int(summary.group(2))
            assert b.process.wait(10) == 0, b.out
        room.server.wait_for(r"Left: Cid")
        time.sleep(1.5)  # the snapshot is published four times a second

        status, text = room.get("/metrics")
        assert status == 200, status
        families = {f.name: f for f in text_string_to_metric_families(text)}

        def samples(name):
            return families[name].samples

        def one(name):
            return samples(name)[0].value

        # Counters are counters, levels are gauges.
        for name in ["korva_ticks", "korva_late_ticks", "korva_datagrams_received", "korva_bytes_received",
                     "korva_datagrams_sent", "korva_bytes_sent", "korva_datagrams_dropped", "korva_joins",
                     "korva_leaves", "korva_kicks", "korva_bans", "korva_host_changes", "process_cpu_seconds"]:
            assert families[name].type == "counter", (name, families[name].type)
            assert all(s.name.endswith("_total") for s in families[name].samples), name
        for name in ["korva_players", "korva_player_slots", "korva_match_started", "korva_map_revision",
                     "process_resident_memory_bytes"]:
            assert families[name].type == "gauge", (name, families[name].type)

        # Every datagram the bots sent arrived, and each kind's bytes are its fixed length.
        by_kind = {s.labels["kind"]: s.value for s in samples("korva_datagrams_received")}
        bytes_by_kind = {s.labels["kind"]: s.value for s in samples("korva_bytes_received")}
        dropped = {s.labels["reason"]: s.value for s in samples("korva_datagrams_dropped")}
        assert sum(by_kind.values()) + dropped["malformed"] == sent, (by_kind, dropped, sent)
        for kind, length in KIND_LENGTH.items():
            assert bytes_by_kind[kind] == by_kind[kind] * length, (kind, by_kind[kind], bytes_by_kind[kind])
        assert by_kind["hello"] >= 3 and by_kind["chat"] >= 1 and by_kind["state"] > 30, by_kind
        assert dropped["malformed"] == 0 and dropped["banned"] == 0, dropped
        # The room sent at least what the bots received (some went to bots already gone).
        out = sum(s.value for s in samples("korva_datagrams_sent"))
        assert out >= received, (out, received)
        assert {s.labels["kind"]: s.value for s in samples("korva_datagrams_sent")}["world"] > 90

        assert one("korva_joins") == 3 and one("korva_leaves") == 3, text
        assert one("korva_kicks") == 0 and one("korva_bans") == 0
        assert one("korva_players") == 0 and one("korva_player_slots") == 8
        assert one("korva_matches_started") == 1 and one("korva_map_revision") >= 1, text
        assert one("korva_ticks") > 100 and one("korva_tick_on_time") == 1
        assert one("process_cpu_seconds") > 0 and one("process_resident_memory_bytes") > 1 << 20
        assert "korva_skin_transfers_total" not in text  # no skin sharing in this room
        assert re.search(r"^korva_datagrams_received_total\{kind=\"state\"\} \d+$", text, re.M)
        print("metrics_check: 1 passed, 0 failed")
    finally:
        room.close()


if __name__ == "__main__":
    main()
