#!/usr/bin/python3
"""The run scripts as a user runs and ends them, one table over every script.

    run-scripts-end.py SOURCE BUILD      (run under scripts/with-xvfb)

Each row starts `make run` or a run script (run-main, run-dravik, run-lumbra, run-tool,
with-session) in a process group of its own, on the X display or without one, and ends it the
way its row says: normally, by Ctrl+C (SIGINT to the process group), by a closed terminal
(SIGHUP to the process group, its terminal gone) or by SIGTERM to the script alone. Then:

- no process of the run is still running 15 s after its end (this program is the subreaper of
  everything a row starts, so what a row leaves comes back to it, however deep);
- nothing of the run stays in /tmp, in TMPDIR or in the runtime folder, except the per-user
  folder of the cameras' lock and claim files (and the lock files of the programs' named
  mutexes), where two programs of the user meet. The rows run in a mount namespace with a
  private /tmp (the runtime folder is the suite's /tmp/runtime-<uid> there, TMPDIR a folder in
  it), so /tmp is listed exactly; where no namespace can be made, TMPDIR and the runtime folder
  are folders of this test and /tmp is looked at for session bus sockets;
- the exit status is the program's own (a signal's end: death by that signal, and make says
  so in its own words, never "wait: No child processes");
- no script runs a command substitution (`$(...)`, backquotes, `<(...)`) while it traps a
  signal, and the run scripts run none at all: bash 5.2 now and then loses a signal that comes while it takes one in, and the run
  goes on as if no Ctrl+C had come (every bash of a row traces what it runs, and the trace is
  read for substitutions in a script that has a trap on INT, HUP, TERM or QUIT set);
- what the row's program did: Dravik without a display saved its picture where it said,
  Lumbra said what it read, Framewick with the slide show ticked (HOME a folder other than the
  account's home, on the run's private bus) started the snap-in, `framewick /D` passed its
  exit code on.
Rows of the test's own scripts over the run scripts' shared parts (scripts/run-common,
scripts/private-bus): a Ctrl+C that came while the program was being started, before it was
there to get it, ends the run; a process of the run that ended and whose id the kernel then gave
to another process (a busy machine's ids go round) is taken for ended, and the run ends (these
rows run in a process-id space of their own, where the row hands the id on itself).
Also: `make help` names every target of the Makefile, `make unregister` removes the start
files of the tree's runs and leaves another tree's, and the simulators' options in the README
are the programs' own.
"""
import ctypes
import os
import pty
import pwd
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PR_SET_CHILD_SUBREAPER = 36
SOURCE, BUILD = (os.path.abspath(a) for a in sys.argv[1:3])
BIN = os.path.join(BUILD, "bin")
SCRIPTS = os.path.join(SOURCE, "scripts")
# How long a row's processes may take to end after the run itself has ended.
LEFT_BEHIND_S = 15
failures = []


def fail(row, what):
    failures.append(f"{row}: {what}")
    print(f"FAILED {row}: {what}", flush=True)


# --- Processes --------------------------------------------------------------------------


