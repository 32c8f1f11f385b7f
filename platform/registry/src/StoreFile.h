// The file at a store's path, looked at before anything is written to it. A file is used as
// a store only when it is one of ours (the schema below, format version 1, no damage that a
// quick check or our own rules of keys can find); anything else is refused with its reason
// and left byte for byte as it was: no journal switch, no -wal or -shm file, no new table.
// A new store is made only where no file is (or the user's own empty file of 0 bytes, which
// holds nothing): it is built completely beside the path and then linked into place, so nobody
// ever sees a store half made.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct sqlite3;

namespace zel {

class StoreWait;

class StoreFile {
public:
    enum class Kind {
        Missing,  // no file at the path
        Empty,    // a regular file of 0 bytes
        Store,    // one of our stores, checked
        Refused,  // not usable: `code` and `reason` tell why
        Changed,  // the file changed while it was looked at: look again
    };
    struct Finding {
        Kind kind = Kind::Refused;
        long code = 0;       // Windows error number of a refusal
        std::string reason;  // its reason, for "cannot be used (<reason>)"
        dev_t dev = 0;       // identity of the file that was checked
        ino_t ino = 0;
        mode_t mode = 0;     // its mode, made private
        bool wal = true;     // its header names WAL journal mode
    };

    // Looks at the file at `path` without writing to it. `path` holds no link among its
    // folders (the caller resolved them); a link as the file itself is refused. Only the user's
    // own regular file that its owner may write is read at all, and only with journals beside
    // it that are the user's own regular files with one name each. A file found Empty or a
    // Store is then made private on the descriptor that was checked (journals first, then the
    // file: group and others lose every bit); a refused file keeps its mode as well. A file
    // whose journal holds changes is read through it; the journals SQLite needs for that are
    // made private first (see MakeJournals), nothing else is created beside it. Locks of
    // other programs are waited for within `wait`.
    static Finding Inspect(const std::string& path, StoreWait& wait);

    // Makes a new store where no file exists. ERROR_SUCCESS when it made one, or when another
    // file appeared at the path meanwhile (the caller looks at that one); otherwise an error
    // with `reason`.
    static long Create(const std::string& path, std::string& reason);

    // Turns the empty file of 0 bytes that was found at `path` (`dev`, `ino`) into a new
    // store in place: the store is built whole beside it, and its bytes written into the file
    // under the database's own exclusive lock (waited for within `wait`), so nobody sees it
    // half made and no SQLite connection makes journals beside the empty file. ERROR_SUCCESS
    // also when the file was no longer that empty file (the caller looks again); otherwise an
    // error with `reason`, the file left empty.
    static long InitEmpty(const std::string& path, dev_t dev, ino_t ino, StoreWait& wait, std::string& reason);

    // The journals SQLite opens by name beside a store, made the user's own before it does:
    // each missing `-wal` and `-shm` (with `rollback`: the `-journal` of a store still in a
    // rollback journal mode instead) is created by this process (O_CREAT|O_EXCL|O_NOFOLLOW,
    // 0600); one that is there must be the user's own regular file with one name and is used
    // as it is (after a crash it holds committed settings), narrowed to the store's mode. `inUse`: a connection of this
    // process has the store open, so the journals are only looked at by name (a descriptor of
    // ours closed on them would drop that connection's locks). Empty, or the refusal's reason;
    // `identities` gets the journals that are there.
    struct Identity {
        std::string name;
        dev_t dev = 0;
        ino_t ino = 0;
    };
    static std::string MakeJournals(const std::string& path, mode_t storeMode, bool rollback, bool inUse,
                                    std::vector<Identity>& identities);

    // Compares what this process has open under the journals' names with what MakeJournals
    // checked (through /proc/self/fd, without opening anything). Empty when they are the same
    // files, else why not.
    static std::string CheckOpenJournals(const std::string& path, const std::vector<Identity>& identities);

    // Keeps SQLite from removing the journals of the connection `db` when it closes (they are
    // made and checked before SQLite opens them, so they stay): the WAL is kept, emptied when
    // the last connection closes and bounded in between.
    static int KeepJournals(sqlite3* db);

    // The rules that a store's keys obey and SQLite's checks cannot see, run on an open
    // connection. Empty when all hold, else what is wrong.
    static std::string CheckKeys(sqlite3* db);

    // The schema script of a new store (tables, index, the four hives, format version).
    static const char* Schema();
};

}  // namespace zel
