#!/usr/bin/env bash
# Runs desktop_seams.exe under Wine on a display of its own (Xvfb, started and stopped here) and
# keeps its picture of the open chat panel over the game window.
# Usage: tests/win32/desktop_seams.sh WINDOWS_BUILD PICTURE.png
# Expects the Wine environment of scripts/wine.sh (its server running). The program hosts a room on
# UDP 27920, so run it under flock /tmp/korva-udp27920.lock.
set -euo pipefail
win=$(cd "$1" && pwd)
picture=$(realpath -m "$2")
work=$(mktemp -d)
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
windows() { printf 'Z:%s' "${1//\//\\}"; }

# Without a window manager nobody would draw the windows' captions: the program gets a virtual
# desktop of its own, where Wine draws frames and captions itself.
cat > "$work/desktop.reg" <<'EOF'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\AppDefaults\desktop_seams.exe\Explorer]
"Desktop"="korva-seams"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"korva-seams"="1024x768"
EOF
wine reg import "$(windows "$work/desktop.reg")" >/dev/null 2>&1 ||
  { echo "desktop seams: the virtual desktop could not be configured"; exit 1; }

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "desktop seams: Xvfb did not start"; exit 1; }
mkdir -p "$(dirname "$picture")"
# Wine's own complaints (the virtual desktop outlives the display by a moment) only when it fails.
status=0
DISPLAY=:$(tr -d '[:space:]' < "$work/display") wine "$win/desktop_seams.exe" --picture "$(windows "$picture")" \
  2> "$work/wine.log" || status=$?
[ $status = 0 ] || cat "$work/wine.log"
exit $status