def descendants():
    """The processes below this one now (zombies left out), with their command lines."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(b")") + 2:].split()
        if len(fields) < 2 or fields[0] == b"Z":
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    found, queue = [], [os.getpid()]
    while queue:
        for child in children.get(queue.pop(), []):
            found.append(child)
            queue.append(child)
    return found


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return " ".join(w.decode(errors="replace") for w in f.read().rstrip(b"\0").split(b"\0"))
    except OSError:
        return "?"


def reap():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def wait_for_none(row, seconds):
    """Waits up to SECONDS for every process of the row to end; names and ends those left."""
    deadline = time.monotonic() + seconds
    while True:
        reap()
        left = descendants()
        if not left:
            return
        if time.monotonic() >= deadline:
            break
        time.sleep(0.1)
    fail(row, f"{len(left)} process(es) still running {seconds} s after the run ended: "
         + "; ".join(f"{p} {command_line(p)}" for p in left))
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for p in left:
            try:
                os.kill(p, sig)
            except ProcessLookupError:
                pass
        time.sleep(2)
        reap()
        left = descendants()
        if not left:
            return


# --- Files ------------------------------------------------------------------------------


def listing(roots, own):
    """Every path under the roots (not under OWN), with a letter for its kind."""
    found = set()
    for root in roots:
        for folder, dirs, files in os.walk(root):
            if folder == own or folder.startswith(own + "/"):
                dirs[:] = []
                continue
            for name in dirs + files:
                path = os.path.join(folder, name)
                if path == own:
                    continue
                try:
                    mode = os.lstat(path).st_mode
                except OSError:
                    continue
                kind = "d" if os.path.isdir(path) and not os.path.islink(path) else \
                    "s" if (mode & 0o170000) == 0o140000 else "l" if os.path.islink(path) else "f"
                found.add((path, kind))
    return found


def shared_per_user(path, kind, runtime):
    """What a run leaves on purpose: the per-user folders where the programs of the user meet
    (the cameras' folder with its lock and claim files, the named mutexes' lock files)."""
    if not path.startswith(runtime + "/"):
        return path == runtime and kind == "d"
    rest = path[len(runtime) + 1:]
    if kind == "d":
        return rest in ("korvath", "korvath/serial", "vellmar", "vellmar/mutex")
    # The external shutter's command slot outlives the program that wrote it, for the host.
    return kind == "f" and (re.fullmatch(r"korvath/[^/]+\.(lock|claim)", rest) is not None
                            or re.fullmatch(r"vellmar/mutex/[^/]+", rest) is not None or rest == "vellmar/command-slot")


# --- Command substitutions while a script traps signals ----------------------------------

# Sourced by every bash of a row (BASH_ENV): its commands traced into the row's trace file, each
# line naming the script's process, the process that ran the command, the file and the line. A
# substitution runs in a process of its own, and its lines start with "++". So do a trap's: in the
# script's own process, or in a background shell of it, which traces its other commands with one
# "+" (a substitution's process never does).
TRACE_BASH = r"""
if [ -n "${ZEL_RUN_TRACE:-}" ] && exec {zel_trace_fd}>>"$ZEL_RUN_TRACE"; then
  BASH_XTRACEFD=$zel_trace_fd
  PS4='+${$}:${BASHPID}:${BASH_SOURCE[0]##*/}:${LINENO}: '
  set -x
