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
        // Its own rollback journal holds something (a transaction a crash left): it could not
        // be read without replaying that journal, so the checks of a store are made by the
        // connection that opens it, after the replay and before anything else is written.
        bool checkAfterOpen = false;
    };
    // A file beside (or at) a store's path, by name and identity.
    struct Identity {
        std::string name;
        dev_t dev = 0;
        ino_t ino = 0;
        bool made = false;  // made by this process in this call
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
    // `made`: the new store, when this call put it at the path.
    static long Create(const std::string& path, std::string& reason, Identity* made = nullptr);

    // Turns the empty file of 0 bytes that was found at `path` (`dev`, `ino`) into a new
    // store in place: the store is built whole beside it, and its bytes written into the file
    // under the database's own exclusive lock (waited for within `wait`), so nobody sees it
    // half made and no SQLite connection makes journals beside the empty file. ERROR_SUCCESS
    // also when the file was no longer that empty file (the caller looks again); otherwise an
    // error with `reason`, the file left empty.
    static long InitEmpty(const std::string& path, dev_t dev, ino_t ino, StoreWait& wait, std::string& reason);

    // The journals SQLite may open by name beside a store (`-wal`, `-shm`, `-journal`), made
    // the user's own before it does, whatever the journal mode: each missing one is created by
    // this process (O_CREAT|O_EXCL|O_NOFOLLOW, 0600), except, with `rollback` (a store still in
    // a rollback journal mode), its `-wal` and `-shm`, whose presence would open it in WAL mode;
    // one that is there must be the user's own regular file with one name and is used as it is
    // (after a crash it holds committed settings), narrowed to the store's mode. A `-journal`
    // made so is empty and never replayed. `inUse`: a connection of this process has the store
    // open, so the journals are only looked at by name (a descriptor of ours closed on them
    // would drop that connection's locks). Empty, or the refusal's reason (what this call made
    // is then removed again); `identities` gets the journals that are there.
    static std::string MakeJournals(const std::string& path, mode_t storeMode, bool rollback, bool inUse,
                                    std::vector<Identity>& identities);

    // Removes what an open that ended in a refusal made: each file of `made` made there that is
    // still the one made (by identity) and empty, and with `all` every one of them, empty or not
    // (a new store made in that open, and its journals).
    static void RemoveMade(const std::vector<Identity>& made, bool all);

    // Looks at the journals beside a store that is not there yet: each one that is there must
    // be the user's own regular file with one name, as beside a store. Empty, or the reason.
    static std::string CheckJournalsOfMissing(const std::string& path);

    // The name of the SQLite file system every connection to a store uses: SQLite's own, except
    // that a journal (`-journal`, `-wal`) it opens must be the user's own regular file with one
    // name, the same before and after the open; anything else is refused before a byte of it is
    // read (closing the moment between the checks above and SQLite's open of a journal by name).
    static const char* Vfs();
    // The reason of the last journal that file system refused in this thread (and forgets it);
    // empty when none.
    static std::string TakeJournalRefusal();

    // The checks of a store (tables, format, damage, keys) on an open connection: a Finding of
    // Kind::Store when all hold, else the refusal.
    static Finding CheckStore(sqlite3* db);

    // Why a write of the store failed where the system's file-size limit (ulimit -f) stopped it.
    static std::string FileSizeLimitReason();

    // Why a store on a file system that refuses locks (ENOLCK: a network file system without
    // its lock service) is not used: without locks, two programs would write it at once.
    static std::string NoLocksReason();
    // Whether the file system of the store at `path` refuses the locks that the store and
    // SQLite take (tried on the store's own -journal, a file nobody locks otherwise): SQLite
    // reports such a refusal as another program's lock, so a wait asks this before it waits.
    // False where locks are had, or where it cannot be told (no such journal).
    static bool LocksRefused(const std::string& path);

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
