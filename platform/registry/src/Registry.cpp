#include "registry/Registry.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <cstdlib>
#include <cstring>

#include "RegName.h"
#include "registry/StoreFolder.h"
#include "StoreFile.h"
#include "StoreWait.h"

namespace zel {

namespace {

thread_local std::string tLastError;
// The store's own reason for the last failure of this thread, without path or step.
thread_local std::string tLastReason;
// Its result code: ERROR_REGISTRY_CORRUPT when the file was read and found to be no store.
thread_local long tLastCode = ERROR_SUCCESS;
// Whether that failure came before anything could change the store (a refusal of the checks,
// a lock waited for in vain), so that the message may say nothing in it was changed.
thread_local bool tLastUnchanged = true;

// How long a file that keeps changing while it is looked at is looked at again.
constexpr int kChangingMs = 60000;

// Why an access to a store failed, in the words of a refusal.
constexpr const char* kLocked = "it stays locked by another program";

enum Slot {
    kBegin,
    kBeginImmediate,
    kCommit,
    kRollback,
    kKeyRow,
    kChild,
    kInsertKey,
    kQueryValue,
    kUpsertValue,
    kDeleteValue,
    kEnumValue,
    kEnumKey,
    kHasChildren,
    kSubtreeReadOnly,
    kDeleteSubtreeValues,
    kDeleteSubtreeKeys,
    kDeleteKeyValues,
    kDeleteKeyRow,
    kInfoKeys,
    kInfoValues,
    kSetReadOnly,
    kAllKeys,
    kKeyParent,
    kSavepoint,
    kRelease,
    kRollbackTo,
    kEachValue,
    kSlotCount
};

// Resets a cached statement when the call that used it returns.
class Use {
public:
    explicit Use(sqlite3_stmt* s) : s_(s) {}
    ~Use() {
        if (s_) {
            sqlite3_reset(s_);
            sqlite3_clear_bindings(s_);
        }
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

private:
    sqlite3_stmt* s_;
};

const uint8_t kEmpty[1] = {0};

void BindText(sqlite3_stmt* s, int i, std::string_view t) {
    sqlite3_bind_text(s, i, t.empty() ? "" : t.data(), int(t.size()), SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* s, int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return p ? std::string(p, size_t(sqlite3_column_bytes(s, i))) : std::string();
}

void ColumnBlob(sqlite3_stmt* s, int i, std::vector<uint8_t>& out) {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s, i));
    int n = sqlite3_column_bytes(s, i);
    if (p && n > 0)
        out.assign(p, p + n);
    else
        out.clear();
}

// A value's columns in the order valueOf reads them: its type; its size in bytes (-1 for data
// stored as text, whose size in bytes only the data tells); its data where its size is at most
// the parameter (NULL otherwise, so a large value is never loaded by the query); its row. The
// size and type come from the record's header without reading the data.
#define ZEL_VALUE_COLUMNS(limit)                                                              \
    "type, CASE typeof(data) WHEN 'text' THEN -1 ELSE coalesce(length(data), 0) END, "    \
    "CASE WHEN typeof(data) <> 'text' AND coalesce(length(data), 0) <= " limit " THEN data END, id"

// How much of a value EachValue reads with its row; a larger one is read in pieces.
constexpr int kInRowBytes = 64 * 1024;

// Closes an incremental reader of a value's data.
struct Blob {
    sqlite3_blob* b = nullptr;
    ~Blob() {
        if (b) sqlite3_blob_close(b);
    }
};

long MapSqlite(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return ERROR_REGISTRY_CORRUPT;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM:
        return ERROR_OUTOFMEMORY;
    case SQLITE_TOOBIG:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

long CodeOfErrno(int e) {
    return e == EACCES || e == EPERM || e == EROFS ? ERROR_ACCESS_DENIED : ERROR_REGISTRY_IO_FAILED;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The path of the store in its folder with every symbolic link on the way there followed: the
// folder is resolved first and the file then opened in it, so a home folder or a checkout
// reached through a link holds its stores like any other, and SQLite (told never to follow
// a link) meets none on the way. Only the file itself must not be a link. 0, or the errno of
// the resolution (ENOENT: a folder on the way is missing).
int ResolveFolder(const std::string& path, std::string& resolved) {
    const size_t slash = path.find_last_of('/');
    char* real = ::realpath(FolderOf(path).c_str(), nullptr);
    if (!real) return errno;
    const std::string folder = real;
    std::free(real);
    resolved = (folder == "/" ? "" : folder) + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
    return 0;
}

// Makes the folder of a store private to the user: on the folder opened without following
// a link (one swapped in meanwhile keeps its target as it is), and only when it is the user's.
void MakeFolderPrivate(const std::string& storeFile) {
    const int fd = ::open(FolderOf(storeFile).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0777) != 0700) ::fchmod(fd, 0700);
    ::close(fd);
}

// Creates every missing folder of `dir` with mode 0700.
bool MakeFolders(const std::string& dir) {
    if (dir.empty()) return true;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(dir.substr(0, slash))) return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// openChecked's answer when the file at the path is no longer the one that was checked.
constexpr long kLookAgain = -1;

// Runs one statement.
int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// One number from a statement of one row.
int QueryCount(sqlite3* db, const char* sql, long long& value) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) value = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return rc == SQLITE_ROW ? SQLITE_OK : rc;
}

// The store files that connections of this process have open, by identity: a file that one
// of them checked need not be looked at again (and is not opened outside SQLite, whose
// locks of this process a closed descriptor of the same file would drop).
// (Never destroyed: a store held in a static, the default one, is closed at exit after them.)
std::mutex& OpenFilesMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::map<std::pair<dev_t, ino_t>, int>& OpenFiles() {
    static auto* files = new std::map<std::pair<dev_t, ino_t>, int>;
    return *files;
}
// The file each open connection of this process has, for its release.
std::map<const void*, std::pair<dev_t, ino_t>>& Owners() {
    static auto* owners = new std::map<const void*, std::pair<dev_t, ino_t>>;
    return *owners;
}

// Whether the last write that failed on the connection's store or its journal passed the
// file-size limit (EFBIG): each file keeps the errno of its own last failed call.
bool PastFileSizeLimit(sqlite3* db) {
    for (const int op : {SQLITE_FCNTL_FILE_POINTER, SQLITE_FCNTL_JOURNAL_POINTER}) {
        sqlite3_file* file = nullptr;
        int e = 0;
        if (sqlite3_file_control(db, "main", op, &file) == SQLITE_OK && file && file->pMethods &&
            file->pMethods->xFileControl(file, SQLITE_FCNTL_LAST_ERRNO, &e) == SQLITE_OK && e == EFBIG)
            return true;
    }
    return sqlite3_system_errno(db) == EFBIG;
}

// Records the reason of a refused store for this thread; gives back `code`.
long Refuse(const std::string& path, long code, const std::string& reason) {
    tLastCode = code;
    tLastUnchanged = true;
    tLastReason = reason;
    tLastError = "registry " + path + ": " + reason;
    return code;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Opening

std::string Registry::DefaultPath() {
    const char* env = std::getenv("ZEL_REGISTRY");
    if (env && *env) return env;
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + "/.config";
    }
    return base + "/vellmar/registry.db";
}

namespace {

// The process's default store: the one opened, or the refusal of the last try to open it.
struct DefaultStore {
    std::mutex mutex;
    std::shared_ptr<Registry> cached;
    std::string refusedPath;  // the store that was refused; empty: none
    long refusedCode = ERROR_SUCCESS;
    std::string refusedReason;  // the first refusal's reason
    bool refusedUnchanged = true;
};

DefaultStore& TheDefault() {
    // Closed at exit, after everything that the program destroys before (its journal is then
    // folded into the file).
    static DefaultStore d;
    return d;
}

// The message of a store that cannot be used. "Nothing in it was changed" is said only of a
// store that was refused before anything could change it (`unchanged`).
std::string ProblemText(const std::string& path, long code, const std::string& reason, bool unchanged) {
    std::string text = "The settings store " + path + " cannot be used (" + reason + ").";
    // Moving the file away is the advice only for a file that was read and found to be no
    // store; a store that could not be made, reached or examined is named with its reason.
    if (code == ERROR_REGISTRY_CORRUPT)
        return text + (unchanged ? " Nothing in it was changed; to" : " To") +
               " start with empty settings, move the file away (with its -wal, -shm and -journal files, if any).";
    struct stat st;
    if (unchanged && ::lstat(path.c_str(), &st) == 0) text += " Nothing in it was changed.";
    return text;
}

}  // namespace

std::shared_ptr<Registry> Registry::Default() { return DefaultAs(true); }

std::shared_ptr<Registry> Registry::DefaultExisting() { return DefaultAs(false); }

std::shared_ptr<Registry> Registry::DefaultAs(bool create) {
    std::string path = DefaultPath();
    DefaultStore& d = TheDefault();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.cached && d.cached->Path() == path) return d.cached;
    // After a refusal of this store, each later access tries once without waiting: the store is
    // used as soon as it can be, and nobody waits again for what was already waited for.
    const bool again = d.refusedPath == path;
    std::shared_ptr<Registry> reg;
    if (OpenAs(path, again, create, reg) != ERROR_SUCCESS) {
        if (!again) {
            d.refusedPath = path;
            d.refusedCode = tLastCode;
            d.refusedReason = tLastReason.empty() ? tLastError : tLastReason;
            d.refusedUnchanged = tLastUnchanged;
        }
        return nullptr;
    }
    d.refusedPath.clear();
    // The store's own folder in the default location is private to the user.
    const char* env = std::getenv("ZEL_REGISTRY");
    if (!(env && *env)) MakeFolderPrivate(reg->file_);
    d.cached = reg;
    return d.cached;
}

