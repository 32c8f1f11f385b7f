#!/usr/bin/env bash
# framewick as a whole program on a real X11 display (run under Xvfb): the main job
# (scripts/run-main: the simulated camera, a fresh settings store) with the camera model
# chosen through the forms layer's scripted answers, one window grabbed by its title into the
# PNG named by the second argument and checked: the window is there under that title, mapped,
# not blank (many colours) and shows what the mode expects.
#   preview (default): a preview taken; the main window "Framewick - Default" shows the
#           simulator's preview picture (a green field).
#   video:  the video button pressed, with the synthetic scene of video slot 0 given here so
#           the run does not depend on the machine's devices; the video window
#           "Framewick Video" shows the live scene (its blue-grey background).
# In either mode the run shows no message box (the transcript lists none).
#
#   framewick-screenshot.sh BUILD PNG [preview|video]
set -euo pipefail
build=$1
png=$2
mode=${3:-preview}
work=$(mktemp -d "${TMPDIR:-/tmp}/framewick-shot.XXXXXX")
run=
# The run lives in a process group of its own, so the end takes down all of it: the bus,
# the simulator and framewick, whatever state they are in.
finish() {
  if [ -n "$run" ]; then
    kill -TERM -- "-$run" 2>/dev/null || true
    for _ in $(seq 1 20); do kill -0 -- "-$run" 2>/dev/null || break; sleep 0.25; done
    kill -KILL -- "-$run" 2>/dev/null || true
    wait "$run" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT
# The programs' temporary folder (Framewick makes its work folder there) goes with $work.
export TMPDIR=$work/tmp
mkdir -m 700 "$TMPDIR"

export HOME=$work/home ZEL_REGISTRY=$work/registry.db
export KORVATH_DEVICES=$work/devices
mkdir -p "$HOME/Pictures"
case $mode in
  preview)
    title="Framewick - Default"
    button=bigpreview
    what="picture"
    # Pixels whose green stands clearly above red and blue: the simulator's picture (counted
    # on a quarter-size sample).
    count() {
      convert "$1" -sample 25% -fx '(g > r + 0.08 && g > b + 0.15) ? 1 : 0' \
        -format '%[fx:round(mean*w*h)*16]' info:
    }
    ;;
  video)
    title="Framewick Video"
    button=videopreview
    what="scene"
    printf '%s\n' 'size 640 480' 'background 20 40 60' 'rect 0 100 80 60 220 40 40 90 0' \
      'rect 300 0 40 40 40 200 80 0 60' 'noise 6' 'caps format source' 'format 320 240' > "$work/scene.txt"
    export ZEL_VIDEO_SLOTS="0=synthetic:$work/scene.txt"
    # Pixels of the scene's background (20, 40, 60, with its noise of up to 6).
    count() {
      convert "$1" -fx '(abs(r*255-20) < 9 && abs(g*255-40) < 9 && abs(b*255-60) < 9) ? 1 : 0' \
        -format '%[fx:round(mean*w*h)]' info:
    }
    ;;
  *) echo "unknown mode '$mode' (preview or video)" >&2; exit 2 ;;
esac
printf '%s\n' 'frmSelectCameraBrand select:cmb="Korvath USB camera" click:cmdAction' \
  "frmMain click:$button" > "$work/answers"
export ZEL_FORMS_SCRIPT=$work/answers ZEL_FORMS_TRANSCRIPT=$work/transcript
export KORVATH_SIM_ARGS=
setsid "$(dirname "$0")/../../../scripts/run-main" "$build" > "$work/run.log" 2>&1 < /dev/null &
run=$!

# The window shows once the main window is up; it is grabbed until its content is there (at
# most 150 s: the start registers every component and starts the simulator, which takes a
# while on a busy machine).
seen=0
while [ "$SECONDS" -lt 150 ]; do
  sleep 1
  kill -0 "$run" 2>/dev/null || break
  grep -q '^frmMain' "$work/transcript" 2>/dev/null || continue
  # The window with that title that is mapped (a hidden one may share the title).
  id=
  for w in $(xwininfo -root -children 2>/dev/null | awk -v t=" \"$title\": " 'index($0, t) { print $1 }'); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && id=$w
  done
  [ -n "$id" ] || continue
  import -window "$id" "$png" 2>/dev/null || continue
  seen=$(count "$png")
  [ "$seen" -gt 20000 ] && break
done
colours=$(convert "$png" -format '%k' info: 2>/dev/null || echo 0)
# With the default settings nothing but the window itself shows: the video button's first
# click finds the default region file beside the program (empty: no regions) and shows no box.
boxes=$(grep -c '^MsgBox' "$work/transcript" 2>/dev/null || true)
if [ "$seen" -gt 20000 ] && [ "$colours" -gt 50 ] && [ "${boxes:-0}" -eq 0 ] && kill -0 "$run" 2>/dev/null; then
  echo "screenshot $png: checked ($seen $what pixels, $colours colours, no message box)"
  exit 0
fi
echo "screenshot $png: FAILED ($seen $what pixels, $colours colours)"
echo "top-level windows:"; xwininfo -root -children 2>/dev/null | grep '"' || true
cat "$work/run.log" "$work/transcript" 2>/dev/null || true
exit 1
