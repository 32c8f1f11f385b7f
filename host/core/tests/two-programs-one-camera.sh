#!/usr/bin/env bash
# Two programs downloading from one camera at the same time, as users start them: the
# simulated camera in strict mode holds PICTURES pictures, and two programs download them
# all with "delete after download" on, every process pinned to the same core (as on a loaded
# machine, where one program's steps fall between the other's). Four pairings, ROUNDS rounds
# each:
#   framewick /D  +  framewick /D
#   framewick /D  +  dravik (Download All Pictures, delete on)
#   framewick /D  +  framewick /D in a time namespace of its own
#   framewick /D in a time namespace of its own  +  dravik
# A program "in a time namespace of its own" runs under `unshare --time` with its monotonic and
# boot-time clocks days ahead, as in a sandbox or container: the two programs' claims share no
# monotonic clock. Making a time namespace takes CAP_SYS_ADMIN; without it (a user, or root in a
# container) the program runs in a user namespace of its own that makes it (its user mapped to
# root there). Where neither can be made the other pairings run, and the script then ends as a
# check that could not be made (scripts/tests/skip.sh: exit 77, a failure under the tests'
# strict switch ZEL_TESTS_STRICT=1) with the reason.
# After each round: both programs ended with exit code 0 (a picture the other took first is
# passed over, never an error; a framewick /D that finds the camera already emptied by the
# other says so with error 1006); every picture of the card is saved exactly once, under its
# own name, with its own bytes, or is still on the camera; no temporary file is left in a
# picture folder; the camera logged no protocol violation. How each ended is shown.
#
#   two-programs-one-camera.sh BUILD [ROUNDS] [PICTURES]     (defaults 10 and 150)
#
# CORE (default 0) is the core everything runs on. Everything lives in a folder of its own
# (settings store, home, devices), removed at the end. Exit status 1 when any round failed.
set -uo pipefail

# A run needs a session bus; without one, a private bus that ends with the script.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${ZEL_TWO_PROGRAMS_PRIVATE_BUS:-}" ]; then
  export ZEL_TWO_PROGRAMS_PRIVATE_BUS=1
  export PATH="$(cd "$(dirname "$0")/../../../scripts/bus" && pwd):$PATH"
  exec dbus-run-session -- "$0" "$@"
fi

build=$(cd "${1:?usage: two-programs-one-camera.sh BUILD [ROUNDS] [PICTURES]}" && pwd)
rounds=${2:-10}
pictures=${3:-150}
core=${CORE:-0}
bin=$build/bin
python=/usr/bin/python3

pin=()
if command -v taskset > /dev/null; then
  pin=(taskset -c "$core")
else
  echo "two-programs: taskset is missing; the programs run unpinned" >&2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/two-programs.XXXXXX")
sim=
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export HOME=$work/home TMPDIR=$work/tmp ZEL_REGISTRY=$work/registry.db KORVATH_DEVICES=$work/dev
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY ZEL_FORMS_TRANSCRIPT ZEL_FORMS_SCRIPT
mkdir -p "$HOME" "$TMPDIR" "$KORVATH_DEVICES" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# The build's registered components; Framewick with the generic USB camera module and
# "delete after download" on; both the generic camera and the Gorwin on the supported list.
cp "$build/test-registry.db" "$ZEL_REGISTRY"
printf '%s\n' 'Vellmar Registry Export 1.0' '' \
  '[HKEY_LOCAL_MACHINE\SOFTWARE\Vellmar\Framewick\1.5\Models]' '"Korvath USB camera"="KorV331.CBase"' '' \
  '[HKEY_LOCAL_MACHINE\SOFTWARE\Vellmar\Framewick\1.5\Configs\Default]' '"CameraType"="Korvath USB camera"' \
  '"ShowTips"="16385"' '"DeleteAfterDownload"=dword:00000001' "\"LogFilePath\"=\"$work/errors.log\"" '' \
  '[HKEY_CURRENT_USER\Software\Korvath\Yarv\SupportedCamera]' '"Type_S"="YARV DSC,GorwinUZ"' |
  "$bin/zelreg" import || { echo "two-programs: the settings store could not be prepared" >&2; exit 1; }