std::string Registry::LastErrorText() { return tLastError; }

std::string Registry::DefaultStoreProblem() {
    const std::string path = DefaultPath();
    DefaultStore& d = TheDefault();
    bool tried = false;
    for (;;) {
        std::shared_ptr<Registry> cached;
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            if (d.refusedPath == path) return ProblemText(path, d.refusedCode, d.refusedReason, d.refusedUnchanged);
            if (d.cached && d.cached->Path() == path) cached = d.cached;
        }
        if (cached) return cached->Problem();
        // Nothing in this run has tried this store yet: the one try is made now.
        if (tried) return {};
        tried = true;
        Default();
    }
}

std::string Registry::Problem() const {
    std::lock_guard<std::mutex> lock(refusalMutex_);
    return refusal_.empty() ? std::string() : ProblemText(path_, refusalCode_, refusal_, refusalUnchanged_);
}

long Registry::Open(const std::string& path, std::shared_ptr<Registry>& out) { return OpenAs(path, false, true, out); }

long Registry::OpenExisting(const std::string& path, std::shared_ptr<Registry>& out) {
    return OpenAs(path, false, false, out);
}

long Registry::OpenAs(const std::string& path, bool once, bool create, std::shared_ptr<Registry>& out) {
    out.reset();
    if (path.empty()) {
        tLastError = "registry: no path given";
        tLastReason = "no path given";
        tLastCode = ERROR_INVALID_PARAMETER;
        return ERROR_INVALID_PARAMETER;
    }
    std::shared_ptr<Registry> reg(new Registry(path));
    long rc = reg->init(once, create);
    if (rc != ERROR_SUCCESS) return rc;
    out = std::move(reg);
    return ERROR_SUCCESS;
}

Registry::Registry(std::string path) : path_(std::move(path)), stmts_(kSlotCount, nullptr) {}

Registry::~Registry() {
    for (auto* s : stmts_) sqlite3_finalize(s);
    if (db_) sqlite3_close_v2(db_);
    std::lock_guard<std::mutex> lock(OpenFilesMutex());
    auto own = Owners().find(this);
    if (own != Owners().end()) {
        auto it = OpenFiles().find(own->second);
        if (it != OpenFiles().end() && --it->second == 0) OpenFiles().erase(it);
        Owners().erase(own);
    }
}

