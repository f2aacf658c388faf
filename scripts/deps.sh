#!/usr/bin/env bash
# Installs what building and testing needs, only when something is missing.
# Usage: scripts/deps.sh [base|ci]   (ci adds clang's fuzzer runtime, the 32-bit mingw-w64 cross-compiler,
# 32-bit Wine and a virtual display for the Windows programs' windows)
set -euo pipefail
want=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libssl-dev zlib1g-dev python3 ccache)
# korva-demo reads the games' JSON traces.
want+=(nlohmann-json3-dev)
# The frame budget (build/default/frame_budget) counts instructions under callgrind.
want+=(valgrind)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
refreshed=0
if [ "${1:-base}" = ci ]; then
  want+=(clang libclang-rt-dev g++-mingw-w64-i686 libz-mingw-w64-dev binutils-mingw-w64-i686 wine wine32:i386 xvfb)
  # Wine runs the 32-bit Windows programs; its 32-bit half comes from the i386 architecture.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "Adding the i386 architecture"
    $sudo dpkg --add-architecture i386
    $sudo apt-get update -qq
    refreshed=1
  fi
fi
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
[ $refreshed = 1 ] || $sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
