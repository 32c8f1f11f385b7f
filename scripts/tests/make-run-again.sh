#!/usr/bin/env bash
# `make run` a second time, as a person runs it on a desktop (here under Xvfb), on a tree that
# is built and a store that a first `make run` registered: Framewick's main window comes with
# little more than Framewick's own start. Framewick closes as soon as its main window shows
# (its scripted answers), so each run ends with the window.
#
# What `make run` adds to Framewick's own start (make, the build's check, the bus, the
# simulator, the look at the registered components) is measured as processor time, which a
# loaded machine does not stretch as it stretches the clock: the whole second run's, less that
# of the same Framewick start made directly right after it (the same store and camera, a bus
# of its own). The difference stays under BOUND_MS, which registering every component again,
# or a package query per package, would pass by far; a tree configured again fails the test by
# its output. The clock times are printed for the record.
#
#   make-run-again.sh SOURCE BUILD     (run under scripts/with-xvfb)
set -euo pipefail
source=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
bin=$build/bin
[ -n "${DISPLAY:-}" ] || { echo "make-run-again: run it under scripts/with-xvfb" >&2; exit 2; }

# The processor time `make run` may add to Framewick's start, in ms. Measured on 8 cores: 1.6
# to 2.2 s with 3 to 10 processes per core busy (starting a process costs much more processor
# time on a busy machine); registering every component again alone took 11 to 13 s there.
BOUND_MS=4000

work=$(mktemp -d "${TMPDIR:-/tmp}/make-run-again.XXXXXX")
simulator=
finish() {
  if [ -n "$simulator" ]; then
    kill "$simulator" 2>/dev/null || true
    wait "$simulator" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
# The programs' temporary folder (Framewick makes its work folder there) goes with $work.
export TMPDIR=$work/tmp
mkdir -m 700 "$TMPDIR"

export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime ZEL_REGISTRY=$work/registry.db
export KORVATH_DEVICES=$work/devices QT_QPA_PLATFORM=xcb KORVATH_SIM_ARGS=--full-size
mkdir -p "$HOME/Pictures" "$KORVATH_DEVICES"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# A run started by hand: no bus, no settings of the caller's, no make of an outer make (its
# flags would configure the tree again).
unset DBUS_SESSION_BUS_ADDRESS XDG_CONFIG_HOME XDG_DATA_HOME MAKEFLAGS MFLAGS MAKELEVEL CMAKE_FLAGS
unset ZEL_FORMS_TESTS_ANSWER
# The video slot as make run gives it on a machine without a capture device, for both starts.
printf '%s\n' 'size 64 48' 'background 20 40 60' 'format 64 48' > "$work/scene.txt"
export ZEL_VIDEO_SLOTS="0=synthetic:$work/scene.txt"
# The first start asks for the camera model; every start closes at its main window.
printf '%s\n' 'frmSelectCameraBrand select:cmb="Korvath USB camera" click:cmdAction' \
  'frmMain close' > "$work/answers"
export ZEL_FORMS_SCRIPT=$work/answers

fail() {
  echo "FAILED: $*"
  for f in "$work"/*.log; do
    [ -f "$f" ] && { echo "--- ${f##*/}"; cat "$f"; }
  done
  exit 1
}

# Sets children to the processor time of this shell's finished children (user and system),
# in ms. Not in a subshell: a subshell has children of its own.
children_ms() {
  local line user system
  times > "$work/times"
  { read -r line; read -r user system; } < "$work/times"
  children=$(( $(ms_of "$user") + $(ms_of "$system") ))
}
ms_of() {
  [[ $1 =~ ^([0-9]+)m([0-9]+)\.([0-9]{3})s$ ]] || { echo "make-run-again: no time in '$1'" >&2; exit 2; }
  echo $(( BASH_REMATCH[1] * 60000 + 10#${BASH_REMATCH[2]} * 1000 + 10#${BASH_REMATCH[3]} ))
}
clock_ms() {
  local now=${EPOCHREALTIME/./}
  echo $(( now / 1000 ))
}

# Runs NAME COMMAND...: its output in NAME.log, its window's transcript in NAME.transcript;
# sets cpu and clock (ms) to what it took.
run() {
  local name=$1 before start rc=0
  shift
  children_ms
  before=$children
  start=$(clock_ms)
  ZEL_FORMS_TRANSCRIPT=$work/$name.transcript "$@" > "$work/$name.log" 2>&1 < /dev/null || rc=$?
  clock=$(( $(clock_ms) - start ))
  children_ms
  cpu=$(( children - before ))
  [ "$rc" -eq 0 ] || fail "$name ended with $rc"
  grep -q '^frmMain' "$work/$name.transcript" 2>/dev/null || fail "$name showed no main window"
}

# make as a person calls it, on this build tree; the package look made by the build is taken
# as done (-o), so that no test ever configures the tree the other tests run from.
make_run() {
  make -s -C "$source" -o "$build/.deps-checked" run BUILD="$build" JOBS=2
}

run first make_run
run second make_run
second_cpu=$cpu second_clock=$clock
grep -q '^cmake ' "$work/second.log" && fail "the second make run configured the tree again"

# Framewick alone on the same store and camera: the simulator of its own, ready before the
# start (its first line), and a bus of its own, as the run gives it.
exec 3< <(exec "$bin/korvath-camsim" --dir "$KORVATH_DEVICES" --pictures 12 --full-size 2> "$work/simulator.log")
simulator=$!
line=
read -r -t 300 line <&3 || true
case $line in ready*) ;; *) fail "the camera simulator did not start: '$line'" ;; esac
cat <&3 >> "$work/simulator.log" &
exec 3<&-
run alone env PATH="$source/scripts/bus:$PATH" dbus-run-session -- "$bin/framewick"
alone_cpu=$cpu alone_clock=$clock

extra=$(( second_cpu - alone_cpu ))
echo "second make run: ${second_cpu} ms of processor time, ${second_clock} ms to the window closed"
echo "framewick alone: ${alone_cpu} ms of processor time, ${alone_clock} ms to the window closed"
echo "make run adds ${extra} ms of processor time (bound ${BOUND_MS} ms)"
[ "$extra" -le "$BOUND_MS" ] || fail "the second make run adds ${extra} ms of processor time to Framewick's start, over ${BOUND_MS} ms"
echo "make-run-again: passed"
