#include "StoreFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "StoreWait.h"
#include "files/RegularFile.h"
#include "registry/RegTypes.h"
#include "registry/Registry.h"

namespace zel {

namespace {

// The WAL kept beside a store is cut back to this size when it has grown past it.
constexpr int kKeptWalBytes = 1 << 20;

// The byte range of the database's shared lock (SQLite's file format: 510 bytes after the
// pending and reserved bytes at 1 GiB). Holding a read lock there keeps every writer of a
// database in rollback mode out, and keeps the last connection of a WAL database from
// folding its journal into the file and removing it.
constexpr off_t kSharedFirst = 0x40000002;
constexpr off_t kSharedSize = 510;

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " folded TEXT NOT NULL,"
    " readonly INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE(parent, folded));"
    "CREATE TABLE IF NOT EXISTS vals("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " folded TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, folded));"
    "CREATE INDEX IF NOT EXISTS vals_order ON vals(key, id);"
    "INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES"
    " (1, 0, 'HKEY_CLASSES_ROOT', 'hkey_classes_root'),"
    " (2, 0, 'HKEY_CURRENT_USER', 'hkey_current_user'),"
    " (3, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine'),"
    " (4, 0, 'HKEY_USERS', 'hkey_users');"
    "PRAGMA user_version = 1;";

constexpr int kFormatVersion = 1;

// Closes a descriptor when the look ends.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Closes a connection when the look ends.
struct Db {
    sqlite3* db = nullptr;
    ~Db() {
        if (db) sqlite3_close_v2(db);
    }
};

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

long CodeOfErrno(int e) { return e == EACCES || e == EPERM ? ERROR_ACCESS_DENIED : ERROR_REGISTRY_IO_FAILED; }

// What was found in the file `st` that was checked.
StoreFile::Finding Found(StoreFile::Kind kind, const struct stat& st, bool wal) {
    StoreFile::Finding f;
    f.kind = kind;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.mode = st.st_mode & 0700;
    f.wal = wal;
    return f;
}

StoreFile::Finding Refusal(long code, std::string reason) {
    StoreFile::Finding f;
    f.kind = StoreFile::Kind::Refused;
    f.code = code;
    f.reason = std::move(reason);
    return f;
}

// The path as an SQLite file name with its query: every byte that is not plainly safe is
// percent-encoded, so that "?", "#" and "%" in a folder name stay part of the path.
std::string Uri(const std::string& path, const char* query) {
    std::string out = "file:";
    if (!path.empty() && path[0] == '/') out += "//";
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            char b[4];
            std::snprintf(b, sizeof b, "%%%02X", c);
            out += b;
        }
    }
    out += '?';
    out += query;
    return out;
}

// The schema objects of a database, one text per object (type, name, table, statement).
int SchemaRows(sqlite3* db, std::vector<std::string>& rows) {
    rows.clear();
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db,
                                "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema "
                                "ORDER BY type, name",
                                -1, &s, nullptr);
    if (rc != SQLITE_OK) return rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < 4; ++i) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
            row += t ? t : "";
            row += '\x1f';
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(s);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The schema objects of a store as this version makes it, read from a store built in memory.
const std::vector<std::string>& ExpectedSchema() {
    // Kept for the whole process (never destroyed, so a store opened late at exit finds it).
    static const auto* rows = [] {
        auto* r = new std::vector<std::string>;
        Db mem;
        if (sqlite3_open_v2(":memory:", &mem.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
            sqlite3_exec(mem.db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK)
            SchemaRows(mem.db, *r);
        return r;
    }();
    return *rows;
}

// One integer from a statement of one row and one column.
int QueryInt(sqlite3* db, const char* sql, long long& value) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) value = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return rc == SQLITE_ROW ? SQLITE_OK : rc == SQLITE_DONE ? SQLITE_ERROR : rc;
}

// The refusal of a database that SQLite itself could not read.
StoreFile::Finding SqliteRefusal(sqlite3* db, int rc) {
    // A journal that the store's file system would not open is named with its reason.
    std::string journal = StoreFile::TakeJournalRefusal();
    if (!journal.empty()) return Refusal(ERROR_ACCESS_DENIED, journal);
    // A lock the file system refused, which SQLite tells as another program's.
    if (StoreWait::TakeNoLocks()) return Refusal(ERROR_REGISTRY_IO_FAILED, StoreFile::NoLocksReason());
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    switch (rc & 0xFF) {
    case SQLITE_NOTADB:
        return Refusal(ERROR_REGISTRY_CORRUPT, msg);
    case SQLITE_CORRUPT:
        return Refusal(ERROR_REGISTRY_CORRUPT, "it is damaged: " + msg);
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return Refusal(ERROR_ACCESS_DENIED, msg);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Refusal(ERROR_REGISTRY_IO_FAILED, "it stays locked by another program");
    default:
        return Refusal(ERROR_REGISTRY_IO_FAILED, msg);
    }
}

// Whether the integrity check's verdict is that a page could not be fetched (SQLite's words for a
// read of the page that failed, whatever its contents), rather than that something read is wrong.
bool PageNotFetched(const std::string& verdict) {
    return verdict.find("failed to get page") != std::string::npos ||
           verdict.find("unable to get the page") != std::string::npos;
}

// An allocation the size of a few pages of the check's cache: where it fails, the check's page
// failed for want of memory.
constexpr sqlite3_uint64 kMemoryProbeBytes = 1 << 20;