long Registry::init(bool once, bool create) {
    // One wait for other programs' locks, shared by every step of this open.
    StoreWait wait(path_, once);
    StoreWait::TakeNoLocks();
    // Whichever way the open ends, the connection's waits are its accesses' own afterwards.
    struct OwnWaits {
        Registry* r;
        ~OwnWaits() {
            if (r->db_) sqlite3_busy_handler(r->db_, &Registry::OnBusy, r);
        }
    } ownWaits{this};
    // A new store this open made goes again, with the journals it made beside it, when the
    // open ends in a refusal: a refused new store leaves nothing behind. (Journals it made
    // beside an existing store stay: they are the store's own, empty, and another connection
    // may have opened them meanwhile.)
    struct Made {
        std::vector<StoreFile::Identity> journals;
        StoreFile::Identity store;
        bool keep = false;
        ~Made() {
            if (keep || !store.made) return;
            journals.push_back(store);
            StoreFile::RemoveMade(journals, true);
        }
    } made;

    // The file is looked at before anything is written: only a missing (or empty) file
    // becomes a new store, only one of ours is opened for writing, anything else is refused
    // as it lies. A file that changes while it is looked at is looked at again.
    auto openChecked = [this, &wait, &made](const StoreFile::Finding& found, bool inUse) -> long {
        // A store this user may not write is refused as such, before SQLite would quietly open
        // it for reading only.
        if (::access(file_.c_str(), R_OK | W_OK) != 0) {
            if (errno == ENOENT) return kLookAgain;
            return Refuse(path_, CodeOfErrno(errno), std::strerror(errno));
        }
        // The journals SQLite opens by name are the user's own before it opens them: made here
        // where missing, checked where there. A store still in a rollback journal mode gets its
        // -journal now and its WAL journals once it is switched to WAL below.
        std::vector<StoreFile::Identity> journals;
        std::string reason = StoreFile::MakeJournals(file_, found.mode, !found.wal, inUse, journals);
        if (!reason.empty()) return Refuse(path_, ERROR_ACCESS_DENIED, reason);
        made.journals.insert(made.journals.end(), journals.begin(), journals.end());
        // A file system that refuses locks is named at once: SQLite would take it for another
        // program's lock and have the open wait for it in vain.
        if (StoreFile::LocksRefused(file_)) return Refuse(path_, ERROR_REGISTRY_IO_FAILED, StoreFile::NoLocksReason());
        NoteForTests("opening", path_);
        int rc = sqlite3_open_v2(file_.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                                 StoreFile::Vfs());
        struct stat st;
        const bool same = ::lstat(file_.c_str(), &st) == 0 && st.st_dev == found.dev && st.st_ino == found.ino;
        if (rc != SQLITE_OK || !same) {
            long r = same ? fail(rc, "open") : kLookAgain;
            sqlite3_close_v2(db_);
            db_ = nullptr;
            return r;
        }
        // The connection's setup: any failure closes it without folding its journal into the
        // store (a journal that turns out not to be the one checked is never applied).
        auto setUp = [&]() -> long {
            sqlite3_extended_result_codes(db_, 1);
            wait.Install(db_);
            // SQLite would remove the journals when the last connection closes, and make them
            // anew by name at the next open: they stay, checked, for as long as the store is there.
            rc = StoreFile::KeepJournals(db_);
            if (rc != SQLITE_OK) return fail(rc, "journals");
            // WAL lets readers and one writer work at once across processes; NORMAL sync keeps
            // every committed transaction when a process dies (only a power cut may lose the
            // last ones, never consistency). Our stores are made in WAL mode; one switched back
            // by hand is switched again, which needs it alone for a moment: wait for that within
            // the same wait (SQLite reports it locked without its busy handler).
            sqlite3_stmt* mode = nullptr;
            std::string current;
            rc = sqlite3_prepare_v2(db_, "PRAGMA journal_mode", -1, &mode, nullptr);
            if (rc == SQLITE_OK && (rc = sqlite3_step(mode)) == SQLITE_ROW) {
                current = ColumnText(mode, 0);
                rc = SQLITE_OK;
            }
            sqlite3_finalize(mode);
            if (rc != SQLITE_OK) return fail(rc, "journal mode");
            // A store whose own rollback journal held a transaction is checked now, after the
            // first read replayed it, before anything is written.
            if (found.checkAfterOpen) {
                const StoreFile::Finding check = StoreFile::CheckStore(db_);
                if (check.kind != StoreFile::Kind::Store) {
                    Refuse(path_, check.code, check.reason);
                    tLastUnchanged = false;
                    return check.code;
                }
            }
            // Another process switched it to WAL since it was looked at: SQLite has opened WAL
            // files that were not checked here. Looked at again (and then checked first). A
            // WAL of the user's own that was there and checked is the one SQLite opened.
            const bool walChecked = std::any_of(journals.begin(), journals.end(), [this](const StoreFile::Identity& j) {
                return j.name == file_ + "-wal";
            });
            if (current == "wal" && !found.wal && !walChecked) return kLookAgain;
            if (current != "wal") {
                rc = Exec(db_, "PRAGMA journal_mode=WAL");
                for (int tries = 0; (rc & 0xFF) == SQLITE_BUSY && wait.Pause(tries); ++tries)
                    rc = Exec(db_, "PRAGMA journal_mode=WAL");
                if (rc != SQLITE_OK) return fail(rc, "journal mode");
                // The WAL and -shm, before SQLite opens them at its next read.
                std::vector<StoreFile::Identity> walJournals;
                reason = StoreFile::MakeJournals(file_, found.mode, false, inUse, walJournals);
                if (!reason.empty()) return Refuse(path_, ERROR_ACCESS_DENIED, reason);
                journals.insert(journals.end(), walJournals.begin(), walJournals.end());
                made.journals.insert(made.journals.end(), walJournals.begin(), walJournals.end());
                long long objects = 0;
                rc = QueryCount(db_, "SELECT count(*) FROM sqlite_schema", objects);
                if (rc != SQLITE_OK) return fail(rc, "journal mode");
            }
            rc = Exec(db_, "PRAGMA synchronous=NORMAL");
            if (rc != SQLITE_OK) return fail(rc, "synchronous");
            // What SQLite has open under the journals' names is what was checked.
            reason = StoreFile::CheckOpenJournals(file_, journals);
            if (!reason.empty()) return Refuse(path_, ERROR_ACCESS_DENIED, reason);
            return ERROR_SUCCESS;
        };
        const long set = setUp();
        if (set != ERROR_SUCCESS) {
            sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            for (sqlite3_stmt* s : stmts_) sqlite3_finalize(s);
            std::fill(stmts_.begin(), stmts_.end(), nullptr);
            sqlite3_close_v2(db_);
            db_ = nullptr;
            return set;
        }
        std::lock_guard<std::mutex> lock(OpenFilesMutex());
        ++OpenFiles()[{found.dev, found.ino}];
        Owners()[this] = {found.dev, found.ino};
        return ERROR_SUCCESS;
    };

    // The folder first (made when missing), with the links on the way followed.
    // A caller that only reads makes nothing: no folder, no store.
    constexpr const char* kMissing = "it does not exist";
    int e = ResolveFolder(path_, file_);
    if (e == ENOENT && !create) return Refuse(path_, ERROR_FILE_NOT_FOUND, kMissing);
    if (e == ENOENT) {
        if (!MakeFolders(FolderOf(path_)))
            return Refuse(path_, CodeOfErrno(errno), std::string("its folder cannot be created: ") + std::strerror(errno));
        e = ResolveFolder(path_, file_);
    }
    if (e != 0) return Refuse(path_, CodeOfErrno(e), std::string("its folder cannot be reached: ") + std::strerror(e));
    // In a folder others may write without the sticky bit, anyone can rename the store or its
    // journals and put files of their own in their place.
    {
        const std::string folder = FolderOf(file_);
        struct stat fs;
        if (::stat(folder.c_str(), &fs) != 0)
            return Refuse(path_, CodeOfErrno(errno), std::string("its folder cannot be reached: ") + std::strerror(errno));
        // Only a folder its group may write needs the list of accounts.
        static const AccountList kNone;
        const bool byGroup = (fs.st_mode & (S_IWGRP | S_IWOTH | S_ISVTX)) == S_IWGRP;
        const std::string problem = StoreFolderProblem(folder, fs, ::geteuid(), byGroup ? SystemAccounts() : kNone);
        if (!problem.empty()) return Refuse(path_, ERROR_ACCESS_DENIED, problem);
    }

    const auto start = std::chrono::steady_clock::now();
    for (int attempt = 0;; ++attempt) {
        StoreFile::Finding found;
        struct stat st;
        bool inUse = false;
        if (::lstat(file_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            std::lock_guard<std::mutex> lock(OpenFilesMutex());
            inUse = OpenFiles().count({st.st_dev, st.st_ino}) > 0;
        }
        if (inUse) {
            // Checked by the connection of this process that has it open.
            found.kind = StoreFile::Kind::Store;
            found.dev = st.st_dev;
            found.ino = st.st_ino;
            found.mode = st.st_mode & 0700;
            found.wal = true;
        } else {
            found = StoreFile::Inspect(file_, wait);
        }
        std::string reason;
        long rc = ERROR_SUCCESS;
        switch (found.kind) {
        case StoreFile::Kind::Refused:
            return Refuse(path_, found.code, found.reason);
        case StoreFile::Kind::Missing:
            if (!create) return Refuse(path_, ERROR_FILE_NOT_FOUND, kMissing);
            // Journals that would be refused beside the store refuse it before it is made.
            reason = StoreFile::CheckJournalsOfMissing(file_);
            if (!reason.empty()) return Refuse(path_, ERROR_ACCESS_DENIED, reason);
            rc = StoreFile::Create(file_, reason, made.store.made ? nullptr : &made.store);
            if (rc != ERROR_SUCCESS) return Refuse(path_, rc, reason);
            continue;
        case StoreFile::Kind::Empty:
            if (!create) return Refuse(path_, ERROR_FILE_NOT_FOUND, "it is an empty file, not yet a settings store");
            NoteForTests("checked", path_);
            rc = StoreFile::InitEmpty(file_, found.dev, found.ino, wait, reason);
            if (rc != ERROR_SUCCESS) return Refuse(path_, rc, reason);
            continue;
        case StoreFile::Kind::Changed:
            break;
        case StoreFile::Kind::Store:
            NoteForTests("checked", path_);
            rc = openChecked(found, inUse);
            if (rc == ERROR_SUCCESS) made.keep = true;
            if (rc != kLookAgain) return rc;
            break;
        }
        // The file changed under the look: again, soon, for as long as a lock would wait.
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kChangingMs))
            return Refuse(path_, ERROR_REGISTRY_IO_FAILED, "it keeps changing while it is looked at");
        if (attempt >= 3) sqlite3_sleep(5);
    }
}

