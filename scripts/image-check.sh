#!/usr/bin/env bash
# Checks the image of `make image` without a container runtime (these machines cannot start
# containers): its checksum and configuration (a non-root user, UDP 27920 exposed, KRVServer as
# entrypoint, the health check when the room has a web side), its file system (no shell, no
# set-user-id file), and the room itself: the image's file system unpacked, its entrypoint and
# command run in a chroot as the image's user, in a fresh network namespace, a krvbot from the
# build joining it, and the health check run from inside the image.
#
# Usage: scripts/image-check.sh BUILD_DIR     (BUILD_DIR holds krvbot; run as root)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: image-check.sh BUILD_DIR}" && pwd)
dist=${KORVA_DIST:-$src/dist}
cd "$src"
name=$(scripts/image.sh --print-name)
image=$dist/$name
failures=0
pass() { echo "ok: $*"; }
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
[ -f "$image" ] || { fail "$image is missing (run make image)"; exit 1; }
if (cd "$dist" && sha256sum --quiet -c "$name.sha256"); then pass "$name.sha256 matches"; else fail "$name.sha256 does not match"; fi

work=$(mktemp -d)
trap 'umount "$work/root/proc" 2>/dev/null || true; rm -rf "$work"' EXIT
root=$work/root
# The layers in order into one folder, and the image's configuration as shell variables.
python3 - "$image" "$root" > "$work/config.sh" <<'PY'
import json, shlex, sys, tarfile
archive, root = sys.argv[1], sys.argv[2]
with tarfile.open(archive) as outer:
    manifest = json.load(outer.extractfile("manifest.json"))[0]
    config = json.load(outer.extractfile(manifest["Config"]))["config"]
    for layer in manifest["Layers"]:
        with tarfile.open(fileobj=outer.extractfile(layer)) as inner:
            inner.extractall(root, numeric_owner=True)
health = config.get("Healthcheck") or {}
values = {
    "entrypoint": " ".join(map(shlex.quote, config.get("Entrypoint") or [])),
    "command": " ".join(map(shlex.quote, config.get("Cmd") or [])),
    "user": config.get("User", ""),
    "ports": " ".join(sorted(config.get("ExposedPorts") or {})),
    "health": " ".join(map(shlex.quote, (health.get("Test") or [])[1:])) if (health.get("Test") or [""])[0] == "CMD" else "",
}
for key, value in values.items():
    print(f"image_{key}={shlex.quote(value)}")
PY
# shellcheck source=/dev/null
. "$work/config.sh"

case $image_user in
  0|0:*|root|root:*|"") fail "the image runs as root (User=$image_user)" ;;
  *) pass "the image runs as user $image_user" ;;
esac
if [[ " $image_ports " == *" 27920/udp "* ]]; then pass "the image exposes 27920/udp ($image_ports)"; else fail "exposed: $image_ports"; fi
if [ "$image_entrypoint" = /opt/korva/KRVServer ]; then pass "the entrypoint is KRVServer"; else fail "entrypoint: $image_entrypoint"; fi
web=0
[[ " $image_command " == *" --web "* ]] && web=1
if [ $web = 1 ]; then
  if [[ " $image_ports " == *" 8080/tcp "* && -n $image_health ]]; then pass "the web port is exposed and checked: $image_health"
  else fail "a room with --web needs 8080/tcp exposed and a health check (ports $image_ports, check '$image_health')"; fi
fi
if [ -e "$root/bin/sh" ] || [ -e "$root/usr/bin/sh" ]; then fail "the image holds a shell"; else pass "the image holds no shell"; fi
if [ -n "$(find "$root" -perm /6000 -type f)" ]; then fail "set-user-id files: $(find "$root" -perm /6000 -type f)"; else pass "no set-user-id or set-group-id file"; fi

# The room from the image's own file system, as its user, with nothing else of this machine.
uid=${image_user%%:*}
gid=${image_user#*:}
[ "$gid" = "$image_user" ] && gid=$uid
cat > "$work/inside.sh" <<EOF
set -u
ip link set lo up
mount -t proc proc "$root/proc"
chroot --userspec=$uid:$gid "$root" $image_entrypoint $image_command > "$work/room.log" 2>&1 < /dev/null &
room=\$!
for _ in \$(seq 50); do grep -qF '| UDP 27920 |' "$work/room.log" && break; sleep 0.2; done
"$build/krvbot" --name Image --seconds 3 127.0.0.1:27920 > "$work/bot.log" 2>&1
echo "bot=\$?"
for _ in \$(seq 25); do grep -qF 'Joined: Image' "$work/room.log" && break; sleep 0.2; done
if [ $web = 1 ]; then
  chroot --userspec=$uid:$gid "$root" $image_health
  echo "health=\$?"
fi
echo "owner=\$(stat -c %u "$root/proc/\$room/status" 2>/dev/null)"
kill \$room
wait \$room
echo "room=\$?"
umount "$root/proc"
EOF
unshare --net --mount --pid --fork bash "$work/inside.sh" > "$work/inside.log" 2>&1 || true
if grep -qF '| UDP 27920 |' "$work/room.log" && grep -qx 'bot=0' "$work/inside.log" &&
   grep -qF '[Image] Connected' "$work/bot.log" && grep -qF 'Joined: Image' "$work/room.log"; then
  pass "the image's KRVServer, run from its own file system in a chroot, takes a krvbot into its room"
else
  cat "$work/inside.log" "$work/room.log" "$work/bot.log"; fail "the room from the image did not take a krvbot"
fi
if grep -qx "owner=$uid" "$work/inside.log"; then pass "the room ran as the image's user ($uid)"; else fail "the room did not run as $uid"; fi
if grep -qx "room=0" "$work/inside.log" && grep -qF "Asked to stop: closing the room." "$work/room.log"; then
  pass "SIGTERM, as a container runtime stops it, ends the room with exit code 0"
else
  cat "$work/inside.log" "$work/room.log"; fail "the room did not end cleanly on SIGTERM"
fi
if [ $web = 1 ]; then
  if grep -qx 'health=0' "$work/inside.log"; then pass "the image's health check passes on a running room"
  else cat "$work/inside.log"; fail "the image's health check failed on a running room"; fi
fi
echo "image-check: $failures failed"
[ $failures -eq 0 ]