// Everything that makes the database on `db` one of our stores; Store when it is.
StoreFile::Finding Check(sqlite3* db) {
    long long version = 0;
    int rc = QueryInt(db, "PRAGMA user_version", version);
    if (rc != SQLITE_OK) return SqliteRefusal(db, rc);
    std::vector<std::string> rows;
    rc = SchemaRows(db, rows);
    if (rc != SQLITE_OK) return SqliteRefusal(db, rc);
    // A later format keeps the table of keys; without it the file is another program's.
    bool hasKeys = false;
    for (const auto& row : rows) hasKeys = hasKeys || row.rfind("table\x1fkeys\x1f", 0) == 0;
    if (version > kFormatVersion && hasKeys)
        return Refusal(ERROR_REGISTRY_CORRUPT, "it was made by a newer version of the suite (store format " +
                                                   std::to_string(version) + ")");
    if (rows != ExpectedSchema())
        return Refusal(ERROR_REGISTRY_CORRUPT, rows.empty() ? "it is an empty database, not a settings store"
                                                            : "it is another program's database, not a settings store");
    if (version != kFormatVersion)
        return Refusal(ERROR_REGISTRY_CORRUPT, "its store format is " + std::to_string(version) + ", not " +
                                                   std::to_string(kFormatVersion));
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &s, nullptr);
    if (rc != SQLITE_OK) return SqliteRefusal(db, rc);
    rc = sqlite3_step(s);
    std::string verdict;
    if (rc == SQLITE_ROW) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        verdict = t ? t : "";
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_ROW) return SqliteRefusal(db, rc);
    if (verdict != "ok" && PageNotFetched(verdict)) {
        // A page the check could not fetch is no damage by itself: the memory for it ran out
        // (a process near its address-space limit) or the disk failed. A sound store is never
        // called damaged (nor the file's removal advised) for it.
        void* probe = sqlite3_malloc64(kMemoryProbeBytes);
        const bool memory = probe == nullptr;
        sqlite3_free(probe);
        std::replace(verdict.begin(), verdict.end(), '\n', ' ');
        if (memory)
            return Refusal(ERROR_OUTOFMEMORY, "there was not enough memory to check it (" + verdict + ")");
        return Refusal(ERROR_REGISTRY_IO_FAILED, "a part of it could not be read (" + verdict + ")");
    }
    if (verdict != "ok") return Refusal(ERROR_REGISTRY_CORRUPT, "it is damaged: " + verdict);
    std::string keys = StoreFile::CheckKeys(db);
    if (!keys.empty()) return Refusal(ERROR_REGISTRY_CORRUPT, "it is damaged: " + keys);
    StoreFile::Finding ok;
    ok.kind = StoreFile::Kind::Store;
    return ok;
}

// The store's file system, as the store's connections use it (SQLite's default one).
sqlite3_vfs* gPlainVfs = nullptr;

// Every lock the store takes itself goes through the system call that SQLite's file system
// locks with (the "fcntl" of its table of system calls), so the store's own locks and SQLite's
// meet the same file system: where a test stands in for one without locks by replacing that
// call (xSetSystemCall), it does so for both.
int LockCall(int fd, int cmd, struct flock* lk) {
    StoreFile::Vfs();
    using Fcntl = int (*)(int, int, ...);
    sqlite3_syscall_ptr call = gPlainVfs && gPlainVfs->iVersion >= 3 && gPlainVfs->xGetSystemCall
                                   ? gPlainVfs->xGetSystemCall(gPlainVfs, "fcntl")
                                   : nullptr;
    return call ? reinterpret_cast<Fcntl>(call)(fd, cmd, lk) : ::fcntl(fd, cmd, lk);
}

// A byte of a file that neither SQLite nor the store locks otherwise: just past the shared
// lock range.
constexpr off_t kProbeByte = kSharedFirst + kSharedSize;

// Tries a write lock on the file on `fd` (opened for writing) of each kind the store relies
// on: on the open file description (the store's own locks) and on the process (SQLite's),
// each released at once. ENOLCK where the file system refuses either (a network file system
// without its lock service); 0 where both are had, or held by someone else (locks work).
int ProbeLocks(int fd) {
#ifdef F_OFD_SETLK
    const int kinds[] = {F_OFD_SETLK, F_SETLK};
#else
    const int kinds[] = {F_SETLK};
#endif
    for (const int kind : kinds) {
        struct flock lk;
        std::memset(&lk, 0, sizeof lk);
        lk.l_type = F_WRLCK;
        lk.l_whence = SEEK_SET;
        lk.l_start = kProbeByte;
        lk.l_len = 1;
        int rc;
        while ((rc = LockCall(fd, kind, &lk)) != 0 && errno == EINTR) {
        }
        if (rc != 0 && errno == ENOLCK) return ENOLCK;
        if (rc == 0) {
            lk.l_type = F_UNLCK;
            LockCall(fd, kind, &lk);
        }
    }
    return 0;
}