int Registry::OnBusy(void* self, int tries) {
    auto* r = static_cast<Registry*>(self);
    // Each access waits once; after a refusal, accesses try once without waiting.
    if (tries == 0) r->busy_ = std::make_unique<StoreWait>(r->path_, r->refused_.load());
    return r->busy_->Pause(tries) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Helpers

long Registry::fail(int rc, const char* what) {
    const int primary = rc & 0xFF;
    const bool locked = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
    // A journal the store's file system refused to open is named with its reason: the store
    // was not read through it, so nothing was changed.
    const std::string journal = StoreFile::TakeJournalRefusal();
    const bool noLocks = StoreWait::TakeNoLocks();
    tLastCode = journal.empty() ? MapSqlite(rc) : ERROR_ACCESS_DENIED;
    tLastUnchanged = locked || noLocks || !journal.empty();
    if (!journal.empty())
        tLastReason = journal;
    else if (noLocks)
        // A lock the file system refused, which SQLite tells as another program's.
        tLastReason = StoreFile::NoLocksReason();
    else if (locked)
        tLastReason = kLocked;
    else if ((primary == SQLITE_IOERR || primary == SQLITE_FULL) && db_ && PastFileSizeLimit(db_))
        tLastReason = StoreFile::FileSizeLimitReason();
    else
        tLastReason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    tLastError = std::string("registry ") + path_ + ": " + what + ": " + tLastReason;
    // A store that stays locked or cannot be read or written is refused for this run until an
    // access gets through: the first reason is what the user reads, and later accesses do not
    // wait again.
    if (locked || primary == SQLITE_IOERR || primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ||
        primary == SQLITE_CANTOPEN || primary == SQLITE_FULL) {
        std::lock_guard<std::mutex> lock(refusalMutex_);
        if (refusal_.empty()) {
            refusal_ = tLastReason;
            refusalCode_ = tLastCode;
            refusalUnchanged_ = tLastUnchanged;
        }
        refused_ = true;
    }
    return tLastCode;
}

sqlite3_stmt* Registry::stmt(int slot, const char* sql) {
    sqlite3_stmt*& s = stmts_[size_t(slot)];
    if (!s && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        fail(sqlite3_errcode(db_), "prepare");
        s = nullptr;
    }
    return s;
}

long Registry::begin(bool write) {
    // Inside a running transaction (Registry::Transaction, or a call made by another call)
    // a savepoint nests the call, so that a failed call undoes only itself.
    sqlite3_stmt* s = depth_ > 0 ? stmt(kSavepoint, "SAVEPOINT zel")
                      : write    ? stmt(kBeginImmediate, "BEGIN IMMEDIATE")
                                 : stmt(kBegin, "BEGIN");
    if (!s) return ERROR_REGISTRY_IO_FAILED;
    Use u(s);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return fail(rc, "begin");
    ++depth_;
    if (write && depth_ == 1 && refused_) {
        // The lock is free again: the store is used as before, with its wait.
        std::lock_guard<std::mutex> lock(refusalMutex_);
        refusal_.clear();
        refusalCode_ = ERROR_SUCCESS;
        refusalUnchanged_ = true;
        refused_ = false;
    }
    return ERROR_SUCCESS;
}

long Registry::commit() {
    --depth_;
    sqlite3_stmt* s = depth_ > 0 ? stmt(kRelease, "RELEASE zel") : stmt(kCommit, "COMMIT");
    int rc = SQLITE_ERROR;
    if (s) {
        Use u(s);
        rc = sqlite3_step(s);
    }
    if (rc == SQLITE_DONE) return ERROR_SUCCESS;
    long r = s ? fail(rc, "commit") : ERROR_REGISTRY_IO_FAILED;
    ++depth_;
    rollback();
    return r;
}

void Registry::rollback() {
    --depth_;
    if (depth_ > 0) {
        for (auto [slot, sql] : {std::pair{kRollbackTo, "ROLLBACK TO zel"}, std::pair{kRelease, "RELEASE zel"}}) {
            sqlite3_stmt* s = stmt(slot, sql);
            if (!s) return;
            Use u(s);
            sqlite3_step(s);
        }
        return;
    }
    if (sqlite3_get_autocommit(db_)) return;
    sqlite3_stmt* s = stmt(kRollback, "ROLLBACK");
    if (!s) return;
    Use u(s);
    sqlite3_step(s);
}

long Registry::Transaction(const std::function<long()>& work) { return run(true, work); }

long Registry::Snapshot(const std::function<long()>& work) { return run(false, work); }

long Registry::run(bool write, const std::function<long()>& work) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    long rc = begin(write);
    if (rc != ERROR_SUCCESS) return rc;
    long r;
    try {
        r = work();
    } catch (...) {
        rollback();
        throw;
    }
    if (r == ERROR_SUCCESS) return commit();
    rollback();
    return r;
}

