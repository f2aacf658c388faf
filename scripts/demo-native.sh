#!/usr/bin/env bash
# The co-op demo with Ann's game in korva-native.exe under 32-bit Wine: the real korva.asi hosts from
# her menu, so her game starts KRVServer.exe beside it; Bob and Cid play in korva-sim. The native
# game's window (which has the keyboard, as the game's has) needs a display: a virtual one is
# started here when none is set. The room's UDP 27920 is held for the session.
# Usage: scripts/demo-native.sh LINUX_BUILD WINDOWS_BUILD [korva-demo options...]
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$(realpath "$1")
win=$(realpath -m "$2")
shift 2
jobs=${JOBS:-$(nproc)}

cmake --build "$win" -j "$jobs" --target korva-native korva.asi KRVServer
cmake --build "$linux" -j "$jobs" --target korva-demo

wine32=../shared/wine32
if [ -f "$wine32/setup" ]; then
  # shellcheck source=/dev/null
  . "$(bash "$wine32/setup" ${KORVA_WINE32_SETUP:-})"
else
  export WINEARCH=win32 WINEPREFIX=$PWD/build/wine32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  [ -f "$WINEPREFIX/system.reg" ] || wine wineboot -i >/dev/null 2>&1
fi
started_server=0
if wineserver -p 2>/dev/null; then started_server=1; fi

work=$(mktemp -d)
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  [ $started_server = 0 ] || wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "demo-native: Xvfb did not start"; exit 1; }
  export DISPLAY=:$(tr -d '[:space:]' < "$work/display")
fi
# Wine's services start once, before the session waits for Ann's first line, and on the display: the
# desktop they open stays for the programs that follow, and one opened without a display gives the
# game no window, so nothing of hers has the keyboard and her menu never starts the level.
wine cmd /c exit

(
  flock 9
  "$linux/korva-demo" --native "$win" "$@"
) 9> /tmp/korva-udp27920.lock