// Takes a read lock on the database's shared lock range through the open file description
// `fd` (not the process, so closing another descriptor of the file in this process leaves
// it alone, and it leaves SQLite's own locks of this process alone). Waits while a writer
// holds the file, within `wait`. 1: held; 0: this system has no such locks (looked at
// unlocked); -1: the wait ran out; -2: the file system refuses locks (ENOLCK).
int LockShared(int fd, StoreWait& wait) {
#ifdef F_OFD_SETLK
    struct flock lk;
    std::memset(&lk, 0, sizeof lk);
    lk.l_type = F_RDLCK;
    lk.l_whence = SEEK_SET;
    lk.l_start = kSharedFirst;
    lk.l_len = kSharedSize;
    for (int tries = 0;; ++tries) {
        if (LockCall(fd, F_OFD_SETLK, &lk) == 0) return 1;
        if (errno == ENOLCK) return -2;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return 0;
        if (!wait.Pause(tries)) return -1;
    }
#else
    (void)fd;
    (void)wait;
    return 0;
#endif
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Why a file of this kind is no store ("it is a symbolic link, not a file").
std::string NotAFile(mode_t mode) {
    const std::string kind = files::kindName(mode);
    return kind == "not a file" ? "it is not a file" : "it is " + kind + ", not a file";
}

// The user's own file that its owner may write, or the refusal of it. Another user's file
// (even an empty one left in a shared folder) would put the user's settings where that user
// reads and changes them; a file without its owner's write bit is kept as it is, also by a
// program that runs as root and could write it all the same.
bool OwnWritable(const struct stat& st, std::string& reason) {
    if (st.st_uid != ::geteuid()) {
        reason = "it belongs to another user (user id " + std::to_string(st.st_uid) + ")";
        return false;
    }
    if (!(st.st_mode & S_IWUSR)) {
        reason = "it is read-only";
        return false;
    }
    return true;
}

// The base name of a path, as messages show it.
std::string Shown(const std::string& name) { return name.substr(name.find_last_of('/') + 1); }

// Why a journal with more than one name is not used: SQLite would write the store's pages into
// whatever file the other name belongs to, and make it private.
std::string SecondName(const std::string& shown) {
    return "its journal " + shown + " is a file with a second name (a hard link); remove its other name or move it away";
}

// The rule every journal beside a store obeys, for the file `st` found at `name`: the user's
// own regular file with one name. Empty when it does, else why not.
std::string JournalRule(const std::string& name, const struct stat& st) {
    const std::string shown = Shown(name);
    if (!S_ISREG(st.st_mode)) return "its journal " + shown + " is " + files::kindName(st.st_mode) + ", not a file";
    if (st.st_uid != ::geteuid())
        return "its journal " + shown + " belongs to another user (user id " + std::to_string(st.st_uid) + ")";
    if (st.st_nlink > 1) return SecondName(shown);
    return {};
}

// The journal files SQLite keeps beside a store, each opened (not followed, not created) so
// that its mode can be narrowed on the descriptor that was checked.
struct Journals {
    static constexpr const char* kSuffixes[] = {"-wal", "-shm", "-journal"};
    Fd fds[3];
    struct stat st[3];
};

// Looks at the journal files beside `path`: each one there must be a regular file of the
// user's own with one name. Empty when they are, else the refusal's reason.
std::string OpenJournals(const std::string& path, Journals& j) {
    for (int i = 0; i < 3; ++i) {
        const std::string name = path + Journals::kSuffixes[i];
        const std::string shown = name.substr(name.find_last_of('/') + 1);
        struct stat st;
        if (::lstat(name.c_str(), &st) != 0) {
            if (errno == ENOENT) continue;
            return "its journal " + shown + " cannot be looked at: " + std::strerror(errno);
        }
        if (!S_ISREG(st.st_mode)) return JournalRule(name, st);
        j.fds[i].fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (j.fds[i].fd < 0) {
            if (errno == ENOENT) continue;
            return "its journal " + shown + " cannot be opened: " + std::strerror(errno);
        }
        if (::fstat(j.fds[i].fd, &j.st[i]) != 0) return std::strerror(errno);
        const std::string problem = JournalRule(name, j.st[i]);
        if (!problem.empty()) return problem;
    }
    return {};
}

// Makes the store on `fd` (found with `st`) private before anything writes to it: the
// journals beside it (looked at afresh: reading the store may have made its -shm) are first
// narrowed to what the store will allow, then the store itself loses every bit of group and
// others (without gaining the owner's write bit). In that order no journal is ever readable
// by more people than the store; journals SQLite makes later take the store's mode. Done on
// the descriptors that were checked, never by name. Empty, or why it cannot be done.
std::string MakePrivate(int fd, const struct stat& st, const std::string& path) {
    Journals j;
    std::string reason = OpenJournals(path, j);
    if (!reason.empty()) return reason;
    const mode_t target = st.st_mode & 0700;
    for (int i = 0; i < 3; ++i)
        if (j.fds[i].fd >= 0 && (j.st[i].st_mode & 0777 & ~target) != 0 &&
            ::fchmod(j.fds[i].fd, j.st[i].st_mode & 0777 & target) != 0)
            return std::string("its journal cannot be made private: ") + std::strerror(errno);
    if ((st.st_mode & 07077) != 0 && ::fchmod(fd, target) != 0)
        return std::string("it cannot be made private: ") + std::strerror(errno);
    return {};
}

// The file system of the store's connections: SQLite's own, with a check of each journal it
// opens (see StoreFile::Vfs()).
sqlite3_vfs gCheckedVfs;
thread_local std::string tJournalRefusal;

// What the store's file system keeps after SQLite's own file of a database: that file's
// methods and its name (SQLite keeps the name it opened a database with until it closes it).
struct DatabaseFile {
    const sqlite3_io_methods* methods = nullptr;
    const char* name = nullptr;
};
// Where it lies in the file SQLite allocates for the store's file system (szOsFile).
size_t gDatabaseFileAt = 0;
// SQLite's methods of a database file, with its locks checked (see LockAnswer); made from the
// first database file's methods, used for every one that has the same.
std::once_flag gCheckedMethodsOnce;
const sqlite3_io_methods* gPlainMethods = nullptr;
sqlite3_io_methods gCheckedMethods;

DatabaseFile* DatabaseFileOf(sqlite3_file* file) {
    return reinterpret_cast<DatabaseFile*>(reinterpret_cast<char*>(file) + gDatabaseFileAt);
}

// SQLite answers a lock that the file system refused (ENOLCK) as one that another program
// holds (SQLITE_BUSY, without the error number), and waits for it: its busy handler, or up to
// ten seconds of its own retries of the WAL's locks. A lock of a store's database answered so
// is told apart here, on a lock of the store's own: one the file system refuses ends the access
// at once with an error of the lock, and the wait's TakeNoLocks() tells why.
int LockAnswer(sqlite3_file* file, int rc) {
    if ((rc & 0xFF) != SQLITE_BUSY) return rc;
    const char* name = DatabaseFileOf(file)->name;
    if (!name || !StoreFile::LocksRefused(name)) return rc;
    StoreWait::NoteNoLocks();
    return SQLITE_IOERR_LOCK;
}

int LockChecked(sqlite3_file* file, int level) {
    return LockAnswer(file, DatabaseFileOf(file)->methods->xLock(file, level));
}

int ShmMapChecked(sqlite3_file* file, int page, int size, int extend, void volatile** map) {
    return LockAnswer(file, DatabaseFileOf(file)->methods->xShmMap(file, page, size, extend, map));
}

int ShmLockChecked(sqlite3_file* file, int offset, int n, int flags) {
    const int rc = DatabaseFileOf(file)->methods->xShmLock(file, offset, n, flags);
    return flags & SQLITE_SHM_UNLOCK ? rc : LockAnswer(file, rc);
}

int OpenChecked(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    const bool journal = name != nullptr && (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) != 0;
    if (flags & SQLITE_OPEN_MAIN_DB) {
        const int rc = gPlainVfs->xOpen(gPlainVfs, name, file, flags, outFlags);
        if (rc != SQLITE_OK || !file->pMethods) return rc;
        std::call_once(gCheckedMethodsOnce, [file] {
            gPlainMethods = file->pMethods;
            gCheckedMethods = *file->pMethods;
            gCheckedMethods.xLock = &LockChecked;
            if (gCheckedMethods.iVersion >= 2 && gCheckedMethods.xShmMap) gCheckedMethods.xShmMap = &ShmMapChecked;
            if (gCheckedMethods.iVersion >= 2 && gCheckedMethods.xShmLock) gCheckedMethods.xShmLock = &ShmLockChecked;
        });
        if (file->pMethods == gPlainMethods) {
            *DatabaseFileOf(file) = DatabaseFile{file->pMethods, name};
            file->pMethods = &gCheckedMethods;
        }
        return rc;
    }
    if (!journal) return gPlainVfs->xOpen(gPlainVfs, name, file, flags, outFlags);
    file->pMethods = nullptr;
    struct stat before;
    const bool existed = ::lstat(name, &before) == 0;
    if (!existed && errno != ENOENT) {
        tJournalRefusal = "its journal " + Shown(name) + " cannot be looked at: " + std::strerror(errno);
        return SQLITE_CANTOPEN;
    }
    std::string problem = existed ? JournalRule(name, before) : std::string();
    if (!problem.empty()) {
        tJournalRefusal = problem;
        return SQLITE_CANTOPEN;
    }
    const int rc = gPlainVfs->xOpen(gPlainVfs, name, file, flags, outFlags);
    if (rc != SQLITE_OK) return rc;
    // What was opened is what stands at the name now: nobody but the user can put a file of
    // the user's own there, and a file of the user's own at a journal's name is only replaced
    // by the user (a sticky folder keeps the others out).
    struct stat after;
    if (::lstat(name, &after) != 0)
        problem = "its journal " + Shown(name) + " was removed while the store was opened";
    else
        problem = JournalRule(name, after);
    if (problem.empty() && existed && (after.st_dev != before.st_dev || after.st_ino != before.st_ino))
        problem = "its journal " + Shown(name) + " was replaced by another file while the store was opened";
    if (problem.empty()) return SQLITE_OK;
    if (file->pMethods) file->pMethods->xClose(file);
    file->pMethods = nullptr;
    tJournalRefusal = problem;
    return SQLITE_CANTOPEN;
}

#if ZEL_TEST_SWITCHES
// The tests' switch ZEL_REGISTRY_TESTS_NO_LOCKS stands in for a file system that refuses locks
// with ENOLCK, as one without its lock service does: every lock ("all"), write locks only
// ("write"), or the locks of an open file description only ("ofd"). It replaces the lock call
// of SQLite's file system, which the store's own locks take as well.
enum class RefusedLocks { All, Write, Ofd };
RefusedLocks gRefusedLocks = RefusedLocks::All;

int FcntlWithoutLocks(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    const bool ofd = cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW || cmd == F_OFD_GETLK;
    if (ofd || cmd == F_SETLK || cmd == F_SETLKW || cmd == F_GETLK) {
        const auto* lk = static_cast<const struct flock*>(arg);
        const bool setsWrite = lk->l_type == F_WRLCK && cmd != F_GETLK && cmd != F_OFD_GETLK;
        if (gRefusedLocks == RefusedLocks::All || (gRefusedLocks == RefusedLocks::Ofd && ofd) ||
            (gRefusedLocks == RefusedLocks::Write && setsWrite)) {
            errno = ENOLCK;
            return -1;
        }
    }
    return ::fcntl(fd, cmd, arg);
}

void RefuseLocksForTests() {
    const char* which = std::getenv("ZEL_REGISTRY_TESTS_NO_LOCKS");
    if (!which || !*which) return;
    const std::string w = which;
    gRefusedLocks = w == "write" ? RefusedLocks::Write : w == "ofd" ? RefusedLocks::Ofd : RefusedLocks::All;
    if (gPlainVfs->iVersion >= 3 && gPlainVfs->xSetSystemCall)
        gPlainVfs->xSetSystemCall(gPlainVfs, "fcntl", reinterpret_cast<sqlite3_syscall_ptr>(&FcntlWithoutLocks));
}
#endif

}  // namespace