// Finishes a transaction: commits on success, rolls back otherwise.
#define ZEL_FINISH(result)                  \
    do {                                    \
        long r_ = (result);                 \
        if (r_ == ERROR_SUCCESS) return commit(); \
        rollback();                         \
        return r_;                          \
    } while (0)

long Registry::keyRow(int64_t key, bool& readOnly) {
    sqlite3_stmt* s = stmt(kKeyRow, "SELECT readonly FROM keys WHERE id = ?1");
    if (!s) return ERROR_REGISTRY_IO_FAILED;
    Use u(s);
    sqlite3_bind_int64(s, 1, key);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        readOnly = sqlite3_column_int(s, 0) != 0;
        return ERROR_SUCCESS;
    }
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
    return fail(rc, "key");
}

long Registry::lookupChild(int64_t parent, const std::string& folded, int64_t& id, bool& readOnly) {
    sqlite3_stmt* s = stmt(kChild, "SELECT id, readonly FROM keys WHERE parent = ?1 AND folded = ?2");
    if (!s) return ERROR_REGISTRY_IO_FAILED;
    Use u(s);
    sqlite3_bind_int64(s, 1, parent);
    BindText(s, 2, folded);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        id = sqlite3_column_int64(s, 0);
        readOnly = sqlite3_column_int(s, 1) != 0;
        return ERROR_SUCCESS;
    }
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    return fail(rc, "lookup");
}

long Registry::subtreeHasReadOnly(int64_t key, bool& any) {
    sqlite3_stmt* s = stmt(kSubtreeReadOnly,
                           "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
                           "SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) "
                           "SELECT EXISTS(SELECT 1 FROM keys WHERE id IN sub AND readonly <> 0)");
    if (!s) return ERROR_REGISTRY_IO_FAILED;
    Use u(s);
    sqlite3_bind_int64(s, 1, key);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return fail(rc, "subtree");
    any = sqlite3_column_int(s, 0) != 0;
    return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// Keys

long Registry::OpenPath(int64_t parent, std::string_view path, bool create, uint32_t access,
                        int64_t& id, bool* created) {
    std::vector<std::string_view> parts;
    std::vector<std::string> folded;
    if (created) *created = false;
    long rc = RegName::SplitPath(path, parts, folded);
    if (rc != ERROR_SUCCESS) return rc;
    std::lock_guard<std::recursive_mutex> lock(mutex_);

    // First a read-only walk: opening an existing key needs no write lock.
    auto walk = [&](bool mayCreate) -> long {
        bool readOnly = false;
        long r = keyRow(parent, readOnly);
        if (r != ERROR_SUCCESS) return r;
        int64_t cur = parent;
        for (size_t i = 0; i < parts.size(); ++i) {
            int64_t next = 0;
            bool nextReadOnly = false;
            r = lookupChild(cur, folded[i], next, nextReadOnly);
            if (r == ERROR_FILE_NOT_FOUND && mayCreate) {
                if (readOnly) return ERROR_ACCESS_DENIED;
                sqlite3_stmt* s = stmt(kInsertKey, "INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, ?3)");
                if (!s) return ERROR_REGISTRY_IO_FAILED;
                Use u(s);
                sqlite3_bind_int64(s, 1, cur);
                BindText(s, 2, parts[i]);
                BindText(s, 3, folded[i]);
                int src = sqlite3_step(s);
                if (src != SQLITE_DONE) return fail(src, "create key");
                next = sqlite3_last_insert_rowid(db_);
                nextReadOnly = false;
                if (created) *created = true;
            } else if (r != ERROR_SUCCESS) {
                return r;
            }
            cur = next;
            readOnly = nextReadOnly;
        }
        if (readOnly && (access & KEY_MODIFYING_RIGHTS)) return ERROR_ACCESS_DENIED;
        id = cur;
        return ERROR_SUCCESS;
    };

    rc = begin(false);
    if (rc != ERROR_SUCCESS) return rc;
    rc = walk(false);
    if (rc != ERROR_FILE_NOT_FOUND || !create) ZEL_FINISH(rc);
    rollback();
    rc = begin(true);
    if (rc != ERROR_SUCCESS) return rc;
    ZEL_FINISH(walk(true));
}

long Registry::KeyExists(int64_t key) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    bool ro;
    return keyRow(key, ro);
}

