#!/usr/bin/env bash
# The private buses' daemon wrapper (scripts/bus/dbus-daemon), run by dbus-run-session as the
# scripts run it:
#   1. other copies of the wrapper on PATH (this folder through a link, the copy of a second
#      checkout, an older copy that hands on to the first other daemon on PATH): the bus
#      starts and answers, and the run ends;
#   2. with standard error closed the daemon lives through three reloads of its configuration
#      (each of which it reports on standard error);
#   3. what the daemon writes reaches standard error as it is, bytes that are not UTF-8 and NULs
#      included, except the line about the file descriptor limit and its "Reloaded
#      configuration" lines;
#   4. a daemon that forks leaves its caller's output as the real one does:
#      `addr=$(dbus-daemon --session --fork --print-address)` returns within 5 s, also when the
#      caller reads standard error with it.
# Every run is bounded by a generous limit, so a wrapper that execs itself for ever fails the
# test instead of hanging it.
#
#   bus-wrapper.sh SCRIPTS_FOLDER
set -euo pipefail
scripts=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/bus-wrapper.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset DBUS_SESSION_BUS_ADDRESS
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
system_path=$PATH

# 1. Copies of the wrapper on PATH.
ln -s "$scripts" "$work/linked"
mkdir "$work/second-checkout" "$work/older"
cp "$scripts/bus/dbus-daemon" "$work/second-checkout/"
# An older copy: skips only its own folder, by name.
cat > "$work/older/dbus-daemon" <<'OLDER'
#!/usr/bin/env bash
here=$(cd "$(dirname "$0")" && pwd)
IFS=: read -ra dirs <<< "$PATH"
for d in "${dirs[@]}"; do
  [ "$(cd "$d" 2>/dev/null && pwd)" = "$here" ] && continue
  [ -x "$d/dbus-daemon" ] && exec "$d/dbus-daemon" "$@"
done
exit 127
OLDER
chmod +x "$work/older/dbus-daemon"
for layout in "$scripts/bus:$work/linked/bus" "$work/linked/bus:$scripts/bus" \
              "$scripts/bus:$work/second-checkout" "$work/second-checkout:$scripts/bus:$work/linked/bus" \
              "$scripts/bus:$work/older" "$work/older:$scripts/bus"; do
  began=$SECONDS
  rc=0
  id=$(PATH=$layout:$system_path timeout 120 dbus-run-session -- \
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId \
    2>"$work/err") || rc=$?
  if [ "$rc" -ne 0 ] || [ -z "$id" ]; then
    fail "PATH=$layout: exit $rc, $(cat "$work/err")"
  else
    echo "PATH=$layout: the bus answered in $((SECONDS - began)) s"
  fi
done

# 2. Standard error closed: three reloads, then the daemon is still there.
rc=0
PATH=$scripts/bus:$system_path timeout 120 dbus-run-session -- bash -c '
  for i in 1 2 3; do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ReloadConfig \
      >/dev/null 2>"$1/reload.err" || { echo "reload $i: $(cat "$1/reload.err")"; exit 1; }
  done
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId >/dev/null
' reload "$work" >"$work/reload.out" 2>&- || rc=$?
[ "$rc" -eq 0 ] || fail "standard error closed: exit $rc, $(cat "$work/reload.out")"

# 3. The filter over a stand-in daemon that writes every kind of line and ends.
mkdir "$work/stand-in"
cat > "$work/stand-in/dbus-daemon" <<'STANDIN'
#!/usr/bin/env bash
printf 'first\n\377\376 not UTF-8\nwith\0NUL\ndbus-daemon[12]: [session uid=0 pid=12] org.freedesktop.DBus.Error.AccessDenied: Failed to set fd limit to 65536: Operation not permitted\ndbus-daemon[12]: [session uid=0 pid=12] Reloaded configuration\nReloaded configuration of another kind\nlast\n' >&2
STANDIN
chmod +x "$work/stand-in/dbus-daemon"
printf 'first\n\377\376 not UTF-8\nwith\0NUL\nReloaded configuration of another kind\nlast\n' >"$work/expected"
PATH=$scripts/bus:$work/stand-in:$system_path timeout 60 "$scripts/bus/dbus-daemon" 2>"$work/filtered" ||
  fail "the stand-in daemon through the wrapper: exit $?"
# The filter writes on after the daemon has ended: wait for its last line.
for _ in $(seq 1 600); do
  cmp -s "$work/filtered" "$work/expected" && break
  sleep 0.1
done
cmp -s "$work/filtered" "$work/expected" || fail "filtered standard error: $(od -c "$work/filtered" | head -5)"

# 4. A forked daemon: the caller's command substitution ends once the daemon has said its
# address. The daemon's process id goes to a file of its own, so it is ended whatever happens.
for capture in "" "2>&1"; do
  rc=0
  : >"$work/fork.pid"
  PATH=$scripts/bus:$system_path timeout 5 bash -c \
    "addr=\$(dbus-daemon --session --fork --print-address=1 --print-pid=3 3>\"\$1\" $capture) && printf '%s\n' \"\$addr\"" \
    fork "$work/fork.pid" >"$work/fork.out" 2>"$work/fork.err" || rc=$?
  pid=$(tr -dc '0-9' <"$work/fork.pid")
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  if [ "$rc" -ne 0 ]; then
    fail "\$(dbus-daemon --fork --print-address $capture): exit $rc (124: still waiting after 5 s), $(cat "$work/fork.err")"
  elif ! grep -q '^unix:' "$work/fork.out"; then
    fail "\$(dbus-daemon --fork --print-address $capture) gave no address: $(cat "$work/fork.out")"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "bus-wrapper: all passed"