fi
"""
TRACE_LINE = re.compile(r"^(\++)(\d+):(\d+):([^:]*):(\d+): (.*)$")
TRAPPABLE = {"INT", "HUP", "TERM", "QUIT"}
# The run scripts and what they source take in no substitution at all, their traps set or not: bash
# 5.2 was also seen to hang in one at a script's start when a Ctrl+C came.
RUN_SCRIPTS = {"run-main", "run-dravik", "run-lumbra", "run-tool", "run-common", "private-bus", "with-session",
               "with-xvfb", "trap-safe", "ctrl-c", "process-ids"}


def check_trace(name, path):
    """Fails the row for every command substitution a script ran while it had a trap set on a
    signal a user or a terminal sends."""
    trapped = {}
    background = set()
    found = []
    for line in file_text(path).splitlines():
        m = TRACE_LINE.match(line)
        if not m:
            continue
        depth, script, process, source, number, command = len(m[1]), int(m[2]), int(m[3]), m[4], m[5], m[6]
        signals = trapped.setdefault(script, set())
        if depth == 1 and process != script:
            background.add(process)
        if depth == 1 and process == script and command.startswith("trap "):
            try:
                words = shlex.split(command)
            except ValueError:
                continue
            if len(words) < 3:
                continue
            named = {w.upper().removeprefix("SIG") for w in words[2:]} & TRAPPABLE
            if words[1] in ("-", ""):
                signals -= named
            else:
                signals |= named
        elif depth > 1 and process != script and process not in background and (signals or source in RUN_SCRIPTS):
            place = f"{source}:{number}"
            if place not in found:
                found.append(place)
                fail(name, f"{place} runs a command substitution"
                     + (f" while the script traps {'/'.join(sorted(signals))}" if signals else "")
                     + f" ({command}): a signal that comes then can be lost")


# --- One row ----------------------------------------------------------------------------


class World:
    """The test's own folders and the environment every row starts from."""

    def __init__(self, private_tmp, authority):
        self.private_tmp = private_tmp
        if private_tmp:
            self.own = "/tmp/run-scripts-end"
            os.makedirs(self.own, mode=0o700)
            self.tmpdir = "/tmp/tmpdir"
            self.runtime = f"/tmp/runtime-{os.getuid()}"
        else:
            self.own = tempfile.mkdtemp(prefix="run-scripts-end.", dir=os.environ.get("TMPDIR", "/tmp"))
            self.tmpdir = os.path.join(self.own, "tmp")
            self.runtime = os.path.join(self.own, "runtime")
        os.makedirs(self.tmpdir, mode=0o700, exist_ok=True)
        if private_tmp:
            # The X servers' socket folder, as the system makes it at its start (shared by every
            # server, never removed by one).
            os.mkdir("/tmp/.X11-unix")
            os.chmod("/tmp/.X11-unix", 0o1777)
        self.home = os.path.join(self.own, "home")
        os.makedirs(os.path.join(self.home, "Pictures"))
        self.store = os.path.join(self.own, "registry.db")
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("ZEL_", "DBUS_", "XDG_", "KORVATH_", "MAKE", "QT_"))
               and k not in ("MFLAGS", "CMAKE_FLAGS", "ASAN_CMAKE_FLAGS", "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY")}
        env.update(HOME=self.home, TMPDIR=self.tmpdir, ZEL_REGISTRY=self.store, KORVATH_SIM_ARGS="",
                   LC_ALL="C.UTF-8")
        if not private_tmp:
            env["XDG_RUNTIME_DIR"] = self.runtime
            os.makedirs(self.runtime, mode=0o700)
        if os.environ.get("ZEL_TESTS_STRICT"):
            env["ZEL_TESTS_STRICT"] = os.environ["ZEL_TESTS_STRICT"]
        self.env = env
        with open(os.path.join(self.own, "take-id.py"), "w") as f:
            f.write(TAKE_ID)
        self.trace_bash = os.path.join(self.own, "trace.bash")
        with open(self.trace_bash, "w") as f:
            f.write(TRACE_BASH)
        # A process-id space of a row's own, where it may say which id the next process gets
        # (as root, else as root of a user namespace of its own).
        self.pid_space = None
        for unshare in (["unshare", "-p", "-f", "--mount-proc"], ["unshare", "-r", "-p", "-f", "--mount-proc"]):
            probe = subprocess.run(unshare + ["sh", "-c", "echo 50 >/proc/sys/kernel/ns_last_pid"], capture_output=True)
            if probe.returncode == 0:
                self.pid_space = unshare
                break
        self.display = {}
        if os.environ.get("DISPLAY"):
            self.display["DISPLAY"] = os.environ["DISPLAY"]
            self.display["QT_QPA_PLATFORM"] = "xcb"
            if authority is not None:
                copy = os.path.join(self.own, "authority")
                with open(copy, "wb") as f:
                    f.write(authority)
                self.display["XAUTHORITY"] = copy

    def watched(self):
        return [self.tmpdir, self.runtime] + (["/tmp"] if self.private_tmp else [])

    def files(self):
        found = listing(self.watched(), self.own)
        if not self.private_tmp:
            # Session buses that listen where the system's configuration says.
            found |= {(os.path.join("/tmp", n), "s") for n in os.listdir("/tmp") if n.startswith("dbus-")}
        return found


