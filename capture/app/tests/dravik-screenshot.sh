#!/usr/bin/env bash
# dravik as a whole program on a real X11 display (run under Xvfb): scripts/run-dravik with an
# empty settings store and the simulated Gorwin camera; the script answers the first-start
# camera-type dialog with the Gorwin, takes a picture and grabs the main window into the PNG
# named by the second argument, which is then checked: the simulator's picture (a purple field),
# the blue values of the information panel and the background colour in the gaps.
#
#   dravik-screenshot.sh BUILD PNG
set -euo pipefail
build=$1
png=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/dravik-shot.XXXXXX")
run=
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

export HOME=$work/home ZEL_REGISTRY=$work/registry.db XDG_DATA_HOME=$work/data
export KORVATH_DEVICES=$work/devices QT_QPA_PLATFORM=xcb
mkdir -p "$HOME"
rm -f "$png"
printf '%s\n' 'CSelectCameraTypeDlg select:1098="Gorwin Ultra Zoom" click:1' \
  "CMainFrame trigger:32794 grab:$png" > "$work/answers"
export ZEL_FORMS_SCRIPT=$work/answers ZEL_FORMS_TRANSCRIPT=$work/transcript
setsid "$(dirname "$0")/../../../scripts/run-dravik" "$build" > "$work/run.log" 2>&1 < /dev/null &
run=$!

while [ "$SECONDS" -lt 100 ] && [ ! -s "$png" ]; do
  sleep 0.5
  kill -0 "$run" 2>/dev/null || break
done
sleep 0.5
fail() {
  echo "screenshot $png: FAILED ($*)"
  cat "$work/run.log" "$work/transcript" 2>/dev/null || true
  exit 1
}
[ -s "$png" ] || fail "no picture"
grep -q '^CSelectCameraTypeDlg' "$work/transcript" || fail "the camera type was not asked for"
# A half-size sample: picture pixels, blue panel values, background (210,230,255).
count() { convert "$png" -sample 50% -fx "$1 ? 1 : 0" -format '%[fx:round(mean*w*h)]' info:; }
picture=$(count '(r > g + 0.1 && b > g + 0.1)')
blue=$(count '(b > r + 0.3 && b > g + 0.3)')
background=$(count '(abs(r*255-210) < 2 && abs(g*255-230) < 2 && abs(b*255-255) < 2)')
[ "$picture" -gt 1000 ] || fail "$picture picture pixels"
[ "$blue" -gt 200 ] || fail "$blue panel value pixels"
[ "$background" -gt 500 ] || fail "$background background pixels"
echo "screenshot $png: checked ($picture picture, $blue panel value, $background background pixels)"