const char* StoreFile::Vfs() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_initialize();
        gPlainVfs = sqlite3_vfs_find(nullptr);
        gCheckedVfs = *gPlainVfs;
        gCheckedVfs.zName = "zel-store";
        // Room for what the store keeps after SQLite's own file of a database.
        gDatabaseFileAt = (size_t(gPlainVfs->szOsFile) + alignof(DatabaseFile) - 1) / alignof(DatabaseFile) *
                          alignof(DatabaseFile);
        gCheckedVfs.szOsFile = int(gDatabaseFileAt + sizeof(DatabaseFile));
        gCheckedVfs.xOpen = &OpenChecked;
        gCheckedVfs.pNext = nullptr;
        sqlite3_vfs_register(&gCheckedVfs, 0);
#if ZEL_TEST_SWITCHES
        RefuseLocksForTests();
#endif
    });
    return gCheckedVfs.zName;
}

std::string StoreFile::TakeJournalRefusal() {
    std::string reason;
    reason.swap(tJournalRefusal);
    return reason;
}

StoreFile::Finding StoreFile::CheckStore(sqlite3* db) { return Check(db); }

std::string StoreFile::FileSizeLimitReason() {
    struct rlimit limit {};
    std::string text = "it cannot be written past the file-size limit of this session (ulimit -f";
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        text += ": " + files::sizeText(std::uint64_t(limit.rlim_cur));
    return text + "); raise the limit or start the program without it";
}

