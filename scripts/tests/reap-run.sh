#!/usr/bin/env bash
# scripts/reap-run as the test run's reaper: a command that leaves nothing gives its own exit
# code; one that leaves a process behind, however deep (its parent ended first), fails the run
# naming it, and the process is ended; a process of another run (started beside it, not by it)
# is not touched.
#
#   reap-run.sh SCRIPTS
set -uo pipefail
reap=$1/reap-run
work=$(mktemp -d "${TMPDIR:-/tmp}/reap-run-test.XXXXXX")
other=
trap 'rm -rf "$work"; [ -z "$other" ] || kill "$other" 2>/dev/null' EXIT
export ZEL_REAP_GRACE_S=0
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# Exit codes passed on: the command's own, 128 + N for a signal.
for row in "true:0" "exit 3:3" 'kill -TERM $$:143'; do
  command=${row%:*} expected=${row##*:}
  rc=0
  "$reap" bash -c "$command" 2>"$work/err" || rc=$?
  [ "$rc" -eq "$expected" ] || fail "'$command' gave $rc, not $expected: $(cat "$work/err")"
  [ ! -s "$work/err" ] || fail "'$command' said: $(cat "$work/err")"
done

# Another run's process beside this one (a `make run` elsewhere): not this run's.
bash -c 'exec -a zel-reap-test-other sleep 300' &
other=$!

# A process left behind two levels down, its parent gone first: named, ended, the run failed.
# The run ends only once the process left has become what it is named (its shell has run
# exec), as a program a test forgets has long started by the run's end.
rc=0
"$reap" bash -c 'bash -c "exec -a zel-reap-test-left sleep 300" & p=$!
  for _ in $(seq 1000); do
    [ "$(tr "\0" " " <"/proc/$p/cmdline" 2>/dev/null)" = "zel-reap-test-left 300 " ] && break
    sleep 0.01
  done
  echo "$p" >"$1"' _ "$work/left" 2>"$work/err" || rc=$?
left=$(cat "$work/left")
[ "$rc" -eq 1 ] || fail "a run that left a process gave $rc, not 1"
grep -q "1 process(es) of this run left behind" "$work/err" || fail "no word of what was left: $(cat "$work/err")"
grep -q "^  $left: zel-reap-test-left 300$" "$work/err" || fail "the process left is not named: $(cat "$work/err")"
! kill -0 "$left" 2>/dev/null || fail "the process left is still there"
kill -0 "$other" 2>/dev/null || fail "another run's process was ended"
exit "$failed"