def wait_for(predicate, seconds, process=None):
    """Polls PREDICATE; false at the deadline or as soon as PROCESS has ended."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        if process is not None and process.poll() is not None:
            return predicate()
        time.sleep(0.2)
    return False


def file_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def run_row(world, row):
    """Runs one row; returns (status, output, transcript) or None when it could not start."""
    name = row["name"]
    print(f"--- {name}", flush=True)
    env = dict(world.env)
    if row.get("display"):
        env.update(world.display)
    transcript = os.path.join(world.own, "transcript")
    if os.path.exists(transcript):
        os.remove(transcript)
    if row.get("answers") is not None:
        answers = os.path.join(world.own, "answers")
        with open(answers, "w") as f:
            f.write(row["answers"])
        env.update(ZEL_FORMS_SCRIPT=answers, ZEL_FORMS_TRANSCRIPT=transcript, ZEL_FORMS_SCRIPT_WAIT_S="120")
    env.update(row.get("env", {}))
    trace = os.path.join(world.own, "trace")
    if os.path.exists(trace):
        os.remove(trace)
    env.update(BASH_ENV=world.trace_bash, ZEL_RUN_TRACE=trace)
    before = world.files()
    terminal = row.get("terminal", False)
    output_path = os.path.join(world.own, "output")
    if terminal:
        # A terminal of its own, closed with the hangup as a terminal window is.
        master, slave = pty.openpty()
        out = slave
    else:
        out = open(output_path, "wb")

    def child():
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        signal.signal(signal.SIGQUIT, signal.SIG_DFL)

    process = subprocess.Popen(row["command"], env=env, cwd=world.own, stdin=subprocess.DEVNULL, stdout=out,
                               stderr=subprocess.STDOUT, start_new_session=True, preexec_fn=child)
    collected = bytearray()
    if terminal:
        os.close(slave)
        os.set_blocking(master, False)
    else:
        out.close()

    def drain():
        if not terminal:
            return
        while True:
            try:
                chunk = os.read(master, 65536)
            except (BlockingIOError, OSError):
                return
            if not chunk:
                return
            collected.extend(chunk)

    end = row["end"]
    if end != "normal":
        ready = row["ready"]
        def output_now():
            return bytes(collected).decode(errors="replace") if terminal else file_text(output_path)

        if not wait_for(lambda: (drain(), ready(world, file_text(transcript), output_now()))[1], 180, process):
            fail(name, "the run did not come up: " + file_text(output_path)[-3000:] + bytes(collected).decode(errors="replace")
                 + file_text(transcript))
        # The run is up: its programs, simulator and bus all run. Then its end.
        sig = {"INT": signal.SIGINT, "HUP": signal.SIGHUP, "TERM": signal.SIGTERM}[end.split()[0]]
        if end.endswith("group"):
            os.killpg(process.pid, sig)
        else:
            os.kill(process.pid, sig)
        if terminal:
            drain()
            os.close(master)
            terminal = False
    deadline = time.monotonic() + 240
    status = None
    while time.monotonic() < deadline:
        drain()
        status = process.poll()
        if status is not None:
            break
        time.sleep(0.1)
    if status is None:
        fail(name, "the run did not end within 240 s: "
             + "; ".join(f"{p} {file_text(f'/proc/{p}/wchan')} {command_line(p)}" for p in descendants()))
        os.killpg(process.pid, signal.SIGKILL)
        status = process.wait()
    if row.get("terminal") and terminal:
        drain()
        os.close(master)
    output = file_text(output_path) if not row.get("terminal") else bytes(collected).decode(errors="replace")
    wait_for_none(name, LEFT_BEHIND_S)
    left = sorted((p, k) for p, k in world.files() - before if not shared_per_user(p, k, world.runtime))
    if left:
        fail(name, "left behind: " + ", ".join(f"{p} ({k})" for p, k in left))
    check_trace(name, trace)
    return status, output, file_text(transcript)


# --- The table --------------------------------------------------------------------------


def shows(window):
    return lambda world, transcript, output: any(line.startswith(window + ":") for line in transcript.splitlines())


def says(words):
    return lambda world, transcript, output: words in output


def runs(command):
    """Ready once a process of the run has that command line (the command itself, which ends
    by the row's signal at any moment, unlike a shell that may be between two commands)."""
    return lambda world, transcript, output: any(command_line(p) == command for p in descendants())


def make(*arguments):
    # The package look made by the build is taken as done (-o), so that no row configures the
    # tree the other tests run from.
    return ["make", "-s", "-C", SOURCE, "-o", os.path.join(BUILD, ".deps-checked"), f"BUILD={BUILD}", "JOBS=2",
            *arguments]


CHOOSE_MODEL = 'frmSelectCameraBrand select:cmb="Korvath USB camera" click:cmdAction\n'


def dies_by(sig):
    return -sig


def check_make_lines(name, output, word):
    if "No child processes" in output:
        fail(name, "make said: " + output)
    if not re.search(r"make: \*\*\* \[Makefile:\d+: run\] " + word, output):
        fail(name, f"make did not say the run ended by '{word}': " + output)


def driver(world, name, body, common=True):
    """A script of the test's own that uses the run scripts' shared part as they do."""
    path = os.path.join(world.own, name)
    with open(path, "w") as f:
        f.write(f"set -euo pipefail\n. {SCRIPTS}/run-common\nrun_begin {name}\n{body}" if common
                else f"set -uo pipefail\n{body}")
    return ["bash", path]


# take-id PID MARK: once the process PID has ended and been collected, starts `sleep 600` under
# that very id (the kernel hands out the id after ns_last_pid) and writes the id into MARK. Run
# inside a process-id space of the row's own.
TAKE_ID = r"""
import os, sys, time
what, mark = sys.argv[1], sys.argv[2]
deadline = time.monotonic() + 60
pid = int(what)
while os.path.exists(f"/proc/{pid}"):
    if time.monotonic() > deadline:
        sys.exit(f"take-id: {pid} did not end")
    time.sleep(0.0005)
for _ in range(100):
    with open("/proc/sys/kernel/ns_last_pid", "w") as f:
        f.write(str(pid - 1))
    child = os.fork()
    if child == 0:
        os.setsid()
        os.execv("/bin/sleep", ["sleep", "600"])
    if child == pid:
        with open(mark, "w") as f:
            f.write(f"{pid}\n")
        sys.exit(0)
    os.kill(child, 9)
    os.waitpid(child, 0)
    if os.path.exists(f"/proc/{pid}"):
        break
sys.exit(f"take-id: could not start a process as {pid}")
"""


def pid_space(world, command, mark):
    """COMMAND as the child of a first process in a process-id space of its own, with a /proc
    of that space. Once COMMAND has ended, the process that a row gave an ended process's id to
    (take-id) must still run: the run stopped no stranger (the space ends with its first
    process, and that process with it)."""
    return world.pid_space + ["bash", "-c", 'mark=$1; shift; "$@"; status=$?\n'
                              'if [ -s "$mark" ] && read -r id <"$mark" && [ ! -e "/proc/$id" ]; then\n'
                              '  echo "the process given the id of an ended one was stopped"; exit 99\n'
                              'fi\nexit $status', "init", mark, *command]


def taken(world, mark):
    """The row's check that the ended process's id was really handed on (else it showed nothing)."""
    path = os.path.join(world.own, mark)

    def check(name, output, transcript):
        if not os.path.exists(path):
            fail(name, "the ended process's id was not handed to another process: " + output[-2000:])
    return check


def rows(world):
    pictures = os.path.join(world.home, "Pictures")
    table = [
        # Ctrl+C in the terminal of `make run` on a desktop.
        dict(name="make run, Ctrl+C", command=make("run"), display=True, answers=CHOOSE_MODEL,
             ready=shows("frmMain"), end="INT group", status=dies_by(signal.SIGINT),
             check=lambda n, out, t: check_make_lines(n, out, "Interrupt")),
        # The terminal window of `make run` closed.
        dict(name="make run, terminal closed", command=make("run"), display=True, answers=CHOOSE_MODEL,
             ready=shows("frmMain"), end="HUP group", terminal=True, status=dies_by(signal.SIGHUP)),
        # Ctrl+C while the run starts: its registration and simulator on their way.
        dict(name="run-main, Ctrl+C at its start", command=[f"{SCRIPTS}/run-main", BUILD], display=True,
             answers=CHOOSE_MODEL, ready=says("Private session bus of this run"), end="INT group",
             status=dies_by(signal.SIGINT)),
        # A Ctrl+C that came while the program was being started, before it was there to get it
        # (the script's own SIGINT, held until the program's id is kept): the run ends by it.
        dict(name="run-common, Ctrl+C while the program starts", display=False,
             command=driver(world, "program-start", "run_hold_signals\nkill -INT $$\nrun_program /bin/sleep 600\n"
                            "exit \"$run_status\"\n"),
             end="normal", status=dies_by(signal.SIGINT)),
        # A Ctrl+C that the script's bash did not act on (it took a command that ended just then
        # for one that caught the key itself, and ran no trap): the watcher marked it, and the
        # run ends by it where it waits next, before its program starts.
        dict(name="run-common, a Ctrl+C its bash did not act on", display=False,
             command=driver(world, "ctrl-c-missed", "trap '' INT\nkill -INT 0\n"
                            "until ctrl_c_came; do run_pause 0.01; done\nrun_release_signals\n"
                            "run_program /bin/sleep 600\nexit \"$run_status\"\n"),
             end="normal", status=dies_by(signal.SIGINT)),
        # A step of the run's start (as the registration) ended, was collected, and its id went to
        # another process before the run ended: the run's end does not wait for that process.
        dict(name="run-common, a start step's id taken by another process", display=False,
             command=driver(world, "helper-id", f"run_helper /bin/true\n"
                            f"python3 {world.own}/take-id.py \"$run_helper\" {world.own}/helper-id.taken\n"
                            "exit 0\n"),
             end="normal", status=0, taken="helper-id.taken"),
        # The simulator ended during the run (the keeper with it) and its id went to another
        # process: the run's end neither stops that process nor waits for it.
        dict(name="run-common, the simulator's id taken by another process", display=False,
             command=driver(world, "simulator-id", "run_start_simulator 'test simulator' sh -c 'echo ready; exec sleep 600'\n"
                            "kill -TERM \"$run_simulator\"\n"
                            "while [ -e \"/proc/$run_keeper\" ]; do sleep 0.01; done\n"
                            f"python3 {world.own}/take-id.py \"$run_simulator\" {world.own}/simulator-id.taken\n"
                            "exit 0\n"),
             end="normal", status=0, taken="simulator-id.taken"),
        # The bus daemon of a private bus ended during the run and its id went to another process:
        # the bus's end neither stops that process nor waits for it, and the command's status
        # is the run's.
        dict(name="private-bus, its daemon's id taken by another process", display=False,
             command=driver(world, "bus-daemon-id", f"exec {SCRIPTS}/private-bus bash -c '"
                            "daemon=$(pgrep -P \"$PPID\" -x dbus-daemon); kill -TERM \"$daemon\"; "
                            "while [ -e \"/proc/$daemon\" ]; do sleep 0.01; done; "
                            f"python3 {world.own}/take-id.py \"$daemon\" {world.own}/bus-daemon-id.taken; exit 5'\n",
                            common=False),
             end="normal", status=5, taken="bus-daemon-id.taken"),
        # `kill <pid>` of the script.
        dict(name="run-main, SIGTERM", command=[f"{SCRIPTS}/run-main", BUILD], display=True, answers=CHOOSE_MODEL,
             ready=shows("frmMain"), end="TERM alone", status=dies_by(signal.SIGTERM)),
        # The slide show ticked, HOME not the account's home, no XDG_DATA_HOME: the snap-in is
        # created on the run's private bus (its menu item comes), and the run ends normally.
        dict(name="run-main, slide show snap-in", command=[f"{SCRIPTS}/run-main", BUILD], display=True,
             answers=CHOOSE_MODEL + 'frmMain trigger:mnuView="SlideShow Tool" close\n', end="normal", status=0,
             check=check_snap_in),
        # Without a display: framewick /D, whose exit code the script passes on: 0, then 1 when
        # the pictures are in the folder already.
        dict(name="run-main, framewick /D", command=[f"{SCRIPTS}/run-main", BUILD], end="normal", status=0,
             check=lambda n, out, t: "12 pictures saved in" in out or fail(n, "no line on the pictures saved: " + out)),
        dict(name="run-main, framewick /D again", command=[f"{SCRIPTS}/run-main", BUILD], end="normal", status=1,
             check=lambda n, out, t: "error 1011" in out or fail(n, "no line on the picture already there: " + out)),
        # Dravik without a display: one picture taken and saved, where the script says.
        dict(name="run-dravik, no display", command=[f"{SCRIPTS}/run-dravik", BUILD], end="normal", status=0,
             check=lambda n, out, t: check_dravik_saved(n, out, pictures)),
        dict(name="run-dravik, terminal closed", command=[f"{SCRIPTS}/run-dravik", BUILD], display=True,
             answers="", ready=shows("CMainFrame"), end="HUP group", terminal=True, status=dies_by(signal.SIGHUP)),
        # Lumbra without a display: what it read, in one line.
        dict(name="run-lumbra, no display", command=[f"{SCRIPTS}/run-lumbra", BUILD], end="normal", status=0,
             check=lambda n, out, t: re.search(r"^Lumbra read the camera's thumbnails on .*/COM1: Camera \(12 pictures\)\.$",
                                               out, re.M) or fail(n, "no line on what Lumbra read: " + out)),
        dict(name="run-lumbra, Ctrl+C", command=[f"{SCRIPTS}/run-lumbra", BUILD], display=True, answers="",
             ready=shows("CMainFrame"), end="INT group", status=dies_by(signal.SIGINT)),
        dict(name="run-tool korreg, SIGTERM", command=[f"{SCRIPTS}/run-tool", BUILD, "korreg"], display=True,
             answers="", ready=shows("frmMain"), end="TERM alone", status=dies_by(signal.SIGTERM)),
        dict(name="run-tool trigwell /C, no display", command=[f"{SCRIPTS}/run-tool", BUILD, "trigwell", "/C"],
             end="normal", status=0),
        # The tests' session: a test run ended by Ctrl+C or a closed terminal.
        dict(name="with-session, Ctrl+C", command=[f"{SCRIPTS}/with-session", "sleep", "300"],
             ready=runs("sleep 300"), end="INT group", status=dies_by(signal.SIGINT)),
        dict(name="with-session, terminal closed", command=[f"{SCRIPTS}/with-session", "sleep", "300"],
             terminal=True, ready=runs("sleep 300"), end="HUP group", status=dies_by(signal.SIGHUP)),
        dict(name="with-session, SIGTERM", command=[f"{SCRIPTS}/with-session", "sleep", "300"],
             ready=runs("sleep 300"), end="TERM alone", status=dies_by(signal.SIGTERM)),
        # The tests' X server: a test run under it ended by Ctrl+C or a closed terminal.
        dict(name="with-xvfb, Ctrl+C", command=[f"{SCRIPTS}/with-xvfb", "sleep", "300"],
             ready=runs("sleep 300"), end="INT group", status=130),
        dict(name="with-xvfb, terminal closed", command=[f"{SCRIPTS}/with-xvfb", "sleep", "300"],
             terminal=True, ready=runs("sleep 300"), end="HUP group", status=dies_by(signal.SIGHUP)),
    ]
    return table


def check_snap_in(name, output, transcript):
    if "frmDisplayError" in transcript or "gave up" in transcript:
        fail(name, "the slide show snap-in did not start: " + output + transcript)


def check_dravik_saved(name, output, pictures):
    m = re.search(r"^Dravik saved the picture as (.*)$", output, re.M)
    if not m:
        fail(name, "no line naming the picture: " + output)
        return
    path = m.group(1)
    if os.path.dirname(path) != pictures:
        fail(name, f"the picture is not in the pictures folder {pictures}: {path}")
    try:
        with open(path, "rb") as f:
            head = f.read(3)
    except OSError as e:
        fail(name, f"the picture it names cannot be read: {e}")
        return
    if head != b"\xff\xd8\xff":
        fail(name, f"{path} is no JPEG picture")


def run_table(world):
    # Settings made earlier: the slide show enabled, as Tools > Options would.
    subprocess.run([f"{BIN}/zelreg", "import"], env=world.env, check=True, input=(
        "Vellmar Registry Export 1.0\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vellmar\\Framewick\\1.5\\Configs]\n\"Default\"=\"Default\"\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vellmar\\Framewick\\1.5\\Configs\\Default]\n"
        "\"EnabledSnapIns\"=\",FindKor,Slidora\"\n").encode())
    # ZEL_RUN_SCRIPTS_END_ROWS (a pattern) runs only the rows whose names it finds, for a
    # look at one row by hand.
    only = os.environ.get("ZEL_RUN_SCRIPTS_END_ROWS")
    for row in rows(world):
        if only and not re.search(only, row["name"]):
            continue
        if row.get("display") and not world.display:
            fail(row["name"], "no X display (run the test under scripts/with-xvfb)")
            continue
        if "taken" in row:
            if world.pid_space is None:
                print(f"--- {row['name']}: skipped, no process-id space of its own can be made here", flush=True)
                if os.environ.get("ZEL_TESTS_STRICT"):
                    fail(row["name"], "no process-id space of its own can be made here (ZEL_TESTS_STRICT)")
                continue
            row = dict(row, command=pid_space(world, row["command"], os.path.join(world.own, row["taken"])),
                       check=taken(world, row["taken"]))
        status, output, transcript = run_row(world, row)
        if row.get("status") is not None and status != row["status"]:
            fail(row["name"], f"ended with {status}, not {row['status']}: {output[-3000:]}")
        if "check" in row:
            row["check"](row["name"], output, transcript)


# --- The rows without a run -------------------------------------------------------------


def check_make_help_and_unregister(world):
    name = "make help"
    helped = subprocess.run(["make", "-s", "-C", SOURCE, "help"], capture_output=True, text=True, env=world.env)
    with open(os.path.join(SOURCE, "Makefile")) as f:
        makefile = f.read()
    targets = set()
    for line in re.findall(r"^\.PHONY:(.*)$", makefile, re.M):
        targets.update(line.split())
    listed = set(re.findall(r"^make ([a-z-]+)", helped.stdout, re.M))
    if helped.returncode != 0 or targets - listed:
        fail(name, f"targets not listed: {sorted(targets - listed)} ({helped.returncode}) {helped.stderr}")

    name = "make unregister"
    services = os.path.join(world.home, ".local/share/dbus-1/services")
    os.makedirs(services, exist_ok=True)
    ours = os.path.join(services, "org.zel.Server.Test.R1.service")
    others = os.path.join(services, "org.zel.Server.Test.R2.service")
    with open(ours, "w") as f:
        f.write(f"[D-BUS Service]\nName=org.zel.Server.Test.R1\nExec=/usr/bin/env ZEL_REGISTRY={BUILD}/run-registry.db "
                f"{BUILD}/bin/slidora --automation\n")
    with open(others, "w") as f:
        f.write(f"[D-BUS Service]\nName=org.zel.Server.Test.R2\nExec=/usr/bin/env ZEL_REGISTRY={BUILD}-other/r.db "
                f"{BUILD}-other/bin/slidora --automation\n")
    done = subprocess.run(["make", "-s", "-C", SOURCE, f"BUILD={BUILD}", "unregister"], capture_output=True, text=True,
                          env=world.env)
    if done.returncode != 0 or os.path.exists(ours) or not os.path.exists(others) or f"Removed {ours}" not in done.stdout:
        fail(name, f"({done.returncode}) {done.stdout}{done.stderr}; ours there: {os.path.exists(ours)}, "
             f"the other tree's there: {os.path.exists(others)}")
    os.remove(others)


def usage_options(program):
    run = subprocess.run([f"{BIN}/{program}", "--no-such-option"], capture_output=True, text=True)
    return set(re.findall(r"--[a-z-]+", run.stderr.split("usage:", 1)[-1].splitlines()[0]))


def check_readme_simulators():
    with open(os.path.join(SOURCE, "README.md")) as f:
        readme = f.read()
    for program in ("korvath-camsim", "korvath-serialsim"):
        m = re.search(r"build/bin/" + program + r" ((?:.|\n)*?)\n```", readme)
        given = set(re.findall(r"--[a-z-]+", m.group(1))) if m else set()
        own = usage_options(program)
        if not own or given != own:
            fail("README " + program, f"the README gives {sorted(given)}, the program takes {sorted(own)}")


# --- Start ------------------------------------------------------------------------------


def main():
    private = "--inside" in sys.argv
    if not private and os.environ.get("ZEL_RUN_SCRIPTS_END_OUTSIDE") is None:
        # A private /tmp: the test again, in a mount namespace of its own (as root, else as
        # root of a user namespace of its own).
        for unshare in (["unshare", "-m", "--propagation", "private"], ["unshare", "-r", "-m", "--propagation", "private"]):
            probe = subprocess.run(unshare + ["true"], capture_output=True)
            if probe.returncode == 0:
                os.execvp(unshare[0], unshare + [sys.executable, os.path.abspath(__file__), SOURCE, BUILD, "--inside"])
        print("no mount namespace can be made here: /tmp is looked at for session bus sockets", flush=True)
    # The X server's cookie, read before a private /tmp hides its file (the server itself is
    # reached on its abstract socket, which no mount hides).
    authority = None
    if os.environ.get("XAUTHORITY"):
        with open(os.environ["XAUTHORITY"], "rb") as f:
            authority = f.read()
    if private:
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp"], check=True)
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print("cannot become a subreaper", file=sys.stderr)
        return 1
    world = World(private, authority)
    try:
        if not os.environ.get("ZEL_RUN_SCRIPTS_END_ROWS"):
            check_readme_simulators()
            check_make_help_and_unregister(world)
        run_table(world)
    finally:
        if not private:
            shutil.rmtree(world.own, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    print("run-scripts-end: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