std::string StoreFile::NoLocksReason() { return std::string("its file system keeps no locks: ") + std::strerror(ENOLCK); }

bool StoreFile::LocksRefused(const std::string& path) {
    // The store's own -journal (every store keeps one, empty): SQLite never locks it, so a
    // descriptor of it closed here drops no lock of SQLite's in this process, as one of the
    // store would. Where it is missing or not the user's own file, nothing is tried.
    Fd fd;
    fd.fd = ::open((path + "-journal").c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return ProbeLocks(fd.fd) == ENOLCK;
}

const char* StoreFile::Schema() { return kSchema; }

std::string StoreFile::CheckKeys(sqlite3* db) {
    // The four hives, as every store is made with them.
    static const char* const kHives[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                         "HKEY_USERS"};
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT id, name FROM keys WHERE parent = 0 ORDER BY id", -1, &s, nullptr) !=
        SQLITE_OK)
        return sqlite3_errmsg(db);
    int n = 0;
    bool hivesOk = true;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        if (n >= 4 || sqlite3_column_int64(s, 0) != n + 1 || !name || std::strcmp(name, kHives[n]) != 0)
            hivesOk = false;
        ++n;
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) return sqlite3_errmsg(db);
    if (!hivesOk || n != 4) return "its hives are missing or wrong";
    // Every other key has a name of its own that leads to it from its parent: an empty name,
    // or one with the path separator, would lead a walk back to the parent or elsewhere.
    long long own = 0, bad = 0;
    if (QueryInt(db, "SELECT count(*) FROM keys WHERE parent <> 0 AND parent = id", own) != SQLITE_OK)
        return sqlite3_errmsg(db);
    if (own > 0) return own == 1 ? "a key is its own parent" : std::to_string(own) + " keys are their own parents";
    if (QueryInt(db,
                 "SELECT count(*) FROM keys WHERE parent <> 0 AND "
                 "(name = '' OR folded = '' OR instr(name, '\\') > 0)",
                 bad) != SQLITE_OK)
        return sqlite3_errmsg(db);
    if (bad > 0) return bad == 1 ? "a key has an empty or invalid name" : std::to_string(bad) + " keys have an empty or invalid name";
    return {};
}

