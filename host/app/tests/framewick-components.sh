#!/usr/bin/env bash
# The suite's programs finding their components, as a user runs them on a real X11 display
# (run under Xvfb): the main job (scripts/run-main, the simulated camera, a settings store of
# its own) and, from "another terminal", the small programs through scripts/run-tool.
#   1. Framewick's View > SlideShow Tool opens the slide show, which the session bus starts in
#      a process of its own: its window shows the picture already in the pictures folder.
#   2. trigwell /C, on the host's bus, makes the running Framewick take one picture (the
#      simulated camera's next picture, a magenta field): one more file in the folder, and
#      the slide show shows it.
#   3. korreg shows the supported-camera list that the run registered ("YARV DSC", after the
#      ids another program left there in the private-bus run).
#   4. Help > Contents opens Framewick's help in its own window.
# The user's settings enable the slide show and the external shutter, as the options would.
#
#   framewick-components.sh BUILD desktop|private
#     desktop  the session bus is a "desktop" bus started before the run, from an environment
#              that knows nothing of the run's store; the test exports it to the programs
#     private  no session bus: run-main starts a private one, and the test reaches it by the
#              line run-main prints for another terminal
# Waits are polls of a condition with a deadline.
set -euo pipefail
build=$(cd "$1" && pwd)
mode=${2:-desktop}
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../../scripts" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/framewick-components.XXXXXX")
run=
desktop_bus=
# The run lives in a process group of its own, so the end takes down all of it.
finish() {
  if [ -n "$run" ]; then
    kill -TERM -- "-$run" 2>/dev/null || true
    for _ in $(seq 1 20); do kill -0 -- "-$run" 2>/dev/null || break; sleep 0.25; done
    kill -KILL -- "-$run" 2>/dev/null || true
    wait "$run" 2>/dev/null || true
  fi
  if [ -n "$desktop_bus" ]; then kill "$desktop_bus" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT
# The programs' temporary folder (Framewick makes its work folder there) goes with $work.
export TMPDIR=$work/tmp
mkdir -m 700 "$TMPDIR"

fail() {
  echo "framewick-components ($mode): FAILED: $*"
  echo "top-level windows:"; xwininfo -root -children 2>/dev/null | grep '"' || true
  for f in run.log transcript trigwell.log korreg.log korreg.transcript; do
    [ -e "$work/$f" ] && { echo "--- $f"; cat "$work/$f"; }
  done
  exit 1
}

# A user of their own: home, pictures, runtime folder, settings store, camera folder.
# The bus finds the user's activation files by XDG_DATA_HOME, else by the home folder of the
# user database (not $HOME): the data folder is named so both see the test's one.
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share
unset XDG_CONFIG_HOME ZEL_FORMS_TESTS_ANSWER ZEL_FORMS_SCRIPT ZEL_FORMS_TRANSCRIPT
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
export KORVATH_DEVICES=$work/devices KORVATH_SIM_ARGS=
export QT_QPA_PLATFORM=xcb
store=$work/registry.db
pictures=$HOME/Pictures
mkdir -p "$pictures"
convert -size 320x240 'xc:rgb(40,170,60)' "$pictures/EARLIER.JPG"

# Settings made earlier: the slide show and the external shutter enabled.
printf '%s\n' 'Vellmar Registry Export 1.0' '' \
  '[HKEY_LOCAL_MACHINE\SOFTWARE\Vellmar\Framewick\1.5\Configs]' '"Default"="Default"' '' \
  '[HKEY_LOCAL_MACHINE\SOFTWARE\Vellmar\Framewick\1.5\Configs\Default]' \
  '"EnabledSnapIns"=",FindKor,Slidora"' '"ExternalShutterEnabled"=dword:00000001' |
  ZEL_REGISTRY=$store "$build/bin/zelreg" import
# In the private-bus run the store has been used by `make run-dravik` before: Dravik left its
# own cameras' ids in the supported-camera list, to which the run adds the simulator's.
listed="YARV DSC"
if [ "$mode" = private ]; then
  printf '%s\n' 'Vellmar Registry Export 1.0' '' '[HKEY_CURRENT_USER\Software\Korvath\Yarv\SupportedCamera]' \
    '"Type_S"="TamricZ,GorwinUZ"' | ZEL_REGISTRY=$store "$build/bin/zelreg" import
  listed="TamricZ,GorwinUZ,YARV DSC"
fi
# Every program of the test names the same store, as `make run` and `make trigwell` both name
# the run registry of the build tree.
export ZEL_REGISTRY=$store

case $mode in
  desktop)
    # The desktop's bus: started before the run, with the user's home (so it reads the user's
    # activation files) and without the run's store in its environment.
    bus_out=$work/bus.out
    env -u ZEL_REGISTRY -u DBUS_SESSION_BUS_ADDRESS dbus-daemon --session --fork \
      --print-address=3 --print-pid=4 3> "$bus_out" 4> "$work/bus.pid"
    desktop_bus=$(cat "$work/bus.pid")
    export DBUS_SESSION_BUS_ADDRESS
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$bus_out")
    ;;
  private)
    unset DBUS_SESSION_BUS_ADDRESS
    ;;
  *) echo "unknown mode '$mode' (desktop or private)" >&2; exit 2 ;;
esac

