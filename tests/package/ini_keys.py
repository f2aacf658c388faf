#!/usr/bin/env python3
"""Every KORVA.ini key that the plug-in or the room server reads is in the shipped KORVA.ini, set to
the default the code uses when the key is missing. A shipped key that no code reads is reported as
a note (it may belong to a part still being built), not as a failure.

Reads are found as iniReadString / iniReadInt calls whose section and key are string literals or
string constants of the same file.

Usage: ini_keys.py SOURCE_ROOT
"""
import configparser
import os
import re
import sys

SCANNED = ["client", "connectivity", "server", "avatars", "skins"]
CONSTANT = re.compile(r'constexpr\s+(?:const\s+)?char\s*(?:\*\s*(?:const\s+)?)?(\w+)\s*(?:\[\])?\s*=\s*"([^"]*)"')
READ = re.compile(r'iniRead(String|Int)\s*\(\s*[^,]+,\s*("[^"]*"|\w+)\s*,\s*("[^"]*"|\w+)\s*,\s*("[^"]*"|-?\d+)')


def code_reads(root):
    reads = {}
    for folder in SCANNED:
        for here, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(here, name)
                with open(path, encoding="utf-8") as f:
                    code = f.read()
                constants = dict(CONSTANT.findall(code))

                def value(token):
                    return token[1:-1] if token.startswith('"') else constants.get(token)

                for kind, section, key, default in READ.findall(code):
                    section, key = value(section), value(key)
                    if section is None or key is None:
                        continue
                    reads[(section.lower(), key.lower())] = (section, key, value(default) if kind == "String"
                                                             else default, os.path.relpath(path, root))
    return reads


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    root = sys.argv[1]
    reads = code_reads(root)
    ini = configparser.ConfigParser(interpolation=None, comment_prefixes=(";",), delimiters=("=",))
    ini.read(os.path.join(root, "packaging", "KORVA.ini"), encoding="utf-8")
    shipped = {(s.lower(), k.lower()): v for s in ini.sections() for k, v in ini.items(s)}
    problems = []
    for where, (section, key, default, path) in sorted(reads.items()):
        if where not in shipped:
            problems.append(f"{path} reads [{section}] {key}, which the shipped KORVA.ini lacks")
        elif shipped[where] != default:
            problems.append(f"[{section}] {key} is '{shipped[where]}' in KORVA.ini but defaults to '{default}' in {path}")
    for where in sorted(set(shipped) - set(reads)):
        print(f"note: KORVA.ini has [{where[0]}] {where[1]}, which no code reads yet")
    for problem in problems:
        print(problem)
    print(f"{len(reads)} keys read by the code, {len(shipped)} in the shipped KORVA.ini")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
