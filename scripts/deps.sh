#!/usr/bin/env bash
# Installs what building and testing needs, only when something is missing.
# Usage: scripts/deps.sh [base|ci]   (ci adds clang's fuzzer runtime, the 32-bit mingw-w64 cross-compiler,
# 32-bit Wine, a virtual display for the Windows programs' windows, Chromium for the web page's test,
# buildah for the room's image and the HTTP library's source for the Windows build)
set -euo pipefail
want=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libssl-dev zlib1g-dev python3 ccache
      libcpp-httplib-dev python3-prometheus-client python3-yaml)
# korva-demo reads the games' JSON traces.
want+=(nlohmann-json3-dev)
# The frame budget (build/default/frame_budget) counts instructions under callgrind.
want+=(valgrind)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
refreshed=0
if [ "${1:-base}" = ci ]; then
  want+=(clang libclang-rt-dev g++-mingw-w64-i686 libz-mingw-w64-dev binutils-mingw-w64-i686 wine wine32:i386 xvfb
         dpkg-dev chromium buildah)
  # buildah builds the room's container image (make image) without a registry or a running daemon.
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
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  [ $refreshed = 1 ] || $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian builds the HTTP library as a shared object for Linux; the Windows build compiles it from the
# one header of the same Debian source version (its patches applied), kept where cmake/targets/12-http.cmake
# looks. Fetched through apt from the machine's own package sources, with lists of its own, so the
# machine's apt setup stays as it was.
httplib_home=/usr/local/share/korva/httplib
if [ "${1:-base}" = ci ]; then
  version=$(dpkg-query -W -f='${Version}' libcpp-httplib-dev)
  if [ "$(cat "$httplib_home/VERSION" 2>/dev/null)" != "$version" ]; then
    echo "Fetching the HTTP library's source $version"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/lists/partial" "$work/parts" "$work/cache"
    # The source entries are the machine's own package sources, read as source archives.
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$work/parts/$(basename "$f")"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -e "$f" ] && sed -n 's/^deb[[:space:]]/deb-src /p' "$f" >>"$work/parts/machine.list"
    done
    apt_src=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts"
             -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache" -o APT::Sandbox::User=root)
    $sudo apt-get "${apt_src[@]}" update -qq
    (cd "$work" && apt-get "${apt_src[@]}" source -qq --download-only "cpp-httplib=$version" &&
       dpkg-source -x cpp-httplib_*.dsc src >/dev/null)
    $sudo install -D -m 0644 "$work/src/httplib.h" "$httplib_home/httplib.h"
    echo "$version" | $sudo tee "$httplib_home/VERSION" >/dev/null
  fi
fi
