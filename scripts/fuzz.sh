#!/usr/bin/env bash
# Runs every libFuzzer target in a build folder for a bounded time each, starting from its seed corpus.
set -euo pipefail
build=$1
seconds=${2:-30}
status=0
for target in "$build"/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  seeds="tests/fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
  echo "== $name (${seconds}s)"
  if ! "$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=0 "$work" 2>"$work.log"; then
    tail -n 40 "$work.log"; status=1
  else
    grep -E '^(Done|#[0-9]+ +DONE)' "$work.log" | tail -n 1 || true
  fi
  rm -rf "$work" "$work.log"
done
exit $status