StoreFile::Finding StoreFile::Inspect(const std::string& path, StoreWait& wait) {
    Finding changed;
    changed.kind = Kind::Changed;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            Finding f;
            f.kind = Kind::Missing;
            return f;
        }
        return Refusal(CodeOfErrno(errno), std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) return Refusal(ERROR_REGISTRY_IO_FAILED, NotAFile(st.st_mode));
    Fd fd;
    fd.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd.fd < 0) {
        if (errno == ENOENT || errno == ELOOP) return changed;
        return Refusal(CodeOfErrno(errno), std::strerror(errno));
    }
    struct stat before;
    if (::fstat(fd.fd, &before) != 0) return Refusal(ERROR_REGISTRY_IO_FAILED, std::strerror(errno));
    if (before.st_dev != st.st_dev || before.st_ino != st.st_ino) return changed;
    if (!S_ISREG(before.st_mode)) return Refusal(ERROR_REGISTRY_IO_FAILED, NotAFile(before.st_mode));
    // Whose it is and who may write it are settled before a byte of it is read.
    std::string reason;
    if (!OwnWritable(before, reason)) return Refusal(ERROR_ACCESS_DENIED, reason);
    {
        Journals journals;
        reason = OpenJournals(path, journals);
        if (!reason.empty()) return Refusal(ERROR_ACCESS_DENIED, reason);
    }
    // On a file system that refuses locks, nothing of it is read and nothing made beside it:
    // SQLite would take each lock it refuses for another program's. Tried on the file itself
    // (no connection of this process has it open, so a descriptor of it closed here drops no
    // lock of SQLite's), on a byte that nobody locks otherwise.
    {
        Fd rw;
        rw.fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat st2;
        if (rw.fd >= 0 && ::fstat(rw.fd, &st2) == 0 && st2.st_dev == before.st_dev && st2.st_ino == before.st_ino &&
            ProbeLocks(rw.fd) == ENOLCK)
            return Refusal(ERROR_REGISTRY_IO_FAILED, NoLocksReason());
    }
    if (before.st_size == 0) {
        reason = MakePrivate(fd.fd, before, path);
        if (!reason.empty()) return Refusal(ERROR_ACCESS_DENIED, reason);
        return Found(Kind::Empty, before, false);
    }
    static const char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    char header[100];
    ssize_t got = ::pread(fd.fd, header, sizeof header, 0);
    if (got < 0) return Refusal(ERROR_REGISTRY_IO_FAILED, std::strerror(errno));
    if (got < ssize_t(sizeof header) || std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return Refusal(ERROR_REGISTRY_CORRUPT, "file is not a database");
    // Bytes 18 and 19: the file format versions, 2 for a database in WAL journal mode.
    const bool walHeader = header[18] == 2 && header[19] == 2;

    // With changes in a journal beside it, the file alone may not be the database: it is read
    // through SQLite's locks and journal. Otherwise (no journal, or the empty WAL and rollback
    // journal every store keeps) nobody has changed it beyond the file: it is read as it lies,
    // under the shared lock, so that nothing is written beside a file that may be refused.
    const std::string wal = path + "-wal", journal = path + "-journal";
    auto holdsSomething = [](const std::string& name) {
        struct stat j;
        return ::lstat(name.c_str(), &j) == 0 && j.st_size > 0;
    };
    if (holdsSomething(journal)) {
        // The user's own rollback journal with a transaction a crash left: only a connection
        // that may write can replay it, so the store is checked by the connection that opens
        // it, after the replay.
        reason = MakePrivate(fd.fd, before, path);
        if (!reason.empty()) return Refusal(ERROR_ACCESS_DENIED, reason);
        Finding f = Found(Kind::Store, before, walHeader);
        f.checkAfterOpen = true;
        return f;
    }
    auto journalInUse = [&] { return holdsSomething(wal) || holdsSomething(journal); };
    bool throughJournal = journalInUse();
    int held = 0;
    if (!throughJournal) {
        held = LockShared(fd.fd, wait);
        if (held == -2) return Refusal(ERROR_REGISTRY_IO_FAILED, StoreFile::NoLocksReason());
        if (held < 0) return Refusal(ERROR_REGISTRY_IO_FAILED, "it stays locked by another program");
        throughJournal = journalInUse();
    }
    if (throughJournal && walHeader) {
        // A reader opens the -wal and -shm by name and makes them where they are missing:
        // they are made the user's own first.
        std::vector<Identity> made;
        reason = MakeJournals(path, before.st_mode & 0700, false, false, made);
        if (!reason.empty()) return Refusal(ERROR_ACCESS_DENIED, reason);
    }
    Finding f;
    {
        Db check;
        int rc = sqlite3_open_v2(Uri(path, throughJournal ? "mode=ro" : "immutable=1").c_str(), &check.db,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW, Vfs());
        if (rc != SQLITE_OK) {
            if (!Exists(path)) return changed;
            return SqliteRefusal(check.db, rc);
        }
        sqlite3_extended_result_codes(check.db, 1);
        wait.Install(check.db);
        f = Check(check.db);
    }
    if (!throughJournal) {
        // The file was read as it lay: that holds only when nobody began using it meanwhile.
        struct stat after;
        if (journalInUse() || (!held && (::stat(path.c_str(), &after) != 0 || !SameFile(before, after))))
            return changed;
    }
    if (f.kind == Kind::Store) {
        reason = MakePrivate(fd.fd, before, path);
        if (!reason.empty()) return Refusal(ERROR_ACCESS_DENIED, reason);
    }
    f.dev = before.st_dev;
    f.ino = before.st_ino;
    f.mode = before.st_mode & 0700;
    f.wal = walHeader;
    return f;
}

