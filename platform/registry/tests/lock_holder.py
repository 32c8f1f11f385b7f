# Another program that holds SQLite's lock on a store, for the tests of waiting for a lock.
#   lock_holder.py STORE write       an open write transaction (writers wait, readers go on)
#   lock_holder.py STORE exclusive   the file locked for itself (every other connection waits)
# Prints "held" once the lock is held; ends the transaction and exits at the first line (or
# the end) of its standard input, printing "released".
import sqlite3
import sys

store, kind = sys.argv[1], sys.argv[2]
con = sqlite3.connect(store, isolation_level=None, timeout=30)
if kind == "exclusive":
    con.execute("PRAGMA locking_mode=EXCLUSIVE")
    con.execute("BEGIN EXCLUSIVE")
    con.execute("SELECT count(*) FROM sqlite_schema").fetchall()
else:
    con.execute("BEGIN IMMEDIATE")
sys.stdout.write("held\n")
sys.stdout.flush()
sys.stdin.readline()
con.execute("COMMIT")
con.close()
sys.stdout.write("released\n")
sys.stdout.flush()
