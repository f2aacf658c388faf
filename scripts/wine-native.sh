#!/usr/bin/env bash
# korva-native.exe under 32-bit Wine: the real korva.asi in the simulated game on its native engine,
# checked against the emulated game of the Linux build, and the co-op demo with Ann's game native.
# Called by the Wine stage with the Wine environment set up and a Wine server running. The native
# game's window (which has the keyboard, as the game's has) needs a display: a virtual one is started
# here when none is set.
# Usage: scripts/wine-native.sh MINGW_BUILD_DIR LINUX_BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
win=$(realpath "$1")
linux=$(realpath "$2")
jobs=${JOBS:-$(nproc)}

cmake --build "$win" -j "$jobs" --target korva-native korva.asi KRVServer
cmake --build "$linux" -j "$jobs" --target korva-sim KRVServer native_tests korva-demo

work=$(mktemp -d)
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "wine-native: Xvfb did not start"; exit 1; }
  export DISPLAY=:$(tr -d '[:space:]' < "$work/display")
fi

KORVA_WINDOWS_DIR=$win KORVA_BUILD_DIR=$linux KORVA_LAUNCHER=${KORVA_LAUNCHER:-wine} \
  "$linux/native_tests" --gtest_brief=1

# The demo's session with Ann's game native; the room's UDP 27920 is held for it.
(
  flock 9
  cd "$linux" && KORVA_WINDOWS_DIR=$win ctest --output-on-failure -R '^demo_native$'
) 9> /tmp/korva-udp27920.lock
