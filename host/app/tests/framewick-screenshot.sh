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
# The run and every process it started, children first (a script waiting on its foreground
# program handles its own signal only after that program ended).
stop_tree() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null); do stop_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
finish() {
  if [ -n "$run" ]; then stop_tree "$run"; wait "$run" 2>/dev/null || true; fi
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
"$(dirname "$0")/../../../scripts/run-main" "$build" > "$work/run.log" 2>&1 &
run=$!

# The main window shows, then its preview arrives; the window is grabbed until the picture
# is there (at most 60 s).
green=0
for _ in $(seq 1 120); do
  sleep 0.5
  kill -0 "$run" 2>/dev/null || break
  grep -q '^frmMain' "$work/transcript" 2>/dev/null || continue
  import -window "$title" "$png" 2>/dev/null || continue
  # Pixels whose green stands clearly above red and blue: the simulator's picture.
  green=$(convert "$png" -fx '(g > r + 0.08 && g > b + 0.15) ? 1 : 0' -format '%[fx:round(mean*w*h)]' info:)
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