long Registry::EnumKey(int64_t key, uint32_t index, std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    sqlite3_stmt* s = stmt(kEnumKey, "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2");
    if (!s) return ERROR_REGISTRY_IO_FAILED;
    Use u(s);
    sqlite3_bind_int64(s, 1, key);
    sqlite3_bind_int64(s, 2, index);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        name = ColumnText(s, 0);
        return ERROR_SUCCESS;
    }
    if (rc != SQLITE_DONE) return fail(rc, "enumerate keys");
    bool ro;
    long r = keyRow(key, ro);
    return r == ERROR_SUCCESS ? ERROR_NO_MORE_ITEMS : r;
}

long Registry::DeleteKey(int64_t parent, std::string_view path, bool tree) {
    std::vector<std::string_view> parts;
    std::vector<std::string> folded;
    long rc = RegName::SplitPath(path, parts, folded);
    if (rc != ERROR_SUCCESS) return rc;
    return run(true, [&]() -> long {
        bool readOnly = false;
        long r = keyRow(parent, readOnly);
        if (r != ERROR_SUCCESS) return r;
        int64_t cur = parent;
        for (size_t i = 0; i < parts.size(); ++i) {
            r = lookupChild(cur, folded[i], cur, readOnly);
            if (r != ERROR_SUCCESS) return r;
        }
        bool contentsOnly = tree && parts.empty();
        if (!contentsOnly && cur <= int64_t(RegRoot::Users)) return ERROR_ACCESS_DENIED;  // a hive
        if (!tree) {
            if (readOnly) return ERROR_ACCESS_DENIED;
            sqlite3_stmt* s = stmt(kHasChildren, "SELECT EXISTS(SELECT 1 FROM keys WHERE parent = ?1)");
            if (!s) return ERROR_REGISTRY_IO_FAILED;
            {
                Use u(s);
                sqlite3_bind_int64(s, 1, cur);
                int src = sqlite3_step(s);
                if (src != SQLITE_ROW) return fail(src, "children");
                if (sqlite3_column_int(s, 0)) return ERROR_ACCESS_DENIED;
            }
            for (auto [slot, sql] : {std::pair{kDeleteKeyValues, "DELETE FROM vals WHERE key = ?1"},
                                     std::pair{kDeleteKeyRow, "DELETE FROM keys WHERE id = ?1"}}) {
                sqlite3_stmt* d = stmt(slot, sql);
                if (!d) return ERROR_REGISTRY_IO_FAILED;
                Use u(d);
                sqlite3_bind_int64(d, 1, cur);
                int src = sqlite3_step(d);
                if (src != SQLITE_DONE) return fail(src, "delete key");
            }
            return ERROR_SUCCESS;
        }
        bool anyReadOnly = false;
        r = subtreeHasReadOnly(cur, anyReadOnly);
        if (r != ERROR_SUCCESS) return r;
        if (anyReadOnly) return ERROR_ACCESS_DENIED;
        sqlite3_stmt* dv = stmt(kDeleteSubtreeValues,
                                "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
                                "SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) "
                                "DELETE FROM vals WHERE key IN sub");
        if (!dv) return ERROR_REGISTRY_IO_FAILED;
        {
            Use u(dv);
            sqlite3_bind_int64(dv, 1, cur);
            int src = sqlite3_step(dv);
            if (src != SQLITE_DONE) return fail(src, "delete values");
        }
        sqlite3_stmt* dk = stmt(kDeleteSubtreeKeys,
                                "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
                                "SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) "
                                "DELETE FROM keys WHERE id IN sub AND (?2 = 0 OR id <> ?1)");
        if (!dk) return ERROR_REGISTRY_IO_FAILED;
        Use u(dk);
        sqlite3_bind_int64(dk, 1, cur);
        sqlite3_bind_int(dk, 2, contentsOnly ? 1 : 0);
        int src = sqlite3_step(dk);
        if (src != SQLITE_DONE) return fail(src, "delete keys");
        return ERROR_SUCCESS;
    });
}

long Registry::QueryInfo(int64_t key, RegKeyInfo& info) {
    info = RegKeyInfo{};
    return run(false, [&]() -> long {
        long r = keyRow(key, info.readOnly);
        if (r != ERROR_SUCCESS) return r;
        sqlite3_stmt* s = stmt(kInfoKeys, "SELECT count(*), coalesce(max(length(name)), 0) FROM keys WHERE parent = ?1");
        if (!s) return ERROR_REGISTRY_IO_FAILED;
        {
            Use u(s);
            sqlite3_bind_int64(s, 1, key);
            int src = sqlite3_step(s);
            if (src != SQLITE_ROW) return fail(src, "info");
            info.subKeys = uint32_t(sqlite3_column_int64(s, 0));
            info.maxSubKeyLen = uint32_t(sqlite3_column_int64(s, 1));
        }
        s = stmt(kInfoValues,
                 "SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(length(data)), 0) "
                 "FROM vals WHERE key = ?1");
        if (!s) return ERROR_REGISTRY_IO_FAILED;
        Use u(s);
        sqlite3_bind_int64(s, 1, key);
        int src = sqlite3_step(s);
        if (src != SQLITE_ROW) return fail(src, "info");
        info.values = uint32_t(sqlite3_column_int64(s, 0));
        info.maxValueNameLen = uint32_t(sqlite3_column_int64(s, 1));
        info.maxValueLen = uint32_t(sqlite3_column_int64(s, 2));
        return ERROR_SUCCESS;
    });
}

