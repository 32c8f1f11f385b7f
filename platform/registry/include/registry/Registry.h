// The registry store: one SQLite database holding the hives. A Registry object is one
// connection to that file; it is safe to use from several threads, and several processes may
// open the same file at once (WAL journal, busy timeout). Every change is one transaction.
//
// Most callers never touch this class: they use RegKey::Root(HKEY_...) which works on the
// process's default store, Registry::Default().
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "registry/RegKeyInfo.h"
#include "registry/RegTypes.h"
#include "registry/RegValue.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zel {

class StoreWait;

class Registry {
public:
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Location of the default store: $ZEL_REGISTRY if set and not empty, otherwise
    // ${XDG_CONFIG_HOME:-$HOME/.config}/vellmar/registry.db.
    static std::string DefaultPath();

    // The process's store at DefaultPath(), opened on first use and opened again when the
    // path changes (tests point $ZEL_REGISTRY at a fresh file). Null when it cannot be opened;
    // LastErrorText() then says why. After a refusal, each later call tries once without
    // waiting for another program's lock, and gives the store as soon as it opens.
    static std::shared_ptr<Registry> Default();
    // The same for a caller that only reads (an export): a store that is not there yet (nor
    // its folder), or an empty file that holds none yet, is refused ("it does not exist", "it
    // is an empty file, not yet a settings store", ERROR_FILE_NOT_FOUND) and nothing is made.
    static std::shared_ptr<Registry> DefaultExisting();

    // Opens (creating when missing) the store at `path`: missing folders are created 0700,
    // a new file 0600. Links among the folders on the way are followed; the file itself must
    // be the user's own regular file (not a link) that its owner may write, in a folder that
    // others cannot write unless it is sticky. An existing store, and any journal beside it,
    // is made private to the user before it is used; missing journals are made by this
    // process before SQLite opens them, and kept. Another program's lock is waited for once
    // (60 s) for the whole open.
    static long Open(const std::string& path, std::shared_ptr<Registry>& out);
    // Opens the store at `path` only where it is there: as Open, except that a missing store
    // (or folder), or an empty file, is refused with ERROR_FILE_NOT_FOUND and nothing is made.
    static long OpenExisting(const std::string& path, std::shared_ptr<Registry>& out);

    // Removes a store's file and its three journals (`-wal`, `-shm`, `-journal`), those of them
    // that exist: what goes with a store that is moved or thrown away, such as a test's.
    static void RemoveWithJournals(const std::string& path);

    // Text of the last failure seen by this thread (for tools and logs).
    static std::string LastErrorText();
    // Empty when the default store is in use; otherwise one message naming the store's path
    // and the reason of its first refusal in this run (damaged, not a store, unreadable,
    // another user's, cannot be created, stays locked by another program); for a file that was
    // read and found to be no store, also what the user can do. It never opens the store again:
    // it reads what the refused Default() (or the refused access to the open store) recorded;
    // only where nothing in the run has tried the store yet it makes that one try through
    // Default(). A store that cannot be opened is never written over.
    static std::string DefaultStoreProblem();

    // Empty while this store works; after an access was refused (the store stayed locked by
    // another program past the wait, or could not be read or written), the message of that
    // first refusal, in the words of DefaultStoreProblem(), until an access gets through again.
    // Meanwhile accesses try once without waiting.
    std::string Problem() const;

    const std::string& Path() const { return path_; }

    // Marks a key read-only (or writable again). A read-only key opens only without the
    // modifying rights (KEY_MODIFYING_RIGHTS), refuses value changes, new subkeys and its own
    // deletion with ERROR_ACCESS_DENIED. This is an administrative call: it ignores the flag.
    long SetReadOnly(RegRoot root, std::string_view path, bool readOnly);

    // Runs `work` as one transaction: every call that it makes on this store (through keys of
    // this store, on this thread) commits together when it returns ERROR_SUCCESS, or not at
    // all (also when an exception leaves `work`). A call inside that fails undoes only itself.
    // Other threads using this store wait until it ends; other processes' writers wait too.
    long Transaction(const std::function<long()>& work);
    // Runs `work` on one consistent view of the store: its reads on this store see no change
    // made by others meanwhile (and are faster than the same reads one by one). An exception
    // leaving `work` ends the transaction (rolled back) and passes on.
    long Snapshot(const std::function<long()>& work);

