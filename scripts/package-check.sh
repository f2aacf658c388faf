#!/usr/bin/env bash
# Checks the archives of `make package` the way a player and an operator meet them: checksums,
# byte-identical archives from a second run, each archive unpacked into a fresh folder and its
# programs run there, the zip's KORVA.ini read by the plug-in in a simulated game, and the dirty
# marker. KRVServer.exe runs under 32-bit Wine (reported skipped where there is none).
#
# Usage: scripts/package-check.sh BUILD_DIR      (BUILD_DIR holds package_tests)
# Runs only when KORVA_DIST names the folder of the archives (make package-check sets it);
# otherwise it exits 77, which CTest reports as skipped.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: package-check.sh BUILD_DIR}" && pwd)
if [ -z "${KORVA_DIST:-}" ]; then
  echo "package-check: the archives are checked by 'make package-check'; skipped"
  exit 77
fi
dist=$(cd "$KORVA_DIST" && pwd)
cd "$src"

failures=0
pass() { echo "ok: $*"; }
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
skip() { echo "skipped: $*"; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mapfile -t names < <(scripts/package.sh --print-names)
zip_name=${names[0]}
tar_name=${names[1]}
ops_zip_name=${names[2]}
for name in "$zip_name" "$tar_name" "$ops_zip_name"; do
  [ -f "$dist/$name" ] || { fail "$dist/$name is missing (run make package)"; exit 1; }
done

# A free UDP and TCP port on loopback (rooms with --share also take TCP on the same number).
free_port() {
  python3 - <<'EOF'
import socket
for _ in range(50):
    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); u.bind(("127.0.0.1", 0))
    port = u.getsockname()[1]
    t = socket.socket()
    try:
        t.bind(("127.0.0.1", port)); print(port); break
    except OSError:
        pass
    finally:
        t.close(); u.close()
EOF
}

# wait_for FILE TEXT SECONDS [PID]: until FILE holds TEXT; gives up early when PID has ended.
wait_for() {
  local deadline=$((SECONDS + $3))
  while [ $SECONDS -lt $deadline ]; do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    if [ -n "${4:-}" ] && ! kill -0 "$4" 2>/dev/null; then
      grep -qF -- "$2" "$1" 2>/dev/null
      return
    fi
    sleep 0.2
  done
  return 1
}

# start_room LOG COMMAND...: starts a room in the background; its pid goes into room_pid.
start_room() {
  local log=$1; shift
  "$@" > "$log" 2>&1 < /dev/null &
  room_pid=$!
  pids+=("$room_pid")
}
stop_room() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

# --- Checksums ---------------------------------------------------------------------------------
for name in "$zip_name" "$tar_name" "$ops_zip_name"; do
  if (cd "$dist" && sha256sum --quiet -c "$name.sha256"); then pass "$name.sha256 matches"
  else fail "$name.sha256 does not match"; fi
done

# --- Reproducible: a second run, at another time of day, in another time zone and umask --------
mkdir -p "$work/again"
if (umask 077 && TZ=Pacific/Kiritimati scripts/package.sh --no-build --out "$work/again" > "$work/again.log" 2>&1); then
  for name in "$zip_name" "$tar_name" "$ops_zip_name" "$zip_name.sha256" "$tar_name.sha256" "$ops_zip_name.sha256"; do
    if cmp -s "$dist/$name" "$work/again/$name"; then pass "a second run gives identical bytes: $name"
    else fail "a second run gives different bytes: $name"; fi
  done
else
  cat "$work/again.log"; fail "the second packaging run failed"
fi

# --- The player zip ----------------------------------------------------------------------------
zipdir=$work/zip
mkdir "$zipdir"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$dist/$zip_name" "$zipdir"
listing=$(cd "$zipdir" && find . -mindepth 1 | sort | tr '\n' ' ')
expected="./KORVA.ini ./KRVServer.exe ./ModModels ./ModModels/README.txt ./PLAYERS.md ./korva.asi "
if [ "$listing" = "$expected" ]; then pass "the zip holds $expected"; else fail "the zip holds $listing, not $expected"; fi
if cmp -s "$zipdir/PLAYERS.md" PLAYERS.md; then pass "the zip's PLAYERS.md is the guide"; else fail "PLAYERS.md differs"; fi
if command -v i686-w64-mingw32-objdump > /dev/null; then
  exports=$(i686-w64-mingw32-objdump -p "$zipdir/korva.asi")
  if grep -qE '^\s*\[ *[0-9]+\] InitializeASI$' <<<"$exports"; then
    pass "the zip's korva.asi exports InitializeASI"
  else
    fail "the zip's korva.asi does not export InitializeASI"
  fi
