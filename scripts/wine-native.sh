#!/usr/bin/env bash
# korva-native.exe under 32-bit Wine: the real korva.asi in the simulated game on its native engine,
# checked against the emulated game of the Linux build. Called by the Wine stage with the Wine
# environment set up and a Wine server running.
# Usage: scripts/wine-native.sh MINGW_BUILD_DIR LINUX_BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
win=$(realpath "$1")
linux=$(realpath "$2")
jobs=${JOBS:-$(nproc)}

cmake --build "$win" -j "$jobs" --target korva-native korva.asi
cmake --build "$linux" -j "$jobs" --target korva-sim native_tests
KORVA_WINDOWS_DIR=$win KORVA_BUILD_DIR=$linux KORVA_LAUNCHER=${KORVA_LAUNCHER:-wine} \
  "$linux/native_tests" --gtest_brief=1