    // Low-level operations by key id, used by RegKey. Ids of the hives are their RegRoot
    // numbers.
    long OpenPath(int64_t parent, std::string_view path, bool create, uint32_t access, int64_t& id,
                  bool* created);
    long KeyExists(int64_t key);
    // A value of more than REG_MAX_VALUE_BYTES is refused with ERROR_OUTOFMEMORY before any of
    // its data is read (by QueryValue, EnumValue and AllValues alike).
    long QueryValue(int64_t key, std::string_view name, RegValue* out);
    // The type and size of a value, without reading its data (whatever its size).
    long QueryValueInfo(int64_t key, std::string_view name, uint32_t* type, uint64_t* size);
    long SetValue(int64_t key, std::string_view name, uint32_t type, const uint8_t* data, size_t size);
    long DeleteValue(int64_t key, std::string_view name);
    long EnumValue(int64_t key, uint32_t index, std::string& name, RegValue* value);
    long EnumKey(int64_t key, uint32_t index, std::string& name);
    long DeleteKey(int64_t parent, std::string_view path, bool tree);
    long QueryInfo(int64_t key, RegKeyInfo& info);
    long KeyPath(int64_t key, std::string& path);
    // Batch reads for tools: every value of a key, every subkey name, in enumeration order.
    long AllValues(int64_t key, std::vector<std::pair<std::string, RegValue>>& out);
    long AllSubKeys(int64_t key, std::vector<std::string>& out);
    // One value as EachValue hands it over: its name, type and size, and a reader of its data
    // in pieces (`count` bytes from `offset` into `into`), valid during the call only.
    struct ValueData {
        std::string name;
        uint32_t type = 0;
        uint64_t size = 0;
        std::function<long(uint64_t offset, uint8_t* into, size_t count)> read;
    };
    // Every value of a key in enumeration order, whatever its size, without ever holding more
    // than a small value's data: for a tool that writes each one out as it goes (the export).
    // Stops at the first result of `each` other than ERROR_SUCCESS and gives it back. `each`
    // must not call this store's EachValue again.
    long EachValue(int64_t key, const std::function<long(const ValueData&)>& each);

private:
    explicit Registry(std::string path);
    // Open; with `once`, trying once without waiting for another program's lock; with
    // `create`, making a store where none is.
    static long OpenAs(const std::string& path, bool once, bool create, std::shared_ptr<Registry>& out);
    static std::shared_ptr<Registry> DefaultAs(bool create);
    long init(bool once, bool create);
    static int OnBusy(void* self, int tries);
    long run(bool write, const std::function<long()>& work);
    long fail(int rc, const char* what);
    sqlite3_stmt* stmt(int slot, const char* sql);
    long begin(bool write);
    long commit();
    void rollback();
    long keyRow(int64_t key, bool& readOnly);
    long lookupChild(int64_t parent, const std::string& folded, int64_t& id, bool& readOnly);
    long subtreeHasReadOnly(int64_t key, bool& any);
    long valueOf(sqlite3_stmt* s, int first, RegValue* out);
    long findValue(int64_t key, std::string_view name, long long limit, const std::function<long(sqlite3_stmt*)>& found);

    std::string path_;  // as it was given (and is named in messages)
    std::string file_;  // the same file in its folder with every link on the way followed
    sqlite3* db_ = nullptr;
    std::recursive_mutex mutex_;
    std::vector<sqlite3_stmt*> stmts_;
    int depth_ = 0;  // open transaction levels of this connection
    std::unique_ptr<StoreWait> busy_;  // the wait of the access that meets a lock
    // The first refusal of an access since the store last worked (see Problem()).
    mutable std::mutex refusalMutex_;
    std::string refusal_;
    long refusalCode_ = 0;
    bool refusalUnchanged_ = true;
    std::atomic<bool> refused_{false};
};

}  // namespace zel