fi
if KORVA_PACKAGED_INI="$zipdir/KORVA.ini" "$build/package_tests" --gtest_brief=1 > "$work/ini.log" 2>&1; then
  pass "the zip's KORVA.ini, in a simulated game's folder, reads every key at its default"
else
  cat "$work/ini.log"; fail "the zip's KORVA.ini is not read at its defaults"
fi

# --- The operator zip for Windows --------------------------------------------------------------
opsdir=$work/ops
mkdir "$opsdir"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$dist/$ops_zip_name" "$opsdir"
listing=$(cd "$opsdir" && find . -mindepth 1 | sort | tr '\n' ' ')
expected="./KORVA.ini.example ./KRVRelay.exe ./KRVServer.exe ./OPERATORS.md ./krvbot.exe "
if [ "$listing" = "$expected" ]; then pass "the operator zip holds $expected"; else fail "the operator zip holds $listing"; fi
if cmp -s "$opsdir/KRVServer.exe" "$zipdir/KRVServer.exe"; then pass "both zips carry the same KRVServer.exe"
else fail "the two zips carry different KRVServer.exe"; fi

# Windows programs carry a link time; it must be the commit's, or a rebuild elsewhere differs.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct HEAD)}
for exe in "$zipdir/korva.asi" "$zipdir/KRVServer.exe" "$opsdir/KRVRelay.exe" "$opsdir/krvbot.exe"; do
  stamp=$(python3 -c 'import struct, sys
d = open(sys.argv[1], "rb").read(4096); pe = struct.unpack_from("<I", d, 0x3C)[0]
print(struct.unpack_from("<I", d, pe + 8)[0] if d[pe:pe + 4] == b"PE\0\0" else -1)' "$exe")
  exe=$(basename "$exe")
  if [ "$stamp" = "$epoch" ]; then pass "$exe carries the commit's time, not the build's"
  else fail "$exe carries the time stamp $stamp, not the commit's $epoch"; fi
done

# --- The operator tarball ----------------------------------------------------------------------
tardir=$work/tar
mkdir "$tardir"
tar -xzf "$dist/$tar_name" -C "$tardir"
top=$(basename "$tar_name" | sed -E 's/-linux-[^-]+\.tar\.gz$//')
server=$tardir/$top
owners=$(tar -tvzf "$dist/$tar_name" | awk '{print $2}' | sort -u)
if [ "$owners" = "0/0" ]; then pass "every tarball entry belongs to 0/0"; else fail "tarball owners: $owners"; fi
for f in KRVServer KRVRelay krvbot; do
  if [ -x "$server/$f" ]; then pass "$f is executable"; else fail "$f is missing or not executable"; fi
done
for f in OPERATORS.md KORVA.ini.example systemd/korva-room.service systemd/korva-relay.service \
         systemd/krvserver@.service systemd/krvserver@.socket agones/fleet.yaml agones/fleetautoscaler.yaml \
         agones/gameserverallocation.yaml; do
  [ -f "$server/$f" ] || fail "the tarball lacks $f"
done
before=$failures
for unit in "$server"/systemd/*.service; do
  for option in NoNewPrivileges=yes ProtectSystem=strict PrivateTmp=yes ProtectHome=yes CapabilityBoundingSet=; do
    grep -qx "$option" "$unit" || fail "$(basename "$unit") lacks $option"
  done
  grep -qxE 'DynamicUser=yes|User=[a-z_][a-z0-9_-]*' "$unit" || fail "$(basename "$unit") runs as root"
done
[ $failures = "$before" ] && pass "every unit runs as its own user with the hardening options"
if command -v systemd-analyze > /dev/null; then
  # The units name /opt/korva; point a copy at the unpacked programs so that verify finds them.
  mkdir -p "$work/units"
  for unit in "$server"/systemd/*.service "$server"/systemd/*.socket; do
    sed "s#/opt/korva/#$server/#g" "$unit" > "$work/units/$(basename "$unit")"
  done
  # A template is verified as one of its instances (a room on UDP 27920), which is what runs.
  if (cd "$work/units" && SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no korva-room.service \
        korva-relay.service krvserver@27920.service krvserver@27920.socket) > "$work/verify.log" 2>&1 &&
     ! grep -qiE 'unknown|invalid|failed' "$work/verify.log"; then
    pass "systemd-analyze verify accepts every unit"
  else
    cat "$work/verify.log"; fail "systemd-analyze verify refuses a unit"
  fi
else
  skip "systemd-analyze verify (systemd-analyze is not installed)"
fi

# The room and a krvbot from the tarball join each other.
port=$(free_port)
start_room "$work/room.log" "$server/KRVServer" --port "$port"
if wait_for "$work/room.log" "| UDP $port |" 10 "$room_pid"; then
  if "$server/krvbot" --name Tar --count 2 --seconds 3 "127.0.0.1:$port" > "$work/bot.log" 2>&1 &&
     grep -qF "[Tar1] Connected" "$work/bot.log" && grep -qF "[Tar1] Tar2 joined" "$work/bot.log" &&
     wait_for "$work/room.log" "name=Tar2" 5; then
    pass "KRVServer and krvbot from the tarball join each other"
  else
    cat "$work/bot.log" "$work/room.log"; fail "krvbot did not join KRVServer from the tarball"
  fi
else
  cat "$work/room.log"; fail "KRVServer from the tarball did not start"
fi
stop_room "$room_pid"

# Two rooms the way krvserver@.service runs them: the instance's ExecStart line with %i set to a
# port, its status file in the instance's folder and its console a pipe held open for reading and
# writing, as the socket unit hands it over. Commands written one writer after another must all be
# answered, and each room must keep its own status file.
instance_run() {  # instance_run PORT FOLDER: starts the room; its pid goes into room_pid
  local line
  line=$(sed -n 's/^ExecStart=//p' "$server/systemd/krvserver@.service" |
         sed -e "s#/opt/korva/#$server/#" -e "s#/run/krvserver/#$2/#" -e "s/%i/$1/g" -e 's/--online --share --dedicated //')
  mkdir -p "$2/$1"
  mkfifo "$2/$1.console"
  # shellcheck disable=SC2086
  $line > "$2/$1.log" 2>&1 <> "$2/$1.console" &
  room_pid=$!
  pids+=("$room_pid")
}
units_ok=1
instances=$work/instances
first=$(free_port)
instance_run "$first" "$instances"
first_pid=$room_pid
second=$(free_port)
instance_run "$second" "$instances"
second_pid=$room_pid
for port in "$first" "$second"; do
  wait_for "$instances/$port.log" "| UDP $port |" 10 || { units_ok=0; cat "$instances/$port.log"; }
done
"$server/krvbot" --name Unit --seconds 3 "127.0.0.1:$first" > "$work/unit-bot.log" 2>&1 || units_ok=0
echo status > "$instances/$first.console"
wait_for "$instances/$first.log" "Players: 0 of 8" 5 || units_ok=0
echo bans > "$instances/$first.console"
wait_for "$instances/$first.log" "Banned: none" 5 || units_ok=0
grep -q '"port":'"$first" "$instances/$first/status.json" 2>/dev/null || units_ok=0
grep -q '"port":'"$second" "$instances/$second/status.json" 2>/dev/null || units_ok=0
grep -qF "name=Unit" "$instances/$first.log" && ! grep -qF "Unit" "$instances/$second.log" || units_ok=0
echo quit > "$instances/$first.console"
echo quit > "$instances/$second.console"
for pid in "$first_pid" "$second_pid"; do
  code=0
  wait "$pid" || code=$?
  [ $code = 0 ] || units_ok=0
done
if [ $units_ok = 1 ]; then
  pass "two krvserver@ instances keep their own status files and answer every console command, then quit with 0"
else
  cat "$instances"/*.log "$work/unit-bot.log"; fail "krvserver@ instances did not run as the unit runs them"
fi

# The shipped relay sections, beside the server, leave a relay room unconfigured, as documented.
for ini in "$server/KORVA.ini.example" "$zipdir/KORVA.ini"; do
  cp "$ini" "$server/KORVA.ini"
  port=$(free_port)
  start_room "$work/relay-room.log" "$server/KRVServer" --relay-room --port "$port"
  if wait_for "$work/relay-room.log" "Configure the public relay in KORVA.ini" 10 "$room_pid"; then
    pass "$(basename "$ini") leaves a relay room unconfigured"
  else
    cat "$work/relay-room.log"; fail "$(basename "$ini") beside KRVServer did not give the unconfigured relay line"
  fi
  stop_room "$room_pid"
done
rm -f "$server/KORVA.ini"

# --- KRVServer.exe from the zip, under Wine, serving the Linux krvbot --------------------------
# ../shared/wine32/setup makes 32-bit Wine run on any of our machines; without it, Debian's Wine as
# it is, where it is installed and the processor runs 32-bit programs.
wine_ready=0
if [ -f "$src/../shared/wine32/setup" ]; then
  if wine_env=$(bash "$src/../shared/wine32/setup" ${KORVA_WINE32_SETUP:-} 2> "$work/wine32.log"); then
    # shellcheck source=/dev/null
    . "$wine_env"
    wine_ready=1
  else
    cat "$work/wine32.log"; fail "32-bit Wine could not be set up (../shared/wine32/setup)"
  fi
elif command -v wine > /dev/null && /usr/lib/wine/wine --version > /dev/null 2>&1; then
  export WINEARCH=win32 WINEPREFIX=${WINEPREFIX:-$build/wineprefix-package} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wine_ready=1
else
  skip "KRVServer.exe under Wine (no 32-bit Wine here; make wine installs it)"
fi
if [ $wine_ready = 1 ]; then
  port=$(free_port)
  start_room "$work/wine-room.log" wine "$zipdir/KRVServer.exe" --port "$port"
  # The first start of a fresh Wine prefix takes a while.
  if wait_for "$work/wine-room.log" "| UDP $port |" 180 "$room_pid"; then
    if "$server/krvbot" --name Wine --seconds 3 "127.0.0.1:$port" > "$work/wine-bot.log" 2>&1 &&
       grep -qF "[Wine] Connected" "$work/wine-bot.log"; then
      pass "KRVServer.exe from the zip serves a Linux krvbot under Wine"
    else
      cat "$work/wine-bot.log" "$work/wine-room.log"; fail "krvbot did not join KRVServer.exe under Wine"
    fi
  else
    cat "$work/wine-room.log"; fail "KRVServer.exe from the zip did not start under Wine"
  fi
  # Wine's server ends by itself a moment after its last program.
  stop_room "$room_pid"
fi

# --- The dirty marker --------------------------------------------------------------------------
clone=$work/clone
git clone -q --shared --no-checkout "$src" "$clone" && git -C "$clone" checkout -q "$(git rev-parse HEAD)"
clean=$("$clone/scripts/package.sh" --print-names | sed -n 1p)
echo "local change" >> "$clone/README.md"
dirty=$("$clone/scripts/package.sh" --print-names | sed -n 1p)
git -C "$clone" checkout -q README.md
touch "$clone/new-file.cpp"
untracked=$("$clone/scripts/package.sh" --print-names | sed -n 1p)
commit=$(git rev-parse --short=12 HEAD)
if [[ $clean == *"-$commit-win32.zip" && $dirty == *"-$commit-dirty-win32.zip" && $untracked == *"-dirty-"* ]]; then
  pass "a changed tree (edited or with new files) is marked dirty in the names: $dirty"
else
  fail "dirty marker: clean=$clean edited=$dirty untracked=$untracked"
fi

echo "package-check: $failures failed"
[ $failures -eq 0 ]
