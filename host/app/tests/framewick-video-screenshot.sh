#!/usr/bin/env bash
# framewick as a whole program on a real X11 display (run under Xvfb), its video window open:
# the main job (scripts/run-main: the simulated camera, the synthetic scene of video slot 0
# when the machine has no capture device) with the camera model chosen and the video button
# pressed through the forms layer's scripted answers. The video window "Framewick Video" is
# grabbed by its title into the PNG named by the second argument and checked: it shows the
# live scene (its blue-grey background and the moving rectangles).
#
#   framewick-video-screenshot.sh BUILD PNG
set -euo pipefail
build=$1
png=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/framewick-video-shot.XXXXXX")
title="Framewick Video"
run=
# The run lives in a process group of its own, so the end takes down all of it.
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

export HOME=$work/home ZEL_REGISTRY=$work/registry.db
export KORVATH_DEVICES=$work/devices
mkdir -p "$HOME/Pictures"
# The scene of run-main, given here so that the run does not depend on the machine's devices.
printf '%s\n' 'size 640 480' 'background 20 40 60' 'rect 0 100 80 60 220 40 40 90 0' \
  'rect 300 0 40 40 40 200 80 0 60' 'noise 6' 'caps format source' 'format 320 240' > "$work/scene.txt"
export ZEL_VIDEO_SLOTS="0=synthetic:$work/scene.txt"
printf '%s\n' 'frmSelectCameraBrand select:cmb="Korvath USB camera" click:cmdAction' \
  'frmMain click:videopreview' > "$work/answers"
export ZEL_FORMS_SCRIPT=$work/answers ZEL_FORMS_TRANSCRIPT=$work/transcript
export KORVATH_SIM_ARGS=
setsid "$(dirname "$0")/../../../scripts/run-main" "$build" > "$work/run.log" 2>&1 < /dev/null &
run=$!

# The video window shows once the main window is up; it is grabbed until the scene is there
# (at most 150 s: the start registers every component and starts the simulator).
scene=0
while [ "$SECONDS" -lt 150 ]; do
  sleep 1
  kill -0 "$run" 2>/dev/null || break
  grep -q '^frmMain' "$work/transcript" 2>/dev/null || continue
  # The window with that title that is mapped (a hidden one may share the title).
  id=
  for w in $(xwininfo -root -children 2>/dev/null | awk -v t="\"$title\":" '$2 " " $3 == t { print $1 }'); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && id=$w
  done
  [ -n "$id" ] || continue
  import -window "$id" "$png" 2>/dev/null || continue
  # Pixels of the scene's background (20, 40, 60, with its noise of up to 6).
  scene=$(convert "$png" -fx '(abs(r*255-20) < 9 && abs(g*255-40) < 9 && abs(b*255-60) < 9) ? 1 : 0' \
            -format '%[fx:round(mean*w*h)]' info:)
  [ "$scene" -gt 20000 ] && break
done
colours=$(convert "$png" -format '%k' info: 2>/dev/null || echo 0)
if [ "$scene" -gt 20000 ] && [ "$colours" -gt 50 ] && kill -0 "$run" 2>/dev/null; then
  echo "screenshot $png: checked ($scene scene pixels, $colours colours)"
  exit 0
fi
echo "screenshot $png: FAILED ($scene scene pixels, $colours colours)"
echo "top-level windows:"; xwininfo -root -children 2>/dev/null | grep '"' || true
cat "$work/run.log" "$work/transcript" 2>/dev/null || true
exit 1
