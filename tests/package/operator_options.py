#!/usr/bin/env python3
"""Every command-line option of KRVServer, KRVRelay and krvbot is described in OPERATORS.md.

Options are the "--name" string literals of each program's sources (comments removed); the guide
must show each one in backquotes, alone or followed by its value (`--port N`).

Usage: operator_options.py SOURCE_ROOT
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from status_texts import strip_comments  # noqa: E402

PROGRAMS = {
    "KRVServer": ["server"],
    "KRVRelay": ["tools/relay"],
    "krvbot": ["tools/krvbot"],
}
OPTION = re.compile(r'"(--[a-z][a-z0-9-]*)"')


def options_of(root, folders):
    found = set()
    for folder in folders:
        for here, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    with open(os.path.join(here, name), encoding="utf-8") as f:
                        found.update(OPTION.findall(strip_comments(f.read())))
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    root = sys.argv[1]
    with open(os.path.join(root, "OPERATORS.md"), encoding="utf-8") as f:
        guide = f.read()
    documented = {re.split(r"[ =\[]", span)[0] for span in re.findall(r"`(--[^`]+)`", guide)}
    missing = 0
    for program, folders in PROGRAMS.items():
        options = options_of(root, folders)
        if not options:
            print(f"{program}: no options found in {', '.join(folders)}")
            missing += 1
        for option in sorted(options - documented):
            print(f"{program} {option} is not described in OPERATORS.md")
            missing += 1
    print(f"{len(documented)} options described in OPERATORS.md")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
