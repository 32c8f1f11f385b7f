#!/usr/bin/env bash
# framewick /D started again and again on a loaded machine, as a user's script would: each
# start gets a simulated camera started for it (korvath-camsim, two pictures), runs the
# download-all road offscreen with the folder chosen by scripted answers, and must end with
# exit status 0 and both pictures saved. Meanwhile BUSY loops (default 2) keep other cores busy.
# Beside the camera the devices folder holds the socket of a second camera whose simulator
# was killed (nobody serves it): a healthy camera is downloaded all the same.
# Every failed start is shown with its output; the exit status is 1 when any start failed.
#
#   framewick-start-loop.sh BUILD [STARTS]      (STARTS default 20; 200 for a long run)
#
# Everything lives in a folder of its own (settings store, home, devices), removed at the end.
set -uo pipefail

# A run needs a session bus; without one, a private bus that ends with the script.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${ZEL_START_LOOP_PRIVATE_BUS:-}" ]; then
  export ZEL_START_LOOP_PRIVATE_BUS=1
  export PATH="$(cd "$(dirname "$0")/../../../scripts/bus" && pwd):$PATH"
  exec dbus-run-session -- "$0" "$@"
fi

build=$(cd "${1:?usage: framewick-start-loop.sh BUILD [STARTS]}" && pwd)
starts=${2:-20}
busy=${BUSY:-2}
bin=$build/bin

work=$(mktemp -d "${TMPDIR:-/tmp}/fw-loop.XXXXXX")
sim=
loads=()
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  for p in "${loads[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export HOME=$work/home TMPDIR=$work/tmp ZEL_REGISTRY=$work/registry.db KORVATH_DEVICES=$work/dev
export QT_QPA_PLATFORM=offscreen ZEL_FORMS_SCRIPT=$work/answers
unset DISPLAY WAYLAND_DISPLAY ZEL_FORMS_TRANSCRIPT
mkdir -p "$HOME" "$TMPDIR" "$KORVATH_DEVICES"
# The build's registered components, the generic USB camera as the configured model, the
# simulator's product on the supported-camera list.
cp "$build/test-registry.db" "$ZEL_REGISTRY"
printf '%s\n' 'Vellmar Registry Export 1.0' '' \
  '[HKEY_LOCAL_MACHINE\SOFTWARE\Vellmar\Framewick\1.5\Models]' '"Korvath USB camera"="KorV331.CBase"' '' \
  '[HKEY_LOCAL_MACHINE\SOFTWARE\Vellmar\Framewick\1.5\Configs\Default]' '"CameraType"="Korvath USB camera"' \
  '"ShowTips"="16385"' "\"LogFilePath\"=\"$work/errors.log\"" '' \
  '[HKEY_CURRENT_USER\Software\Korvath\Yarv\SupportedCamera]' '"Type_S"="YARV DSC"' |
  "$bin/zelreg" import || { echo "start-loop: the settings store could not be prepared" >&2; exit 1; }

# Starts a simulator (ARGS...) whose output goes to a file of its own, FILE (never one an
# earlier simulator wrote: the started process, not this script, creates it, so a reused file
# could still show the earlier "ready" line), and waits up to two minutes for its "ready" line:
# on a loaded machine (the busy loops below and other work) it can take long to be scheduled.
# A simulator that ends meanwhile is reported at once. Sets sim; false when it is not ready.
start_simulator() {
  local file=$1
  shift
  "$bin/korvath-camsim" "$@" > "$file" 2>&1 &
  sim=$!
  for _ in $(seq 1200); do
    grep -q '^ready' "$file" 2>/dev/null && return 0
    kill -0 "$sim" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^ready' "$file" 2>/dev/null
}

# A simulator of two cameras killed without a chance to clean up leaves both sockets; each
# start's own simulator takes the first one over, the second stays without a server.
if ! start_simulator "$work/camsim-first.out" --dir "$KORVATH_DEVICES" --cameras 2 --pictures 0; then
  echo "start-loop: the first camera simulator did not start:" >&2
  cat "$work/camsim-first.out" >&2
  exit 1
fi
kill -KILL "$sim" 2>/dev/null
wait "$sim" 2>/dev/null
sim=
if [ ! -S "$KORVATH_DEVICES/yarv1" ]; then
  echo "start-loop: no socket left behind by the killed simulator" >&2
  exit 1
fi

for _ in $(seq "$busy"); do
  ( while :; do :; done ) &
  loads+=($!)
done

failed=0
for i in $(seq "$starts"); do
  out=$work/pictures-$i
  mkdir -p "$out"
  printf '%s\n' "frmSelectDir set:txtDir=$out click:cmdAction(0)" > "$ZEL_FORMS_SCRIPT"
  if ! start_simulator "$work/camsim-$i.out" --dir "$KORVATH_DEVICES" --pictures 2; then
    echo "start $i: the camera simulator did not start:" >&2
    cat "$work/camsim-$i.out" >&2
    failed=$((failed + 1))
  else
    rc=0
    timeout 300 "$bin/framewick" /D > "$work/run.out" 2>&1 || rc=$?
    saved=$(find "$out" -type f | wc -l)
    if [ "$rc" -ne 0 ] || [ "$saved" -ne 2 ]; then
      echo "start $i: exit status $rc, $saved of 2 pictures saved:" >&2
      cat "$work/run.out" >&2
      failed=$((failed + 1))
    fi
  fi
  kill "$sim" 2>/dev/null
  wait "$sim" 2>/dev/null
  sim=
  rm -rf "$out" "$work/camsim-$i.out"
done
echo "$((starts - failed)) of $starts starts of framewick /D ended well"
[ "$failed" -eq 0 ]
