#!/usr/bin/env bash
# framewick as a whole program on a real X11 display (run under Xvfb): the main job
# (scripts/run-main: the simulated camera, a fresh settings store) with the camera model
# chosen and a preview taken through the forms layer's scripted answers, the main window
# grabbed by its title into the PNG named by the second argument and checked: the window is
# there under that title, not blank (many colours) and shows the simulator's preview picture
# (a green field).
#
#   framewick-screenshot.sh BUILD PNG
set -euo pipefail
build=$1
png=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/framewick-shot.XXXXXX")
title="Framewick - Default"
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

export HOME=$work/home ZEL_REGISTRY=$work/registry.db
export KORVATH_DEVICES=$work/devices
mkdir -p "$HOME/Pictures"
printf '%s\n' 'frmSelectCameraBrand select:cmb="Korvath USB camera" click:cmdAction' \
  'frmMain click:bigpreview' > "$work/answers"
export ZEL_FORMS_SCRIPT=$work/answers ZEL_FORMS_TRANSCRIPT=$work/transcript
export KORVATH_SIM_ARGS=
setsid "$(dirname "$0")/../../../scripts/run-main" "$build" > "$work/run.log" 2>&1 < /dev/null &
run=$!

# The main window shows, then its preview arrives; the window is grabbed until the picture
# is there (at most 150 s: the start registers every component and starts the simulator,
# which takes a while on a busy machine). The check looks at a quarter-size sample.
green=0
while [ "$SECONDS" -lt 150 ]; do
  sleep 1
  kill -0 "$run" 2>/dev/null || break
  grep -q '^frmMain' "$work/transcript" 2>/dev/null || continue
  import -window "$title" "$png" 2>/dev/null || continue
  # Pixels whose green stands clearly above red and blue: the simulator's picture.
  green=$(convert "$png" -sample 25% -fx '(g > r + 0.08 && g > b + 0.15) ? 1 : 0' \
            -format '%[fx:round(mean*w*h)*16]' info:)
  [ "$green" -gt 20000 ] && break
done
colours=$(convert "$png" -format '%k' info: 2>/dev/null || echo 0)
if [ "$green" -gt 20000 ] && [ "$colours" -gt 50 ] && kill -0 "$run" 2>/dev/null; then
  echo "screenshot $png: checked ($green picture pixels, $colours colours)"
  exit 0
fi
echo "screenshot $png: FAILED ($green picture pixels, $colours colours)"
echo "top-level windows:"; xwininfo -root -children 2>/dev/null | grep '"' || true
cat "$work/run.log" "$work/transcript" 2>/dev/null || true
exit 1
