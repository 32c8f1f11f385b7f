#!/usr/bin/env bash
# scripts/with-xvfb started many times at once, as a loaded `make test` starts the tests that
# need an X server: every run gets a server of its own and exits with its command's code.
# One run's command is `true`, so nothing but the wrapper itself can fail it.
#
#   with-xvfb-at-once.sh SCRIPTS_FOLDER [RUNS]
set -euo pipefail
scripts=$(cd "$1" && pwd)
runs=${2:-20}
work=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb-at-once.XXXXXX")
trap 'rm -rf "$work"' EXIT
pids=()
for i in $(seq "$runs"); do
  "$scripts/with-xvfb" -s "-screen 0 320x240x24" true >"$work/$i.out" 2>&1 &
  pids+=("$!")
done
failures=0
for i in $(seq "$runs"); do
  rc=0
  wait "${pids[i - 1]}" || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "FAILED: run $i exited $rc: $(cat "$work/$i.out")"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "with-xvfb: $runs runs at once, all exited 0"
