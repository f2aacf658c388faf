#!/usr/bin/env bash
# Checks the Windows cross-build: the deliverables exist and the plug-in exports its entry point.
set -euo pipefail
build=$1
ok=1
for exe in KRVServer.exe KRVRelay.exe krvbot.exe korva.asi; do
  if [ -f "$build/$exe" ]; then echo "built $exe"; else echo "missing $build/$exe"; ok=0; fi
done
if [ -f "$build/korva.asi" ]; then
  exports=$(i686-w64-mingw32-objdump -p "$build/korva.asi")
  if grep -qE '^\s*\[ *[0-9]+\] InitializeASI$' <<<"$exports"; then
    echo "korva.asi exports InitializeASI"
    names=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$exports" | grep -cE '^\s*\[ *[0-9]+\]' || true)
    if [ "$names" != 1 ]; then echo "korva.asi exports $names names; InitializeASI must be the only one"; ok=0; fi
  else
    echo "korva.asi does not export InitializeASI"; ok=0
  fi
fi
[ $ok = 1 ]
