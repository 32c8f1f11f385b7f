#!/usr/bin/env bash
# `make run` a second time, as a person runs it on a desktop (here under Xvfb), on a tree that
# is built and a store that a first `make run` registered: Framewick's main window comes without
# the tree being configured again, the components registered again or the packages looked at.
# Framewick closes as soon as its main window shows (its scripted answers), so each run ends
# with the window.
#
# The second run's programs are listed as it starts them (strace, which follows only their
# starts), and none of the steps a first run takes may be among them: the tree's configuration
# (cmake other than the build's own check of its globbed folders), the look into the libraries
# and the registration that follow a changed stamp (nm, zelregsvr), the package query
# (dpkg-query, apt-get). What the second run cost is printed for the record: processor time
# is no measure to bound on a shared machine, where it grows with the load around the run.
#
#   make-run-again.sh SOURCE BUILD     (run under scripts/with-xvfb)
set -euo pipefail
source=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
[ -n "${DISPLAY:-}" ] || { echo "make-run-again: run it under scripts/with-xvfb" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/make-run-again.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The programs' temporary folder (Framewick makes its work folder there) goes with $work.
export TMPDIR=$work/tmp
mkdir -m 700 "$TMPDIR"

export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime ZEL_REGISTRY=$work/registry.db
export KORVATH_DEVICES=$work/devices QT_QPA_PLATFORM=xcb KORVATH_SIM_ARGS=--full-size
mkdir -p "$HOME/Pictures" "$KORVATH_DEVICES"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# A run started by hand: no bus, no settings of the caller's, no make of an outer make (its
# flags would configure the tree again).
unset DBUS_SESSION_BUS_ADDRESS XDG_CONFIG_HOME XDG_DATA_HOME MAKEFLAGS MFLAGS MAKELEVEL CMAKE_FLAGS ASAN_CMAKE_FLAGS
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
# A file of starts per process (-ff): one file for all splits a start that overlaps another's.
mkdir "$work/execs"
run second strace -ff --seccomp-bpf -qq -e trace=execve -e signal=none -o "$work/execs/pid" \
  make -s -C "$source" -o "$build/.deps-checked" run BUILD="$build" JOBS=2
grep -q '^cmake ' "$work/second.log" && fail "the second make run configured the tree again"
# The programs it started, by their paths; cmake only as the build's check (`cmake -P`).
started=$(cat "$work"/execs/pid.* | sed -n 's/^execve("\([^"]*\)", \[\(.*\)\], .*) = 0$/\1 \2/p')
[ -n "$started" ] || fail "no program start was listed for the second make run"
grep -q '/framewick "' <<<"$started" || fail "the list of the second run's starts holds no framewick"
again=$(awk '{ n = $1; sub(/.*\//, "", n) }
  n == "nm" || n == "zelregsvr" || n == "dpkg-query" || n == "apt-get" || n == "install-deps" ||
  (n == "cmake" && $0 !~ /"-P"/) { print }' <<<"$started")
[ -z "$again" ] || fail "the second make run did again what the first had done:
$again"
echo "second make run: $(wc -l <<<"$started") programs started, ${cpu} ms of processor time," \
  "${clock} ms to the window closed (under strace)"
echo "make-run-again: passed"
