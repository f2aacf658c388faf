#!/usr/bin/env bash
# Builds the release programs and writes the player zip, the operator tarball, the operator zip for
# Windows and one SHA-256 file per archive. Two runs on the same commit give identical bytes: every time stamp is the commit's
# (SOURCE_DATE_EPOCH), files go in by sorted name with fixed owners and modes, and gzip stores no
# name or time. A tree with local changes (or files git does not know) gets "-dirty" in the names.
#
# Usage: scripts/package.sh [--out DIR] [--no-build] [--print-names]
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
out=dist
build=1
print_names=0
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    --print-names) print_names=1; shift ;;
    -h|--help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "package.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

# The archives are named after the commit; a tree that differs from it says so.
if ! commit=$(git rev-parse --short=12 HEAD 2>/dev/null); then
  echo "package.sh: not a git checkout; the archives need a commit to be named after" >&2
  exit 1
fi
stamp=$commit
[ -n "$(git status --porcelain --untracked-files=normal)" ] && stamp="$commit-dirty"
version=$(sed -nE '/"KORVA v[0-9]/{s/.*"KORVA v([0-9][0-9.]*)[^"]*".*/\1/p;q}' server/ConsoleText.h)
version=${version:-0}
arch=$(uname -m)
zip_name="korva-$version-$stamp-win32.zip"
tar_top="korva-server-$version-$stamp"
tar_name="$tar_top-linux-$arch.tar.gz"
ops_zip_name="$tar_top-win32.zip"
if [ $print_names = 1 ]; then
  printf '%s\n%s\n%s\n' "$zip_name" "$tar_name" "$ops_zip_name"
  exit 0
fi
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct HEAD)}

if [ $build = 1 ]; then
  scripts/deps.sh ci
  cmake --preset release >/dev/null
  cmake --build build/release -j "${JOBS:-$(nproc)}" --target KRVServer KRVRelay krvbot
  cmake --preset mingw >/dev/null
  # Windows programs carry a link time: link them again so that it is the commit's.
  rm -f build/mingw/korva.asi build/mingw/KRVServer.exe build/mingw/KRVRelay.exe build/mingw/krvbot.exe
  cmake --build build/mingw -j "${JOBS:-$(nproc)}" --target korva.asi KRVServer KRVRelay krvbot
fi
for f in build/release/KRVServer build/release/KRVRelay build/release/krvbot build/mingw/korva.asi \
         build/mingw/KRVServer.exe build/mingw/KRVRelay.exe build/mingw/krvbot.exe; do
  [ -f "$f" ] || { echo "package.sh: $f is missing (run without --no-build)" >&2; exit 1; }
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
umask 022

# Windows text files get Windows line ends.
crlf() { sed 's/\r*$/\r/' "$1" > "$2"; }

win=$stage/win32
mkdir -p "$win/ModModels"
install -m 0644 build/mingw/korva.asi build/mingw/KRVServer.exe "$win/"
crlf packaging/KORVA.ini "$win/KORVA.ini"
crlf packaging/ModModels.txt "$win/ModModels/README.txt"
install -m 0644 PLAYERS.md "$win/PLAYERS.md"

lin=$stage/$tar_top
mkdir -p "$lin/systemd"
install -m 0755 build/release/KRVServer build/release/KRVRelay build/release/krvbot "$lin/"
install -m 0644 OPERATORS.md "$lin/OPERATORS.md"
install -m 0644 packaging/systemd/korva-room.service packaging/systemd/korva-relay.service \
  packaging/systemd/krvserver@.service packaging/systemd/krvserver@.socket "$lin/systemd/"
mkdir -p "$lin/agones"
install -m 0644 packaging/agones/fleet.yaml packaging/agones/fleetautoscaler.yaml \
  packaging/agones/gameserverallocation.yaml "$lin/agones/"
# An example, not KORVA.ini itself, so that unpacking a new version keeps a configured relay key.
sed -n '/^\[OnlineRelay\]/,$p' packaging/KORVA.ini > "$lin/KORVA.ini.example"
chmod 0644 "$lin/KORVA.ini.example"

ops=$stage/ops-win32
mkdir -p "$ops"
install -m 0644 build/mingw/KRVServer.exe build/mingw/KRVRelay.exe build/mingw/krvbot.exe "$ops/"
crlf OPERATORS.md "$ops/OPERATORS.md"
crlf "$lin/KORVA.ini.example" "$ops/KORVA.ini.example"

mkdir -p "$out"
for name in "$zip_name" "$tar_name" "$ops_zip_name"; do rm -f "$out/$name" "$out/$name.sha256"; done
python3 scripts/reproducible-zip.py "$out/$zip_name" "$win"
python3 scripts/reproducible-zip.py "$out/$ops_zip_name" "$ops"
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --mode='u=rwX,go=rX' --format=gnu -C "$stage" -cf - "$tar_top" | gzip -n -9 > "$out/$tar_name"
for name in "$zip_name" "$tar_name" "$ops_zip_name"; do
  (cd "$out" && sha256sum "$name" > "$name.sha256")
  echo "wrote $out/$name"
done
[[ $stamp == *-dirty ]] && echo "package.sh: the tree has local changes; the archives are marked dirty" >&2
exit 0
