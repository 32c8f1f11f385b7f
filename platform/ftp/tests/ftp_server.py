# A real FTP server on loopback for the tests (pyftpdlib). Prints its port on the first line
# of its output and serves until killed.
#   --root DIR          the server's root folder
#   --user U --password P   a user with full rights, home = root
#   --reader U          a user (password P as well) that may list and read but not write
#   --login-dir /a/b    folder the server puts a user in after login (default "/")
#   --cut-after N       break every upload after N bytes (a connection lost mid-transfer)
#   --log FILE          append "received <path>" / "incomplete <path>" lines per upload,
#                       "renamed <from> <to>" and "deleted <path>" per rename and deletion done
#   --no-replace        a rename onto an existing file is refused (550), as servers on file
#                       systems whose rename does not replace a file answer
#   --keep NAME         deleting a file of that name is refused (550), as for a file another
#                       program holds open
#   --no-rename         every rename is refused (550) after RNFR was accepted, as by servers
#                       that do not allow renaming
#   --no-rename-from SUFFIX   renaming a file whose name ends with SUFFIX is refused (550)
#   --drop-after N      drop the connection (control and data, no reply) once an upload has
#                       brought N bytes, as a network that goes away mid-transfer; the partial
#                       file stays, as on a real server
#   --stay-away         after such a drop, close every new connection at once (no greeting)
#                       for the rest of that attempt: until the server gets SIGUSR1
#   --digests           after each rename also log "content <to> <sha256 of the file>"
#   --no-mdtm           MDTM is an unknown command (500), as on servers that do not tell
#                       when a file was changed
#   --huge-listing MB   every name listing (NLST) is that many MB of made-up names, made as it
#                       is sent (the folder's own names are not in it)
#   --slow-tidying S    answer the commands of a publisher's tidying (a name listing, MDTM, and
#                       any command on an aside name ending in ".old") only after S seconds,
#                       without holding up the other commands
#   --slow-all S        answer every command, the greeting included, only after S seconds
# SIGUSR2 moves the server's clock an hour on: every file received from then on is stamped
# that much later (as if an hour had passed on the server).
# The log also gets "listed <folder>" for every name listing (NLST).
import argparse
import errno
import hashlib
import os
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

p = argparse.ArgumentParser()
p.add_argument("--root", required=True)
p.add_argument("--user", required=True)
p.add_argument("--password", required=True)
p.add_argument("--reader")
p.add_argument("--login-dir", default="/")
p.add_argument("--cut-after", type=int, default=0)
p.add_argument("--log")
p.add_argument("--no-replace", action="store_true")
p.add_argument("--keep")
p.add_argument("--no-rename", action="store_true")
p.add_argument("--no-rename-from")
p.add_argument("--drop-after", type=int, default=0)
p.add_argument("--stay-away", action="store_true")
p.add_argument("--digests", action="store_true")
p.add_argument("--no-mdtm", action="store_true")
p.add_argument("--huge-listing", type=int, default=0)
p.add_argument("--slow-tidying", type=float, default=0)
p.add_argument("--slow-all", type=float, default=0)
a = p.parse_args()

# Whether the server stays away after a dropped connection (until SIGUSR1).
away = {"now": False}


def come_back(signum, frame):
    away["now"] = False


signal.signal(signal.SIGUSR1, come_back)

clock = {"ahead": 0}


def hour_on(signum, frame):
    clock["ahead"] += 3600


signal.signal(signal.SIGUSR2, hour_on)

auth = DummyAuthorizer()
auth.add_user(a.user, a.password, a.root, perm="elradfmwMT")
if a.reader:
    auth.add_user(a.reader, a.password, a.root, perm="elr")


class LoginFS(AbstractedFS):
    def __init__(self, root, cmd_channel):
        super().__init__(root, cmd_channel)
        self.cwd = a.login_dir

    def rename(self, src, dst):
        if a.no_rename or (a.no_rename_from and src.endswith(a.no_rename_from)):
            raise OSError(errno.EACCES, os.strerror(errno.EACCES))
        if a.no_replace and os.path.lexists(dst):
            raise OSError(errno.EEXIST, os.strerror(errno.EEXIST))
        super().rename(src, dst)
        note("renamed", self.fs2ftp(src) + " " + self.fs2ftp(dst))
        if a.digests:
            with open(dst, "rb") as f:
                note("content", self.fs2ftp(dst) + " " + hashlib.sha256(f.read()).hexdigest())

    def remove(self, path):
        if a.keep and os.path.basename(path) == a.keep:
            raise OSError(errno.EACCES, os.strerror(errno.EACCES))
        super().remove(path)
        note("deleted", self.fs2ftp(path))


class CutDTP(DTPHandler):
    def handle_read(self):
        super().handle_read()
        if a.cut_after and self.tot_bytes_received >= a.cut_after and not self._closed:
            self.transfer_finished = False
            self._resp = ("426 Connection closed; transfer aborted.", lambda *x: None)
            self.close()
        elif a.drop_after and self.tot_bytes_received >= a.drop_after and not self._closed:
            # The network goes away: both connections end without a word.
            self.transfer_finished = False
            self._resp = None
            if a.stay_away:
                away["now"] = True
            cmd = self.cmd_channel
            cmd.close()
            if cmd._idler is not None and not cmd._idler.cancelled:
                cmd._idler.cancel()

    handle_read_event = handle_read


def note(kind, path):
    if a.log:
        with open(a.log, "a") as f:
            f.write("%s %s\n" % (kind, path))


def made_up_names(megabytes):
    line = b"." + b"n" * 90 + b".%020d.part\r\n"
    for i in range(megabytes * 1024 * 1024 // len(line % 0) + 1):
        yield line % i


def tidying(cmd, arg):
    return cmd in ("NLST", "MDTM") or (arg or "").endswith(".old")


class Handler(FTPHandler):
    def handle(self):
        if away["now"]:
            self.close()
            return
        if a.slow_all:
            self.ioloop.call_later(a.slow_all, self.greet_late)
            return
        super().handle()

    def greet_late(self):
        if not self._closed:
            super().handle()

    def process_command(self, cmd, *args, **kwargs):
        delay = a.slow_all or (a.slow_tidying if tidying(cmd, args[0] if args else "") else 0)
        if delay:
            self.ioloop.call_later(delay, self.process_late, cmd, args, kwargs)
            return
        super().process_command(cmd, *args, **kwargs)

    def process_late(self, cmd, args, kwargs):
        if not self._closed:
            super().process_command(cmd, *args, **kwargs)

    def ftp_NLST(self, path):
        note("listed", self.fs.fs2ftp(path))
        if a.huge_listing:
            from pyftpdlib.handlers import BufferedIteratorProducer
            producer = BufferedIteratorProducer(made_up_names(a.huge_listing))
            self.push_dtp_data(producer, isproducer=True, cmd="NLST")
            return path
        return super().ftp_NLST(path)

    def on_file_received(self, file):
        if clock["ahead"]:
            t = os.stat(file).st_mtime + clock["ahead"]
            os.utime(file, (t, t))
        note("received", file)

    def on_incomplete_file_received(self, file):
        note("incomplete", file)


Handler.authorizer = auth
if a.no_mdtm:
    Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k != "MDTM"}
Handler.abstracted_fs = LoginFS
Handler.dtp_handler = CutDTP
Handler.permit_foreign_addresses = False
Handler.auth_failed_timeout = 0

server = FTPServer(("127.0.0.1", 0), Handler)
sys.stdout.write("%d\n" % server.address[1])
sys.stdout.flush()
server.serve_forever()
