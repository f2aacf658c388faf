#!/usr/bin/env python3
"""The link tables of PLAYERS.md and OPERATORS.md carry the figures of tools/demo/LinkNeeds.h.

Each row of LinkNeeds.h (players, guest up and down, player-hosted up and down, dedicated room up
and down, in kB/s) must appear in PLAYERS.md as
"| N | host up | host down | guest up | guest down |" and in OPERATORS.md as
"| N | room up | room down | host up | host down | guest up | guest down |", every figure written
"K kB/s (M Mbit/s)".

Usage: link_needs.py SOURCE_ROOT
"""
import os
import re
import sys

ROW = re.compile(r"\{\s*(\d+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*\}")


def cell(kilobytes):
    return f"{kilobytes:g} kB/s ({kilobytes * 8 / 1000:.1f} Mbit/s)"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    root = sys.argv[1]
    with open(os.path.join(root, "tools/demo/LinkNeeds.h"), encoding="utf-8") as f:
        rows = [tuple(float(v) for v in m.groups()) for m in ROW.finditer(f.read())]
    if not rows:
        sys.exit("LinkNeeds.h holds no rows")
    missing = []
    for guide, order in (("PLAYERS.md", (3, 4, 1, 2)), ("OPERATORS.md", (5, 6, 3, 4, 1, 2))):
        with open(os.path.join(root, guide), encoding="utf-8") as f:
            text = f.read()
        for row in rows:
            line = "| " + " | ".join([str(int(row[0]))] + [cell(row[i]) for i in order]) + " |"
            if line not in text:
                missing.append(f"{guide}: {line}")
    if missing:
        print("The guides' link tables differ from tools/demo/LinkNeeds.h; missing rows:")
        print("\n".join(missing))
        sys.exit(1)
    print(f"{len(rows)} rows in both guides")


if __name__ == "__main__":
    main()
