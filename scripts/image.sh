#!/usr/bin/env bash
# Builds the room's container image with buildah, pulling nothing: the root file system is made
# here from the release KRVServer, the health check program, the shared libraries ldd finds for
# them (with the dynamic loader) and a passwd and group file with the unprivileged user korva
# (10001). Writes dist/korva-room-VERSION-COMMIT-image.tar (docker-archive format, which keeps the
# health check; `podman load -i FILE` or `skopeo copy docker-archive:FILE docker://REGISTRY/...`).
# Time stamps are the commit's, so the same commit gives the same file system layer (byte for byte);
# the image's configuration also names buildah's working container, which differs from run to run.
#
# Usage: scripts/image.sh [--out DIR] [--no-build] [--print-name]
set -euo pipefail
cd "$(dirname "$0")/.."
out=dist
build=1
print_name=0
while [ $# -gt 0 ]; do
  case $1 in
    --out) out=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    --print-name) print_name=1; shift ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "image.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

commit=$(git rev-parse --short=12 HEAD)
stamp=$commit
[ -n "$(git status --porcelain --untracked-files=normal)" ] && stamp="$commit-dirty"
version=$(sed -nE '/"KORVA v[0-9]/{s/.*"KORVA v([0-9][0-9.]*)[^"]*".*/\1/p;q}' server/ConsoleText.h)
version=${version:-0}
name="korva-room-$version-$stamp-image.tar"
tag="korva-room:$version-$stamp"
if [ $print_name = 1 ]; then
  echo "$name"
  exit 0
fi
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct HEAD)}

if [ $build = 1 ]; then
  scripts/deps.sh ci
  cmake --preset release >/dev/null
  cmake --build build/release -j "${JOBS:-$(nproc)}" --target KRVServer korva-health
fi
for f in build/release/KRVServer build/release/korva-health; do
  [ -x "$f" ] || { echo "image.sh: $f is missing (run without --no-build)" >&2; exit 1; }
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
umask 022
root=$stage/root
mkdir -p "$root/opt/korva" "$root/etc" "$root/tmp" "$root/proc" "$root/dev" "$root/sys"
chmod 1777 "$root/tmp"
install -m 0755 build/release/KRVServer build/release/korva-health "$root/opt/korva/"
# Every library the programs load, at the path the loader looks for it, and the loader itself.
for lib in $(ldd build/release/KRVServer build/release/korva-health | grep -oE '/[^ ]+' | sort -u); do
  [ -f "$lib" ] || continue
  install -D -m 0755 "$(readlink -f "$lib")" "$root$lib"
done
printf 'root:x:0:0:root:/nonexistent:/usr/sbin/nologin\nkorva:x:10001:10001:KORVA room:/nonexistent:/usr/sbin/nologin\n' > "$root/etc/passwd"
printf 'root:x:0:\nkorva:x:10001:\n' > "$root/etc/group"
find "$root" -exec touch -h -d "@$epoch" {} +

# The web side listens on every address of the container, and the image checks its health through
# its /healthz.
cmd='"--online", "--dedicated", "--port", "27920", "--web", "0.0.0.0:8080"'

storage=(--root "$PWD/build/image/storage" --runroot "$PWD/build/image/run" --storage-driver vfs)
b() { buildah "${storage[@]}" "$@"; }
ctr=$(b from --quiet scratch)
trap 'b rm "$ctr" >/dev/null 2>&1 || true; rm -rf "$stage"' EXIT
b copy --quiet "$ctr" "$root/" / >/dev/null
config=(--entrypoint '["/opt/korva/KRVServer"]' --cmd "[$cmd]" --user 10001:10001 --workingdir /opt/korva
        --port 27920/udp --label org.opencontainers.image.title="KORVA room"
        --label org.opencontainers.image.version="$version-$stamp" --label org.opencontainers.image.revision="$commit"
        --created-by "scripts/image.sh"
        --port 8080/tcp --healthcheck 'CMD /opt/korva/korva-health 8080' --healthcheck-interval 10s
        --healthcheck-timeout 3s --healthcheck-retries 3 --healthcheck-start-period 5s)
b config "${config[@]}" "$ctr"
b commit --quiet --format docker --timestamp "$epoch" --rm "$ctr" "$tag" >/dev/null
mkdir -p "$out"
rm -f "$out/$name" "$out/$name.sha256"
b push --quiet "$tag" "docker-archive:$out/$name:$tag"
(cd "$out" && sha256sum "$name" > "$name.sha256")
echo "wrote $out/$name ($tag)"
exit 0
