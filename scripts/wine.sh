#!/usr/bin/env bash
# Runs the Windows programs under Wine: the platform smoke test, the server's end-to-end tests
# against KRVServer.exe, a room where a Linux krvbot and krvbot.exe exchange their skins, and
# KRVRelay.exe relaying for the Linux server.
# The shipped programs are 32-bit. A machine whose processor mode cannot run 32-bit programs (some
# hypervisors leave that mode out) runs the 64-bit cross-build of the same sources instead.
# Usage: scripts/wine.sh LINUX_BUILD   (after the Linux build; the Windows build is made here)
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$(realpath "$1")
jobs=${JOBS:-$(nproc)}
started=$(date +%s)
stage() { echo "wine: $1 ($(( $(date +%s) - started )) s)"; }

if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  bits=32 launcher=wine preset=mingw
else
  bits=64 launcher=/usr/lib/wine/wine64 preset=mingw64
  echo "wine: this machine cannot run 32-bit programs; running the 64-bit build"
fi
win=$PWD/build/$preset
stage "building the $bits-bit programs"
cmake --preset $preset >/dev/null
cmake --build "$win" -j "$jobs" --target KRVServer KRVRelay krvbot win32_smoke

export WINEDEBUG=-all WINEPREFIX=$PWD/build/wine$bits
# No browser or .NET runtime in the prefix: the programs are console programs.
export WINEDLLOVERRIDES="mscoree,mshtml="
[ $bits = 32 ] && export WINEARCH=win32
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  stage "creating the prefix $WINEPREFIX"
  $launcher wineboot -i >/dev/null 2>&1
fi
# One Wine server for the whole run, so that each program starts in a fraction of a second.
wineserver -w
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT

stage "win32_smoke.exe"
$launcher "$win/win32_smoke.exe"

export KORVA_LAUNCHER=$launcher KORVA_WINDOWS_DIR=$win KORVA_BUILD_DIR=$linux
run() {  # run NAME TEST_BINARY [gtest arguments...]
  local name=$1 binary=$2
  shift 2
  stage "$name"
  "$linux/$binary" --gtest_brief=1 "$@"
}

# A room's owner is a Windows process id: no Linux process can stand in for it, so the --owner runs
# (the server ending with its owner, the tunnel room's key published by its owner) stay Linux-only.
KORVA_WINDOWS_PROGRAMS=KRVServer run "KRVServer.exe end-to-end" e2e_tests \
  --gtest_filter='-*ServerEndsWithItsOwner:*TunnelRoom*'
KORVA_WINDOWS_PROGRAMS="" run "krvbot and krvbot.exe share their skins" e2e_skins_tests \
  --gtest_filter='BotAvatarProcessTest.TwoBotsPublishTheirSkinsAndFetchEachOthers'
KORVA_WINDOWS_PROGRAMS=KRVRelay run "KRVRelay.exe relays for KRVServer" relay_tests \
  --gtest_filter='RelayEndToEnd.*'
stage "done"
