#!/usr/bin/env python3
"""Zips a folder so that the same files give the same bytes: entries in sorted order, every time
stamp from SOURCE_DATE_EPOCH, fixed attributes, no extra fields.

Usage: reproducible-zip.py OUT.zip FOLDER
"""
import os
import sys
import time
import zipfile


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    out, folder = sys.argv[1], sys.argv[2]
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    # Zip times are local calendar times from 1980 on; the UTC reading of the epoch is the fixed one.
    when = max(time.gmtime(epoch)[:6], (1980, 1, 1, 0, 0, 0))

    entries = []
    for here, dirs, files in os.walk(folder):
        dirs.sort()
        for name in dirs + files:
            path = os.path.join(here, name)
            entries.append((os.path.relpath(path, folder).replace(os.sep, "/"), path))
    entries.sort()

    with zipfile.ZipFile(out, "w") as archive:
        for name, path in entries:
            directory = os.path.isdir(path)
            info = zipfile.ZipInfo(name + "/" if directory else name, date_time=when)
            info.create_system = 3
            if directory:
                info.external_attr = (0o40755 << 16) | 0x10
                archive.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    archive.writestr(info, f.read(), compresslevel=9)


if __name__ == "__main__":
    main()