std::string StoreFile::MakeJournals(const std::string& path, mode_t storeMode, bool rollback, bool inUse,
                                    std::vector<Identity>& identities) {
    identities.clear();
    const mode_t mode = storeMode & 0600 ? storeMode & 0600 : 0600;
    // On a refusal, what this call made goes again: the store is left as it was.
    auto refuse = [&identities](std::string reason) {
        RemoveMade(identities, false);
        identities.clear();
        return reason;
    };
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const std::string name = path + suffix;
        const std::string shown = Shown(name);
        // A store in a rollback journal mode gets no WAL files: SQLite would open it in WAL
        // mode on them. Ones that are there are checked all the same (SQLite reads them).
        const bool make = !rollback || std::strcmp(suffix, "-journal") == 0;
        struct stat st;
        bool made = false;
        if (inUse || !make) {
            // SQLite of this process holds them: looked at by name only.
            if (::lstat(name.c_str(), &st) != 0) {
                if (errno == ENOENT) continue;
                return refuse("its journal " + shown + " cannot be looked at: " + std::strerror(errno));
            }
        } else {
            bool there = false;
            for (int attempt = 0; !there; ++attempt) {
                if (attempt == 8) return refuse("its journal " + shown + " keeps changing while it is made");
                Fd fd;
                fd.fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
                if (fd.fd >= 0) {
                    // Made here: the user's own, with the store's mode whatever the umask.
                    if (::fstat(fd.fd, &st) != 0) {
                        const int e = errno;
                        ::unlink(name.c_str());
                        return refuse("its journal " + shown + " cannot be made: " + std::strerror(e));
                    }
                    made = true;
                    identities.push_back(Identity{name, st.st_dev, st.st_ino, true});
                    if (::fchmod(fd.fd, mode) != 0)
                        return refuse("its journal " + shown + " cannot be made private: " + std::strerror(errno));
                    there = true;
                    break;
                }
                if (errno != EEXIST) return refuse("its journal " + shown + " cannot be made: " + std::strerror(errno));
                // One that is there is used as it is, when it passes the checks of a journal.
                fd.fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
                if (fd.fd < 0) {
                    if (errno == ENOENT) continue;  // gone meanwhile: made anew
                    if (errno == ELOOP) return refuse("its journal " + shown + " is a symbolic link, not a file");
                    return refuse("its journal " + shown + " cannot be opened: " + std::strerror(errno));
                }
                if (::fstat(fd.fd, &st) != 0) return refuse("its journal " + shown + ": " + std::strerror(errno));
                const std::string problem = JournalRule(name, st);
                if (!problem.empty()) return refuse(problem);
                if ((st.st_mode & 0777 & ~mode) != 0 && ::fchmod(fd.fd, st.st_mode & 0777 & mode) != 0)
                    return refuse(std::string("its journal cannot be made private: ") + std::strerror(errno));
                there = true;
            }
        }
        if (made) continue;
        const std::string problem = JournalRule(name, st);
        if (!problem.empty()) return refuse(problem);
        identities.push_back(Identity{name, st.st_dev, st.st_ino, false});
    }
    return {};
}

void StoreFile::RemoveMade(const std::vector<Identity>& made, bool all) {
    for (const Identity& id : made) {
        if (!id.made) continue;
        struct stat st;
        if (::lstat(id.name.c_str(), &st) != 0 || st.st_dev != id.dev || st.st_ino != id.ino) continue;
        if (all || (S_ISREG(st.st_mode) && st.st_size == 0)) ::unlink(id.name.c_str());
    }
}

std::string StoreFile::CheckJournalsOfMissing(const std::string& path) {
    Journals journals;
    return OpenJournals(path, journals);
}

std::string StoreFile::CheckOpenJournals(const std::string& path, const std::vector<Identity>& identities) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return {};  // nothing to compare with here
    std::string problem;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        char target[4096];
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        std::string name(target, size_t(n));
        static const std::string kDeleted = " (deleted)";
        if (name.size() > kDeleted.size() && name.compare(name.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
            name.resize(name.size() - kDeleted.size());
        if (name.compare(0, path.size(), path) != 0) continue;
        const std::string suffix = name.substr(path.size());
        if (suffix != "-wal" && suffix != "-shm" && suffix != "-journal") continue;
        // The descriptor's own file (stat follows the descriptor, opening nothing).
        struct stat st;
        if (::stat(link.c_str(), &st) != 0) continue;
        bool checked = false;
        for (const Identity& id : identities) checked = checked || (id.name == name && id.dev == st.st_dev && id.ino == st.st_ino);
        if (!checked) {
            problem = "its journal " + Shown(name) + " was replaced by another file while the store was opened";
            break;
        }
    }
    ::closedir(dir);
    return problem;
}

int StoreFile::KeepJournals(sqlite3* db) {
    int keep = 1;
    int rc = sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
    if (rc != SQLITE_OK) return rc;
    const std::string limit = "PRAGMA journal_size_limit=" + std::to_string(kKeptWalBytes);
    return sqlite3_exec(db, limit.c_str(), nullptr, nullptr, nullptr);
}

