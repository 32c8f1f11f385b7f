#!/usr/bin/env bash
# scripts/register-components as the README's step for direct starts, run where a display is
# (under Xvfb) and no session bus is set: it registers the suite's components and leaves no
# bus behind; so does a program with a window (korreg, whose menu bar and labels make Qt ask
# for the session bus by itself), opened and closed by its scripted answers. A program that
# asked the bus library for a session bus where none exists would make it start one
# (dbus-launch and a dbus-daemon) that outlives the run. The check runs while the display
# still exists (a started bus would end with it); any leftover of this test's own home folder
# is ended by its process id.
#
#   register-components-no-bus.sh BUILD     (run under scripts/with-xvfb)
set -euo pipefail
build=$(cd "$1" && pwd)
scripts=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/register-no-bus.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The programs' temporary folder (Framewick makes its work folder there) goes with $work.
export TMPDIR=$work/tmp
mkdir -m 700 "$TMPDIR"
[ -n "${DISPLAY:-}" ] || { echo "register-components-no-bus: run it under scripts/with-xvfb" >&2; exit 2; }

export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime ZEL_REGISTRY=$work/registry.db
mkdir -p "$HOME"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM XDG_CONFIG_HOME XDG_DATA_HOME
rc=0
"$scripts/register-components" "$build" >"$work/out" 2>&1 || rc=$?
failed=0
if [ "$rc" -ne 0 ]; then
  echo "FAILED: register-components ended with $rc:"
  cat "$work/out"
  failed=1
fi
# The slide show's class was registered (its start by the bus is in the store).
if ! "$build/bin/zelreg" export 'HKEY_CLASSES_ROOT\Slidora1.CFWKSnapin' "$work/classes.reg" >/dev/null 2>&1 ||
  ! grep -q 'Slidora1.CFWKSnapin' "$work/classes.reg"; then
  echo "FAILED: the slide show's class is not in the store"
  failed=1
fi

# korreg on the display, closed by its answers.
printf 'frmMain close\n' >"$work/script"
rc=0
ZEL_FORMS_SCRIPT=$work/script ZEL_FORMS_TRANSCRIPT=$work/transcript timeout 120 "$build/bin/korreg" \
  >"$work/korreg.out" 2>&1 || rc=$?
if [ "$rc" -ne 0 ] || ! grep -q '^frmMain:' "$work/transcript" 2>/dev/null; then
  echo "FAILED: korreg ended with $rc without showing its window:"
  cat "$work/korreg.out"
  failed=1
fi

# Bus processes started with this test's home folder.
leftovers=()
for environ in /proc/[0-9]*/environ; do
  pid=${environ#/proc/}
  pid=${pid%/environ}
  name=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
  case $name in dbus-launch | dbus-daemon) ;; *) continue ;; esac
  if tr '\0' '\n' <"$environ" 2>/dev/null | grep -qxF "HOME=$HOME"; then
    leftovers+=("$pid")
  fi
done
if [ "${#leftovers[@]}" -gt 0 ]; then
  echo "FAILED: bus processes left running:"
  for pid in "${leftovers[@]}"; do
    ps -o pid=,args= -p "$pid" || true
    kill -TERM "$pid" 2>/dev/null || true
  done
  # dbus-launch may not heed SIGTERM.
  for _ in $(seq 1 50); do
    alive=0
    for pid in "${leftovers[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ "$alive" -eq 1 ] || break
    sleep 0.1
  done
  for pid in "${leftovers[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  failed=1
fi
[ "$failed" -eq 0 ] || exit 1
echo "register-components-no-bus: registered, no bus left running"
