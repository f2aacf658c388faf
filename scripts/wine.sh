#!/usr/bin/env bash
# Runs the shipped 32-bit Windows programs under Wine: the platform smoke test, korva.asi loaded the
# way an ASI loader loads it (outside the game it stays inert), the server's end-to-end tests
# against KRVServer.exe, a room where a Linux krvbot and krvbot.exe exchange their skins,
# KRVRelay.exe relaying for the Linux server, and the plug-in's desktop seams on a virtual display.
# ../shared/wine32/setup makes 32-bit Wine run on this machine, also where the processor runs no
# 32-bit code (there Wine runs on an emulator); without that folder, Debian's Wine runs as it is.
# Usage: scripts/wine.sh LINUX_BUILD   (after the Linux build; the Windows build is made here)
# KORVA_WINE32_SETUP=--force tries the emulated way on a machine whose processor runs 32-bit code.
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$(realpath "$1")
jobs=${JOBS:-$(nproc)}
started=$(date +%s)
stage() { echo "wine: $1 ($(( $(date +%s) - started )) s)"; }

win=$PWD/build/mingw
stage "building the 32-bit programs"
cmake --preset mingw >/dev/null
cmake --build "$win" -j "$jobs" --target KRVServer KRVRelay krvbot korva.asi win32_smoke desktop_seams

wine32=../shared/wine32
if [ -f "$wine32/setup" ]; then
  stage "setting up 32-bit Wine"
  # shellcheck source=/dev/null
  . "$(bash "$wine32/setup" ${KORVA_WINE32_SETUP:-})"
else
  export WINEARCH=win32 WINEPREFIX=$PWD/build/wine32 WINEDEBUG=-all
  # No browser or .NET runtime in the prefix: the programs are console programs.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    stage "creating the prefix $WINEPREFIX"
    wine wineboot -i >/dev/null 2>&1
  fi
fi
# One Wine server for the whole run, so that each program starts in a fraction of a second; its
# services started once before any test waits for a program's first line.
# Wine 8's server can die of an assertion in its socket code when a program ends during the relay
# tests; each stage makes sure that one runs again. A server this run started is ended with it (one
# that was already running serves others too).
started_server=0
server() { if wineserver -p 2>/dev/null; then started_server=1; fi; }
server
trap '[ $started_server = 0 ] || wineserver -k 2>/dev/null || true' EXIT
stage "warming Wine up"
wine cmd /c exit

stage "win32_smoke.exe"
wine "$win/win32_smoke.exe"

if [ -f "$wine32/asi-load.c" ]; then
  stage "korva.asi loaded by an ASI loader outside the game"
  i686-w64-mingw32-gcc -O2 -o "$win/asi-load.exe" "$wine32/asi-load.c"
  (cd "$win" && wine asi-load.exe korva.asi)
fi

export KORVA_LAUNCHER=wine KORVA_WINDOWS_DIR=$win KORVA_BUILD_DIR=$linux
run() {  # run NAME TEST_BINARY [gtest arguments...]
  local name=$1 binary=$2
  shift 2
  server
  stage "$name"
  "$linux/$binary" --gtest_brief=1 "$@"
}

# A room's owner is a Windows process id: no Linux process can stand in for it, so the --owner runs
# (the server ending with its owner, the tunnel room's key published by its owner) stay Linux-only.
KORVA_WINDOWS_PROGRAMS=KRVServer run "KRVServer.exe end-to-end" e2e_tests \
  --gtest_filter='-*ServerEndsWithItsOwner:*TunnelRoom*'
# Signals and a Linux pipe's file under /proc are Linux matters; the rest of the fleet runs as is.
KORVA_WINDOWS_PROGRAMS=KRVServer run "KRVServer.exe keeps a stand-in Agones sidecar informed" fleet_tests \
  --gtest_filter='FleetProcessTest.Sidecar*:FleetProcessTest.Refused*:FleetProcessTest.BadSidecars*'
KORVA_WINDOWS_PROGRAMS="" run "krvbot and krvbot.exe share their skins" e2e_skins_tests \
  --gtest_filter='BotAvatarProcessTest.TwoBotsPublishTheirSkinsAndFetchEachOthers'
KORVA_WINDOWS_PROGRAMS=KRVRelay run "KRVRelay.exe relays for KRVServer" relay_tests \
  --gtest_filter='RelayEndToEnd.*'

# The room the seams host from the menu takes UDP 27920, which other runs on this machine may hold.
server
stage "waiting for UDP 27920"
(
  flock 9
  stage "desktop seams on a virtual display"
  tests/win32/desktop_seams.sh "$win" "$linux/demo/chat-panel.png"
) 9> /tmp/korva-udp27920.lock

if [ -f scripts/wine-native.sh ]; then
  server
  stage "the native test host"
  scripts/wine-native.sh "$win" "$linux"
fi
stage "done"
