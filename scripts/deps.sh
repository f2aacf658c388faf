#!/usr/bin/env bash
# Installs what building and testing needs, only when something is missing.
# Usage: scripts/deps.sh [base|ci]   (ci adds clang's fuzzer runtime and the mingw-w64 cross-compiler)
set -euo pipefail
want=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libssl-dev zlib1g-dev python3)
if [ "${1:-base}" = ci ]; then
  want+=(clang libclang-rt-dev g++-mingw-w64-i686 libz-mingw-w64-dev binutils-mingw-w64-i686)
fi
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