# The camera's control channel: one request per line, one answer per line.
ask() {
  "$python" - "$KORVATH_DEVICES/camsim.control" "$@" <<'EOF'
import json, socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
f = s.makefile("rwb")
for request in sys.argv[2:]:
    f.write(request.encode() + b"\n")
    f.flush()
    print(f.readline().decode().strip())
EOF
}

# A time namespace of its own: monotonic and boot-time clocks three days ahead; made in a user
# namespace of its own where this process may not make one.
clocks=(--time --monotonic 259200 --boottime 259200)
timens=()
no_timens=
if refused=$(unshare "${clocks[@]}" true 2>&1); then
  timens=(unshare "${clocks[@]}")
elif refused_user=$(unshare --user --map-root-user "${clocks[@]}" true 2>&1); then
  timens=(unshare --user --map-root-user "${clocks[@]}")
else
  no_timens="a time namespace cannot be made here (${refused:-unshare --time failed})"
  no_timens+=", nor in a user namespace (${refused_user:-unshare --user --time failed})"
fi
if [ ${#timens[@]} -gt 0 ]; then
  pairs=("framewick framewick" "framewick dravik" "framewick framewick@time" "framewick@time dravik")
else
  echo "two-programs: $no_timens: the pairings with a program in a time namespace of its own are left out" >&2
  pairs=("framewick framewick" "framewick dravik")
fi

# Start a program of the pair; its folder and answers are its own. NAME@time runs it in a time
# namespace of its own.
start() {  # NAME[@time] FOLDER
  local name=${1%@time} folder=$2 answers=$work/answers-$2 wrap=()
  [ "$1" != "$name" ] && wrap=("${timens[@]}")
  mkdir -p "$work/$folder"
  case $name in
    framewick)
      printf '%s\n' "frmSelectDir set:txtDir=$work/$folder click:cmdAction(0)" > "$answers"
      ZEL_FORMS_SCRIPT=$answers timeout 900 "${pin[@]}" "${wrap[@]}" "$bin/framewick" /D > "$work/$folder.out" 2>&1 &
      ;;
    dravik)
      printf '%s\n' 'CSelectCameraTypeDlg select:1098="Gorwin Ultra Zoom" click:1' \
        'CMainFrame trigger:32816 close' \
        "CDownloadAllDlg set:1073=$work/$folder set:1085=1 click:1 close" > "$answers"
      ZEL_FORMS_SCRIPT=$answers timeout 900 "${pin[@]}" "${wrap[@]}" "$bin/dravik" > "$work/$folder.out" 2>&1 &
      ;;
  esac
  started=$!
}

# The check of one round: the card as it was (orig/<n>), what is on it now (the camera's
# answers on standard input: status, each picture, violations), the folders.
cat > "$work/check.py" <<'EOF'
import base64, json, os, re, sys
orig_dir, count, folders = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
orig = {n: open(os.path.join(orig_dir, str(n)), "rb").read() for n in range(1, count + 1)}
problems = []
if len(set(orig.values())) != count:
    problems.append("the card's pictures are not all different")
answers = [json.loads(line) for line in sys.stdin.read().splitlines() if line.strip()]
violations = answers[-1].get("violations", [])
remaining = [base64.b64decode(a["bytes"]) for a in answers[1:-1]]
saved = {}
for folder in folders:
    for entry in sorted(os.listdir(folder)):
        path = os.path.join(folder, entry)
        m = re.fullmatch(r"KVR_(\d{4})\.(jpg|JPG)", entry)
        if not m or not os.path.isfile(path) or os.path.islink(path):
            problems.append("%s: not a picture of the card's naming (a temporary left?)" % path)
            continue
        n = int(m.group(1))
        data = open(path, "rb").read()
        if n not in orig:
            problems.append("%s: no such picture on the card" % path)
        elif data != orig[n]:
            other = [k for k, v in orig.items() if v == data]
            problems.append("%s: holds the bytes of picture %s" % (path, other or "none"))
        if n in saved:
            problems.append("picture %d saved twice: %s and %s" % (n, saved[n], path))
        saved.setdefault(n, path)
on_camera = {orig_n for orig_n, data in orig.items() if data in remaining}
if len(remaining) != len(set(remaining)) or any(r not in orig.values() for r in remaining):
    problems.append("the card holds pictures it did not hold before")
lost = [n for n in orig if n not in saved and n not in on_camera]
if lost:
    problems.append("pictures neither saved nor on the camera: %s" % lost[:20])
