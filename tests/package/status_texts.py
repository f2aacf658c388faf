#!/usr/bin/env python3
"""Every text the plug-in can show a player has an entry in PLAYERS.md's troubleshooting tables.

The plug-in's texts are found in its sources (client/, the plug-in's avatar loader and the client
side of skin sharing), comments removed:
  - every string literal of a header whose name contains "Text" (the declared text tables, such
    as client/session/StatusText.h), and
  - every other literal that reads like a message: it starts with a capital letter or "[" and
    holds a space.
A literal with printf conversions matches an entry that shows example values in their place.

Usage: status_texts.py SOURCE_ROOT [--list]
"""
import os
import re
import sys

SCANNED = ["client", "avatars/AvatarLoad", "skins/AvatarTransfer"]
# Texts that are shown but are not messages: the map names, listed with the maps.
NOT_MESSAGES = {"client/scene/Maps.cpp"}

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
CONVERSION = re.compile(r"%(?:%|[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|z|j|t|L)?[diouxXeEfgGcsp])")


def strip_comments(code):
    """Removes // and /* */ comments; keeps string and character literals intact."""
    out, i, n = [], 0, len(code)
    while i < n:
        c = code[i]
        if code.startswith("//", i):
            while i < n and code[i] != "\n":
                i += 1
        elif code.startswith("/*", i):
            end = code.find("*/", i + 2)
            i = n if end < 0 else end + 2
            out.append(" ")
        elif c in "\"'":
            j = i + 1
            while j < n and code[j] != c:
                j += 2 if code[j] == "\\" else 1
            out.append(code[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def unescape(text):
    return text.replace('\\"', '"').replace("\\\\", "\\").replace("\\n", "")


def reads_like_message(text):
    return bool(text) and (text[0].isupper() or text[0] == "[") and " " in text


def source_files(root):
    for scan in SCANNED:
        folder, prefix = (scan, "") if os.path.isdir(os.path.join(root, scan)) else os.path.split(scan)
        for here, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if name.startswith(prefix) and name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(here, name), root).replace(os.sep, "/")


def code_texts(root):
    """{text: first file that holds it}"""
    found = {}
    for path in source_files(root):
        if path in NOT_MESSAGES:
            continue
        with open(os.path.join(root, path), encoding="utf-8") as f:
            code = strip_comments(f.read())
        code = re.sub(r"^\s*#\s*include.*$", "", code, flags=re.M)
        # Adjacent literals are one text.
        code = re.sub(r'"\s*\n\s*"', "", code)
        declared = "Text" in os.path.basename(path) and path.endswith(".h")
        for match in LITERAL.finditer(code):
            text = unescape(match.group(1))
            if text and (declared or reads_like_message(text)):
                found.setdefault(text, path)
    return found


def guide_entries(guide):
    """The backquoted texts of the tables under the Troubleshooting heading."""
    entries, inside = [], False
    for line in guide.splitlines():
        if line.startswith("## "):
            inside = line.strip() == "## Troubleshooting"
        elif inside and line.startswith("|"):
            for span in re.findall(r"`([^`]+)`", line):
                entries.append(span.replace("\\|", "|"))
    return entries


def pattern_of(text):
    """A printf text as a pattern that its shown form matches."""
    parts, at = [], 0
    for conversion in CONVERSION.finditer(text):
        parts.append(re.escape(text[at:conversion.start()]))
        kind = conversion.group(0)[-1]
        parts.append("%" if kind == "%" else r"-?\d+(?:\.\d+)?" if kind in "diouxXeEfgG" else ".+")
        at = conversion.end()
    parts.append(re.escape(text[at:]))
    return re.compile("".join(parts) + r"\Z", re.S)


def missing(texts, entries):
    """The texts without an entry."""
    return [t for t in texts if not any(pattern_of(t).match(e) for e in entries)]


def self_check():
    """The extraction itself, on a small fixture, so that a broken scanner cannot pass silently."""
    code = strip_comments('a = "Kept text"; // "Comment text"\n/* "Block text" */ b = "x\\"y Z"; c = \'"\';')
    assert LITERAL.findall(code) == ["Kept text", 'x\\"y Z'], LITERAL.findall(code)
    assert reads_like_message("Server is full") and reads_like_message("[KORVA] Unsupported game.")
    assert not reads_like_message("korva lan") and not reads_like_message("KORVA_STATUS")
    assert not reads_like_message("%s: %s")
    entries = guide_entries("## Troubleshooting\n| `Waiting for teammates (2/4)` | x |\n| `A \\| B` |\n## Next\n| `C` |")
    assert entries == ["Waiting for teammates (2/4)", "A | B"], entries
    assert missing(["Waiting for teammates (%u/%u)", "A | B"], entries) == []
    assert missing(["Waiting for players (%u/%u)", "Share %s:%u"], ["Share 10.0.0.1:27920"]) == [
        "Waiting for players (%u/%u)"]
    assert missing(["Loaded model %s.", "100%% done"], ["Loaded model Agent_Grey.mdl.", "100% done"]) == []


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    root = sys.argv[1]
    self_check()
    texts = code_texts(root)
    with open(os.path.join(root, "PLAYERS.md"), encoding="utf-8") as f:
        entries = guide_entries(f.read())
    if "--list" in sys.argv:
        for text, path in sorted(texts.items(), key=lambda item: (item[1], item[0])):
            print(f"{path}: {text}")
    if not entries:
        print("PLAYERS.md has no troubleshooting tables")
        return 1
    absent = missing(texts, entries)
    for text in absent:
        print(f'{texts[text]}: "{text}" has no entry in the troubleshooting tables of PLAYERS.md')
    print(f"{len(texts)} texts in the plug-in's code, {len(texts) - len(absent)} with an entry")
    return 1 if absent else 0


if __name__ == "__main__":
    sys.exit(main())