long Registry::KeyPath(int64_t key, std::string& path) {
    return run(false, [&]() -> long {
        std::vector<std::string> names;
        int64_t cur = key;
        sqlite3_stmt* s = stmt(kKeyParent, "SELECT parent, name FROM keys WHERE id = ?1");
        if (!s) return ERROR_REGISTRY_IO_FAILED;
        for (int guard = 0; cur != 0 && guard < 100000; ++guard) {
            Use u(s);
            sqlite3_bind_int64(s, 1, cur);
            int src = sqlite3_step(s);
            if (src == SQLITE_DONE) return ERROR_KEY_DELETED;
            if (src != SQLITE_ROW) return fail(src, "path");
            names.push_back(ColumnText(s, 1));
            cur = sqlite3_column_int64(s, 0);
        }
        path.clear();
        for (auto it = names.rbegin(); it != names.rend(); ++it) {
            if (!path.empty()) path += '\\';
            path += *it;
        }
        return ERROR_SUCCESS;
    });
}

long Registry::SetReadOnly(RegRoot root, std::string_view path, bool readOnly) {
    int64_t id = 0;
    long rc = OpenPath(int64_t(root), path, false, KEY_READ, id, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    return run(true, [&]() -> long {
        sqlite3_stmt* s = stmt(kSetReadOnly, "UPDATE keys SET readonly = ?2 WHERE id = ?1");
        if (!s) return ERROR_REGISTRY_IO_FAILED;
        Use u(s);
        sqlite3_bind_int64(s, 1, id);
        sqlite3_bind_int(s, 2, readOnly ? 1 : 0);
        int src = sqlite3_step(s);
        if (src != SQLITE_DONE) return fail(src, "read-only");
        return sqlite3_changes(db_) == 1 ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    });
}

// ---------------------------------------------------------------------------------------------
// Values

long Registry::valueOf(sqlite3_stmt* s, int first, RegValue* out) {
    const uint32_t type = uint32_t(sqlite3_column_int64(s, first));
    long long size = sqlite3_column_int64(s, first + 1);
    const bool inRow = sqlite3_column_type(s, first + 2) != SQLITE_NULL;
    Blob blob;
    if (size < 0 || (out && !inRow && size > 0 && size <= REG_MAX_VALUE_BYTES)) {
        const int rc = sqlite3_blob_open(db_, "main", "vals", "data", sqlite3_column_int64(s, first + 3), 0, &blob.b);
        if (rc != SQLITE_OK) return fail(rc, "value");
        size = sqlite3_blob_bytes(blob.b);
    }
    if (size > REG_MAX_VALUE_BYTES) {
        tLastError = "registry " + path_ + ": a value holds " + std::to_string(size) + " bytes, more than a value may hold (" +
                     std::to_string(REG_MAX_VALUE_BYTES >> 20) + " MB)";
        return ERROR_OUTOFMEMORY;
    }
    if (!out) return ERROR_SUCCESS;
    out->type = type;
    if (!blob.b) {
        ColumnBlob(s, first + 2, out->data);
        return ERROR_SUCCESS;
    }
    out->data.resize(size_t(size));
    const int rc = size > 0 ? sqlite3_blob_read(blob.b, out->data.data(), int(size), 0) : SQLITE_OK;
    return rc == SQLITE_OK ? ERROR_SUCCESS : fail(rc, "value");
}

long Registry::findValue(int64_t key, std::string_view name, long long limit,
                         const std::function<long(sqlite3_stmt*)>& found) {
    std::string folded;
    uint32_t chars;
    if (!RegName::Fold(name, folded, chars)) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    sqlite3_stmt* s = stmt(kQueryValue, "SELECT " ZEL_VALUE_COLUMNS("?3") " FROM vals WHERE key = ?1 AND folded = ?2");
    if (!s) return ERROR_REGISTRY_IO_FAILED;
    Use u(s);
    sqlite3_bind_int64(s, 1, key);
    BindText(s, 2, folded);
    sqlite3_bind_int64(s, 3, limit);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) return found(s);
    if (rc != SQLITE_DONE) return fail(rc, "query value");
    bool ro;
    long r = keyRow(key, ro);
    return r == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : r;
}

long Registry::QueryValue(int64_t key, std::string_view name, RegValue* out) {
    return findValue(key, name, out ? static_cast<long long>(REG_MAX_VALUE_BYTES) : -1LL, [&](sqlite3_stmt* s) { return valueOf(s, 0, out); });
}

long Registry::QueryValueInfo(int64_t key, std::string_view name, uint32_t* type, uint64_t* size) {
    return findValue(key, name, -1, [&](sqlite3_stmt* s) -> long {
        long long bytes = sqlite3_column_int64(s, 1);
        if (bytes < 0) {
            // Stored as text: its size in bytes from the data's own header.
            Blob blob;
            const int rc = sqlite3_blob_open(db_, "main", "vals", "data", sqlite3_column_int64(s, 3), 0, &blob.b);
            if (rc != SQLITE_OK) return fail(rc, "value");
            bytes = sqlite3_blob_bytes(blob.b);
        }
        if (type) *type = uint32_t(sqlite3_column_int64(s, 0));
        if (size) *size = uint64_t(bytes);
        return ERROR_SUCCESS;
    });
}