# Framewick: the camera model chosen, then View > SlideShow Tool and Help > Contents as a
# person would choose them from the menu bar.
printf '%s\n' 'frmSelectCameraBrand select:cmb="Korvath USB camera" click:cmdAction' \
  'frmMain trigger:mnuView="SlideShow Tool" trigger:mnuHelp=Contents...' \
  "frmHelp grab:$work/help.png close" 'frmDisplayError read:lblErrorNumber read:lbl' > "$work/answers"
ZEL_FORMS_SCRIPT=$work/answers ZEL_FORMS_TRANSCRIPT=$work/transcript \
  setsid "$scripts/run-main" "$build" > "$work/run.log" 2>&1 < /dev/null &
run=$!

# The mapped top-level window whose title starts so (a hidden one may share the title).
window_of() {
  local id=
  for w in $(xwininfo -root -children 2>/dev/null | awk -v t=" \"$1" 'index($0, t) { print $1 }'); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && id=$w
  done
  echo "$id"
}
# Pixels of the window whose colour is near the given one (on a quarter-size sample).
pixels_near() {
  import -window "$1" "$work/shot.png" 2>/dev/null || { echo 0; return; }
  convert "$work/shot.png" -sample 25% \
    -fx "(abs(r*255-$2) < 40 && abs(g*255-$3) < 40 && abs(b*255-$4) < 40) ? 1 : 0" \
    -format '%[fx:round(mean*w*h)*16]' info: 2>/dev/null || echo 0
}

# 1. The slide show's window, on the earlier picture.
show=
deadline=$((SECONDS + 180))
while [ "$SECONDS" -lt "$deadline" ]; do
  kill -0 "$run" 2>/dev/null || fail "the run ended"
  show=$(window_of "ZEL SlideShow")
  if [ -n "$show" ] && [ "$(pixels_near "$show" 40 170 60)" -gt 5000 ]; then break; fi
  show=
  sleep 0.5
done
[ -n "$show" ] || fail "no slide show window showing the earlier picture"
grep -q '^frmDisplayError' "$work/transcript" && fail "Framewick showed an error"
echo "slide show window $show shows the earlier picture"

# 2. From another terminal: the host's bus (exported by the test, or as run-main printed it),
# the next picture a magenta field, and trigwell /C.
if [ "$mode" = private ]; then
  line=$(grep -m 1 "^  export DBUS_SESSION_BUS_ADDRESS=" "$work/run.log") || fail "run-main told no bus address"
  eval "$line"
fi
convert -size 640x480 'xc:rgb(220,30,200)' -quality 92 "$work/next.jpg"
/usr/bin/python3 - "$KORVATH_DEVICES/camsim.control" "$work/next.jpg" <<'EOF' || fail "the simulator took no next picture"
import base64, json, socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
data = base64.b64encode(open(sys.argv[2], "rb").read()).decode()
s.sendall((json.dumps({"cmd": "nextPicture", "bytes": data, "extension": "JPG"}) + "\n").encode())
reply = s.makefile().readline()
sys.exit(0 if json.loads(reply).get("ok") else 1)
EOF
before=$(find "$pictures" -maxdepth 1 -type f | wc -l)
"$scripts/run-tool" "$build" trigwell /C > "$work/trigwell.log" 2>&1 < /dev/null ||
  fail "trigwell /C ended with $?"
deadline=$((SECONDS + 120))
magenta=0
while [ "$SECONDS" -lt "$deadline" ]; do
  kill -0 "$run" 2>/dev/null || fail "the run ended"
  now=$(find "$pictures" -maxdepth 1 -type f | wc -l)
  if [ "$now" -gt "$before" ]; then
    magenta=$(pixels_near "$show" 220 30 200)
    [ "$magenta" -gt 5000 ] && break
  fi
  sleep 0.5
done
now=$(find "$pictures" -maxdepth 1 -type f | wc -l)
[ "$now" -eq $((before + 1)) ] || fail "the trip left $((now - before)) pictures instead of one"
[ "$magenta" -gt 5000 ] || fail "the slide show does not show the new picture ($magenta pixels)"
echo "trigwell /C: one picture taken, shown by the slide show ($magenta pixels)"

# 3. korreg, started from the other terminal as the README says: the list of the run.
printf '%s\n' 'frmMain read:txtTypeS close' > "$work/korreg.answers"
ZEL_FORMS_SCRIPT=$work/korreg.answers ZEL_FORMS_TRANSCRIPT=$work/korreg.transcript \
  "$scripts/run-tool" "$build" korreg > "$work/korreg.log" 2>&1 < /dev/null ||
  fail "korreg ended with $?"
grep -qx "frmMain: (txtTypeS=\"$listed\")" "$work/korreg.transcript" || fail "korreg does not show the run's list"
echo "korreg shows the run's list"

# 4. The help window of Framewick (grabbed, then closed so that it hides nothing).
grep -q "^frmHelp" "$work/transcript" || fail "no help window"
[ "$(convert "$work/help.png" -format '%[fx:w>=600 && h>=400]' info: 2>/dev/null)" = 1 ] ||
  fail "the help window is not there or too small"
echo "help window shown"

grep -q '^frmDisplayError' "$work/transcript" && fail "Framewick showed an error"
echo "framewick-components ($mode): checked"
