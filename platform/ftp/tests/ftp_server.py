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
import argparse
import errno
import os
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
a = p.parse_args()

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

    handle_read_event = handle_read


def note(kind, path):
    if a.log:
        with open(a.log, "a") as f:
            f.write("%s %s\n" % (kind, path))


class Handler(FTPHandler):
    def on_file_received(self, file):
        note("received", file)

    def on_incomplete_file_received(self, file):
        note("incomplete", file)


Handler.authorizer = auth
Handler.abstracted_fs = LoginFS
Handler.dtp_handler = CutDTP
Handler.permit_foreign_addresses = False
Handler.auth_failed_timeout = 0

server = FTPServer(("127.0.0.1", 0), Handler)
sys.stdout.write("%d\n" % server.address[1])
sys.stdout.flush()
server.serve_forever()