long Registry::SetValue(int64_t key, std::string_view name, uint32_t type, const uint8_t* data, size_t size) {
    std::string folded;
    uint32_t chars;
    if (!RegName::Fold(name, folded, chars) || chars > REG_MAX_VALUE_NAME) return ERROR_INVALID_PARAMETER;
    if (size > REG_MAX_VALUE_BYTES || (size > 0 && !data)) return ERROR_INVALID_PARAMETER;
    return run(true, [&]() -> long {
        bool readOnly = false;
        long r = keyRow(key, readOnly);
        if (r != ERROR_SUCCESS) return r;
        if (readOnly) return ERROR_ACCESS_DENIED;
        sqlite3_stmt* s = stmt(kUpsertValue,
                               "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                               "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
        if (!s) return ERROR_REGISTRY_IO_FAILED;
        Use u(s);
        sqlite3_bind_int64(s, 1, key);
        BindText(s, 2, name);
        BindText(s, 3, folded);
        sqlite3_bind_int64(s, 4, type);
        sqlite3_bind_blob(s, 5, size ? data : kEmpty, int(size), SQLITE_STATIC);
        int src = sqlite3_step(s);
        if (src != SQLITE_DONE) return fail(src, "set value");
        return ERROR_SUCCESS;
    });
}

long Registry::DeleteValue(int64_t key, std::string_view name) {
    std::string folded;
    uint32_t chars;
    if (!RegName::Fold(name, folded, chars)) return ERROR_INVALID_PARAMETER;
    return run(true, [&]() -> long {
        bool readOnly = false;
        long r = keyRow(key, readOnly);
        if (r != ERROR_SUCCESS) return r;
        if (readOnly) return ERROR_ACCESS_DENIED;
        sqlite3_stmt* s = stmt(kDeleteValue, "DELETE FROM vals WHERE key = ?1 AND folded = ?2");
        if (!s) return ERROR_REGISTRY_IO_FAILED;
        Use u(s);
        sqlite3_bind_int64(s, 1, key);
        BindText(s, 2, folded);
        int src = sqlite3_step(s);
        if (src != SQLITE_DONE) return fail(src, "delete value");
        return sqlite3_changes(db_) == 1 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

long Registry::EnumValue(int64_t key, uint32_t index, std::string& name, RegValue* value) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    sqlite3_stmt* s = stmt(kEnumValue, "SELECT name, " ZEL_VALUE_COLUMNS("?3")
                                       " FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
    if (!s) return ERROR_REGISTRY_IO_FAILED;
    Use u(s);
    sqlite3_bind_int64(s, 1, key);
    sqlite3_bind_int64(s, 2, index);
    // Without a value asked for, no value's data is read.
    sqlite3_bind_int64(s, 3, value ? static_cast<long long>(REG_MAX_VALUE_BYTES) : -1LL);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        name = ColumnText(s, 0);
        return value ? valueOf(s, 1, value) : ERROR_SUCCESS;
    }
    if (rc != SQLITE_DONE) return fail(rc, "enumerate values");
    bool ro;
    long r = keyRow(key, ro);
    return r == ERROR_SUCCESS ? ERROR_NO_MORE_ITEMS : r;
}

long Registry::AllValues(int64_t key, std::vector<std::pair<std::string, RegValue>>& out) {
    out.clear();
    const long r = EachValue(key, [&](const ValueData& v) -> long {
        if (v.size > REG_MAX_VALUE_BYTES) return ERROR_OUTOFMEMORY;
        RegValue value;
        value.type = v.type;
        value.data.resize(size_t(v.size));
        const long rc = v.read(0, value.data.data(), value.data.size());
        if (rc != ERROR_SUCCESS) return rc;
        out.emplace_back(v.name, std::move(value));
        return ERROR_SUCCESS;
    });
    if (r != ERROR_SUCCESS) out.clear();
    return r;
}

long Registry::EachValue(int64_t key, const std::function<long(const ValueData&)>& each) {
    return run(false, [&]() -> long {
        bool ro;
        long r = keyRow(key, ro);
        if (r != ERROR_SUCCESS) return r;
        sqlite3_stmt* s = stmt(kEachValue, "SELECT name, " ZEL_VALUE_COLUMNS("?2") " FROM vals WHERE key = ?1 ORDER BY id");
        if (!s) return ERROR_REGISTRY_IO_FAILED;
        Use u(s);
        sqlite3_bind_int64(s, 1, key);
        sqlite3_bind_int64(s, 2, kInRowBytes);
        int src;
        while ((src = sqlite3_step(s)) == SQLITE_ROW) {
            ValueData v;
            v.name = ColumnText(s, 0);
            v.type = uint32_t(sqlite3_column_int64(s, 1));
            long long size = sqlite3_column_int64(s, 2);
            const bool inRow = sqlite3_column_type(s, 3) != SQLITE_NULL;
            const auto* bytes = static_cast<const uint8_t*>(inRow ? sqlite3_column_blob(s, 3) : nullptr);
            if (inRow) size = sqlite3_column_bytes(s, 3);
            Blob blob;
            if (!inRow && size != 0) {
                const int rc = sqlite3_blob_open(db_, "main", "vals", "data", sqlite3_column_int64(s, 4), 0, &blob.b);
                if (rc != SQLITE_OK) return fail(rc, "value");
                size = sqlite3_blob_bytes(blob.b);
            }
            v.size = uint64_t(size);
            v.read = [&](uint64_t offset, uint8_t* into, size_t count) -> long {
                if (offset > v.size || count > v.size - offset) return ERROR_INVALID_PARAMETER;
                if (count == 0) return ERROR_SUCCESS;
                if (!blob.b) {
                    std::memcpy(into, bytes + offset, count);
                    return ERROR_SUCCESS;
                }
                const int rc = sqlite3_blob_read(blob.b, into, int(count), int(offset));
                return rc == SQLITE_OK ? ERROR_SUCCESS : fail(rc, "value");
            };
            r = each(v);
            if (r != ERROR_SUCCESS) return r;
        }
        return src == SQLITE_DONE ? ERROR_SUCCESS : fail(src, "values");
    });
}

long Registry::AllSubKeys(int64_t key, std::vector<std::string>& out) {
    out.clear();
    return run(false, [&]() -> long {
        bool ro;
        long r = keyRow(key, ro);
        if (r != ERROR_SUCCESS) return r;
        sqlite3_stmt* s = stmt(kAllKeys, "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded");
        if (!s) return ERROR_REGISTRY_IO_FAILED;
        Use u(s);
        sqlite3_bind_int64(s, 1, key);
        int src;
        while ((src = sqlite3_step(s)) == SQLITE_ROW) out.push_back(ColumnText(s, 0));
        return src == SQLITE_DONE ? ERROR_SUCCESS : fail(src, "subkeys");
    });
}

}  // namespace zel