namespace {

// Builds a whole new store in a temporary file beside `path` (tables, hives, format version,
// then the WAL journal mode in its header; closing its only connection leaves it one complete
// file, without journals): its name in `temp`. ERROR_SUCCESS, or an error with `reason`.
long BuildNew(const std::string& path, std::string& temp, std::string& reason) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    temp = dir + "/." + base + ".new-XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        reason = std::string("it cannot be created: ") + std::strerror(errno);
        return CodeOfErrno(errno);
    }
    ::fchmod(fd, 0600);
    // SQLite takes a file system that refuses locks for one whose locks others hold ("database
    // is locked"): such a file system is named before anything is built on it.
    const int locks = ProbeLocks(fd);
    ::close(fd);
    if (locks != 0) {
        ::unlink(temp.c_str());
        reason = StoreFile::NoLocksReason();
        return ERROR_REGISTRY_IO_FAILED;
    }
    {
        Db db;
        int rc = sqlite3_open_v2(temp.c_str(), &db.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, StoreFile::Vfs());
        if (rc == SQLITE_OK) rc = sqlite3_exec(db.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_exec(db.db, kSchema, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_exec(db.db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_exec(db.db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            const std::string journal = StoreFile::TakeJournalRefusal();
            const int e = db.db ? sqlite3_system_errno(db.db) : 0;
            reason = std::string("it cannot be created: ") + (db.db ? sqlite3_errmsg(db.db) : sqlite3_errstr(rc));
            if (!journal.empty())
                reason = "it cannot be created: " + journal;
            else if (StoreWait::TakeNoLocks())
                reason = StoreFile::NoLocksReason();
            else if (e == EFBIG)
                reason = StoreFile::FileSizeLimitReason();
            else if (e != 0)
                reason += std::string(" (") + std::strerror(e) + ")";
            sqlite3_close_v2(db.db);
            db.db = nullptr;
            Registry::RemoveWithJournals(temp);
            return (rc & 0xFF) == SQLITE_FULL ? ERROR_DISK_FULL : ERROR_REGISTRY_IO_FAILED;
        }
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((temp + suffix).c_str());
    return ERROR_SUCCESS;
}

// Takes the database's exclusive lock (SQLite's pending, reserved and shared bytes) through
// the open file description `fd`, waiting within `wait` while another connection holds any
// of them. 1: held; -1: the wait ran out; -2: the lock call failed (errno tells why: no
// locks to be had on this file system, none left), so nothing may be written.
int LockExclusive(int fd, StoreWait& wait) {
    struct flock lk;
    std::memset(&lk, 0, sizeof lk);
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    lk.l_start = kSharedFirst - 2;
    lk.l_len = kSharedSize + 2;
    for (int tries = 0;; ++tries) {
        if (LockCall(fd, F_OFD_SETLK, &lk) == 0) return 1;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return -2;
        if (!wait.Pause(tries)) return -1;
    }
}

}  // namespace

long StoreFile::Create(const std::string& path, std::string& reason, Identity* made) {
    std::string temp;
    long built = BuildNew(path, temp, reason);
    if (built != ERROR_SUCCESS) return built;
    struct stat st;
    if (made && ::lstat(temp.c_str(), &st) == 0) *made = Identity{path, st.st_dev, st.st_ino, false};

    // Into place only where no file is: a file that appeared meanwhile wins and is looked at.
    int rc = ::link(temp.c_str(), path.c_str());
    int e = errno;
    if (rc != 0 && e != EEXIST) {
        rc = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        e = errno;
    }
    ::unlink(temp.c_str());
    if (rc != 0 && e != EEXIST) {
        reason = std::string("it cannot be created: ") + std::strerror(e);
        return CodeOfErrno(e);
    }
    if (made) made->made = rc == 0;
    return ERROR_SUCCESS;
}

long StoreFile::InitEmpty(const std::string& path, dev_t dev, ino_t ino, StoreWait& wait, std::string& reason) {
    // The store is built whole beside the file, then its bytes are written into the empty
    // file under the database's own exclusive lock: nobody sees it half made, and no SQLite
    // connection is ever opened on the empty file (which would make journals by name).
    std::string temp;
    long built = BuildNew(path, temp, reason);
    if (built != ERROR_SUCCESS) return built;
    struct Temp {
        std::string name;
        ~Temp() { ::unlink(name.c_str()); }
    } removeTemp{temp};
    std::string bytes;
    {
        Fd in;
        in.fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        char chunk[16384];
        ssize_t n = 0;
        while (in.fd >= 0 && ((n = ::read(in.fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)))
            if (n > 0) bytes.append(chunk, size_t(n));
        if (in.fd < 0 || n < 0 || bytes.empty()) {
            reason = std::string("it cannot be created: ") + std::strerror(errno);
            return ERROR_REGISTRY_IO_FAILED;
        }
    }

    Fd fd;
    fd.fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd.fd < 0) {
        if (errno == ENOENT || errno == ELOOP) return ERROR_SUCCESS;  // changed: looked at again
        reason = std::strerror(errno);
        return CodeOfErrno(errno);
    }
    struct stat st;
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != dev || st.st_ino != ino)
        return ERROR_SUCCESS;
    const int held = LockExclusive(fd.fd, wait);
    if (held == -2) {
        reason = errno == ENOLCK ? NoLocksReason() : std::string("it cannot be locked for writing: ") + std::strerror(errno);
        return ERROR_REGISTRY_IO_FAILED;
    }
    if (held < 0) {
        reason = "it stays locked by another program";
        return ERROR_REGISTRY_IO_FAILED;
    }
    // Filled only while it is still empty: a file that another process filled meanwhile is
    // left to the caller's next look.
    if (::fstat(fd.fd, &st) != 0 || st.st_size != 0) return ERROR_SUCCESS;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd.fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    if (done < bytes.size() || ::fdatasync(fd.fd) != 0) {
        const int e = errno;
        // The user's empty file stays as it was: empty.
        (void)!::ftruncate(fd.fd, 0);
        reason = e == EFBIG ? FileSizeLimitReason() : std::string("it cannot be created: ") + std::strerror(e);
        return e == ENOSPC || e == EDQUOT || e == EFBIG ? ERROR_DISK_FULL : ERROR_REGISTRY_IO_FAILED;
    }
    return ERROR_SUCCESS;  // the lock goes with the descriptor
}

void Registry::RemoveWithJournals(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

}  // namespace zel
