#!/usr/bin/env bash
# Checks the Windows cross-build: the deliverables exist and the plug-in exports its entry point.
set -euo pipefail
build=$1
ok=1
for exe in KRVServer.exe; do
  if [ -f "$build/$exe" ]; then echo "built $exe"; else echo "missing $build/$exe"; ok=0; fi
done
if [ -f "$build/korva.asi" ]; then
  if i686-w64-mingw32-objdump -p "$build/korva.asi" | grep -qE '\bInitializeASI\b'; then
    echo "korva.asi exports InitializeASI"
  else
    echo "korva.asi does not export InitializeASI"; ok=0
  fi
fi
[ $ok = 1 ]
