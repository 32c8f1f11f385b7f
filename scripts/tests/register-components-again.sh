#!/usr/bin/env bash
# scripts/register-components run again and again on one store, as every `make run` runs it:
# the first run registers every component (the in-process servers in one process, the slide
# show, the camera model); a run on a store that holds the stamp of this build registers
# nothing; a library rebuilt, a start file of the bus removed or --again registers everything
# again; a store that cannot be used ends the run with zelregsvr's status.
#
# The build is a folder of the test's own whose bin is the build's and whose libraries are
# links to the build's, so a library can be "rebuilt" (a copy in place of its link) without
# touching the build. Nothing registered is removed by hand but the camera model's key, whose
# return shows that a run registered.
#
#   register-components-again.sh BUILD
set -euo pipefail
real_build=$(cd "$1" && pwd -P)
scripts=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/register-again.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The programs' temporary folder (Framewick makes its work folder there) goes with $work.
export TMPDIR=$work/tmp
mkdir -m 700 "$TMPDIR"

build=$work/build
mkdir -p "$build/lib"
ln -s "$real_build/bin" "$build/bin"
for so in "$real_build"/lib/lib*.so; do ln -s "$so" "$build/lib/"; done
zelreg=$real_build/bin/zelreg

export HOME=$work/home ZEL_REGISTRY=$work/registry.db
unset XDG_DATA_HOME DBUS_SESSION_BUS_ADDRESS
mkdir -p "$HOME"
start_files=$HOME/.local/share/dbus-1/services
models='HKEY_LOCAL_MACHINE\SOFTWARE\Vellmar\Framewick\1.5\Models'

failed=0
check() {  # WHAT COMMAND...: the command must succeed
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what"
    failed=1
  fi
}
registered() {  # a class by its ProgID
  "$zelreg" export "HKEY_CLASSES_ROOT\\$1" 2>/dev/null | grep -qF "[HKEY_CLASSES_ROOT\\$1]"
}
model_there() {
  "$zelreg" export "$models" 2>/dev/null | grep -qF '"Korvath USB camera"="KorV331.CBase"'
}
model_gone() { ! model_there; }
forget_model() {
  printf '%s\n' 'Vellmar Registry Export 1.0' '' "[-$models]" | "$zelreg" import
}
start_file_there() { compgen -G "$start_files/org.zel.Server.Slidora1.*.service" > /dev/null; }
register() {  # [ARGUMENTS...]: the script on the test's build, its status in rc
  rc=0
  "$scripts/register-components" "$build" "$@" > "$work/out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { echo "register-components ended with $rc:"; cat "$work/out"; }
}

# A new store: everything, the in-process servers of several libraries among them.
register
check "first run: status 0" [ "$rc" -eq 0 ]
for progid in KorV331.CBase Tagsift.CTagsifter ZelErr.CMiscUtils YarvNV.YarvNVControl Slidora1.CFWKSnapin; do
  check "first run: $progid registered" registered "$progid"
done
check "first run: the camera model" model_there
check "first run: the slide show's start file" start_file_there

# The same build on the same store: nothing is registered again.
forget_model
register
check "second run: status 0" [ "$rc" -eq 0 ]
check "second run: nothing registered again" model_gone

# --again registers whatever the stamp says.
register --again
check "--again: registered" model_there

# A start file of the bus removed: registered again, the file back.
forget_model
rm -f "$start_files"/org.zel.Server.Slidora1.*.service
register
check "start file removed: registered again" model_there
check "start file removed: the file is back" start_file_there

# A library rebuilt (another file under its name): registered again.
forget_model
rm "$build/lib/libKorV33.so"
cp "$real_build/lib/libKorV33.so" "$build/lib/libKorV33.so"
chmod go-w "$build/lib/libKorV33.so"
register
check "library rebuilt: registered again" model_there
check "library rebuilt: its class there" registered KorV331.CBase
register
forget_model
register
check "library rebuilt, then a second run: nothing registered again" model_gone

# Another store, one that cannot be used (an empty file, read-only, even for root):
# zelregsvr's status 6 and its reason; once it can be used, everything is registered there.
export ZEL_REGISTRY=$work/second.db
: > "$ZEL_REGISTRY"
chmod 0400 "$ZEL_REGISTRY"
register
check "read-only store: status 6" [ "$rc" -eq 6 ]
check "read-only store: the reason" grep -q 'read-only' "$work/out"
chmod 0600 "$ZEL_REGISTRY"
register
check "store usable again: registered" model_there
check "store usable again: a class there" registered Tagsift.CTagsifter

[ "$failed" -eq 0 ] || exit 1
echo "register-components-again: passed"