for v in violations:
    problems.append("protocol violation: %s" % v)
for p in problems[:40]:
    print("  " + p)
print("  saved %d, on the camera %d, violations %d" % (len(saved), len(remaining), len(violations)))
sys.exit(1 if problems else 0)
EOF
check() {  # FOLDER...
  "$python" "$work/check.py" "$work/orig" "$pictures" "$@"
}

# RC FOLDER OTHER: the program of FOLDER ended RC because the camera was already empty when
# it looked (it saved nothing, said error 1006, and OTHER holds every picture of the card).
empty_camera() {
  [ "$1" -eq 1 ] && grep -q 'error 1006 .*No pictures stored in camera' "$work/$2.out" &&
    [ -z "$(find "$work/$2" -type f)" ] && [ "$(find "$work/$3" -type f | wc -l)" -eq "$pictures" ] &&
    echo "  $2 found the camera empty: the other program had taken every picture"
}

failed=0
for pair in "${pairs[@]}"; do
  read -r first second <<< "$pair"
  for round in $(seq "$rounds"); do
    rm -rf "$work/a" "$work/b" "$work/orig" "$KORVATH_DEVICES"/*
    mkdir -p "$work/orig"
    # The camera: its first line says it is ready (read with a deadline, no polling).
    exec {ready}< <(exec "${pin[@]}" "$bin/korvath-camsim" --dir "$KORVATH_DEVICES" --pictures "$pictures" \
                      --profile gorwin --strict 2> "$work/camsim.err")
    sim=$!
    line=
    read -r -t 60 -u "$ready" line || true
    if [ "${line%% *}" != ready ]; then
      echo "round $round of $first + $second: the camera simulator did not start: $line" >&2
      cat "$work/camsim.err" >&2
      failed=$((failed + 1))
      exec {ready}<&-
      continue
    fi
    requests=()
    for n in $(seq "$pictures"); do requests+=("{\"cmd\":\"picture\",\"number\":$n}"); done
    ask "${requests[@]}" | "$python" -c '
import base64, json, sys
for n, line in enumerate(sys.stdin, 1):
    open(sys.argv[1] + "/" + str(n), "wb").write(base64.b64decode(json.loads(line)["bytes"]))
' "$work/orig"

    start "$first" a; one=$started
    start "$second" b; two=$started
    rc1=0; rc2=0
    wait "$one" || rc1=$?
    wait "$two" || rc2=$?

    status=$(ask '{"cmd":"status"}')
    left=$(printf '%s' "$status" | "$python" -c 'import json,sys; print(json.load(sys.stdin)["cameras"][0]["pictures"])')
    requests=('{"cmd":"status"}')
    for n in $(seq "$left"); do requests+=("{\"cmd\":\"picture\",\"number\":$n}"); done
    requests+=('{"cmd":"violations"}')
    result=0
    report=$(ask "${requests[@]}" | check "$work/a" "$work/b") || result=1
    # A program that looked only after the other had taken every picture finds an empty
    # camera: framewick /D answers that with error 1006 and exit 1, which is right then.
    empty_camera "$rc1" a b && rc1=0
    empty_camera "$rc2" b a && rc2=0
    for rc in $rc1 $rc2; do
      [ "$rc" -ne 0 ] && result=1
    done
    echo "round $round of $first + $second: $first ended $rc1 ($(find "$work/a" -type f | wc -l) saved)," \
         "$second ended $rc2 ($(find "$work/b" -type f | wc -l) saved)"
    printf '%s\n' "$report"
    if [ "$result" -ne 0 ]; then
      failed=$((failed + 1))
      for f in a b; do echo "  -- output of $f:"; tail -n 5 "$work/$f.out" | sed 's/^/     /'; done
    else
      for f in a b; do
        head -n 3 "$work/$f.out" | sed "s/^/  $f said: /"
      done
    fi
    kill "$sim" 2>/dev/null
    exec {ready}<&-
    wait 2>/dev/null
    sim=
  done
done
total=$((${#pairs[@]} * rounds))
echo "$((total - failed)) of $total rounds kept every picture"
[ "$failed" -eq 0 ] || exit 1
if [ -n "$no_timens" ]; then
  . "$(cd "$(dirname "$0")/../../../scripts/tests" && pwd)/skip.sh"
  zel_skip_check "the pairings with a program in a time namespace of its own did not run: $no_timens"
fi
