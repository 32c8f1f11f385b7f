// Files at a store's path that must be refused, each made the way it meets a user: a good
// store (WAL mode, as every store is) that was damaged afterwards, a store of a newer format,
// another program's database, and files that are no database at all. Each is left closed,
// with no -wal or -shm file beside it. Then stores that are not the user's own to use.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "registry/RegKey.h"
#include "registry/Registry.h"

namespace zel::storetest {

// Runs `sql` on the file with a connection of its own; closing it folds the journal back in.
inline void RawSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    std::string msg = db ? sqlite3_errmsg(db) : "";
    sqlite3_close_v2(db);
    if (rc != SQLITE_OK) throw std::runtime_error(path + ": " + sql + ": " + msg);
}

// A good store with a few settings, closed, without the journals a store keeps beside it (as
// a store left by another version, or copied without them).
inline void MakeStore(const std::string& path) {
    {
        std::shared_ptr<Registry> reg;
        if (Registry::Open(path, reg) != ERROR_SUCCESS) throw std::runtime_error(Registry::LastErrorText());
        RegKey k;
        if (k.Create(RegKey::Root(reg, HKEY_CURRENT_USER), "Software\\Vellmar\\Framewick\\1.5") != ERROR_SUCCESS ||
            k.SetString("CurrentConfiguration", "Default") != ERROR_SUCCESS || k.SetDWord("Count", 7) != ERROR_SUCCESS)
            throw std::runtime_error("cannot fill " + path);
    }
    // The last connection folded the WAL into the file and emptied it.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

// The folder of a store's path.
inline std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

// A user's own file beside the store (0644, with text), whose second name `journal` becomes.
inline void LinkUsersFile(const std::string& storePath, const char* suffix) {
    const std::string thesis = FolderOf(storePath) + "/thesis.txt";
    std::ofstream(thesis, std::ios::binary) << "Chapter 1\nWhat the user wrote, and must keep.\n";
    ::chmod(thesis.c_str(), 0644);
    if (::link(thesis.c_str(), (storePath + suffix).c_str()) != 0)
        throw std::runtime_error("cannot link " + storePath + suffix);
}

inline void Overwrite(const std::string& path, long offset, const std::string& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    if (!f) throw std::runtime_error("cannot write into " + path);
}

struct RefusedStore {
    std::string name;
    std::function<void(const std::string&)> make;
    std::string reason;  // what "cannot be used (...)" says
};

inline std::vector<RefusedStore> RefusedStores() {
    return {
        {"NotADatabase", [](const std::string& p) { std::ofstream(p, std::ios::binary) << std::string(4096, 'J'); },
         "file is not a database"},
        {"CutShort",
         [](const std::string& p) {
             MakeStore(p);
             std::string head(60, '\0');
             std::ifstream(p, std::ios::binary).read(head.data(), 60);
             std::ofstream(p, std::ios::binary | std::ios::trunc) << head;
         },
         "file is not a database"},
        {"AnotherProgramsDatabase",
         [](const std::string& p) {
             RawSql(p, "PRAGMA journal_mode=WAL; CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"
                       "INSERT INTO notes(body) VALUES('shopping'), ('dentist'); PRAGMA user_version = 7;");
         },
         "it is another program's database, not a settings store"},
        {"AnotherProgramsDatabaseWithoutWal",
         [](const std::string& p) {
             RawSql(p, "CREATE TABLE bookmarks(url TEXT, title TEXT); INSERT INTO bookmarks VALUES('a', 'b');");
         },
         "it is another program's database, not a settings store"},
        {"AnotherProgramsTablesOfOurNames",
         [](const std::string& p) {
             RawSql(p, "PRAGMA journal_mode=WAL; CREATE TABLE keys(k TEXT); CREATE TABLE vals(v TEXT);"
                       "PRAGMA user_version = 1;");
         },
         "it is another program's database, not a settings store"},
        {"EmptyDatabase", [](const std::string& p) { RawSql(p, "PRAGMA journal_mode=WAL; VACUUM;"); },
         "it is an empty database, not a settings store"},
        {"NewerFormat",
         [](const std::string& p) {
             MakeStore(p);
             RawSql(p, "PRAGMA user_version = 2;");
         },
         "it was made by a newer version of the suite (store format 2)"},
        {"DamagedPage",
         [](const std::string& p) {
             MakeStore(p);
             // The keys table's page (the second): its cell pointers and cells overwritten.
             Overwrite(p, 4096 + 8, std::string(400, '\xA5'));
         },
         "it is damaged"},
        {"KeyWithoutName",
         [](const std::string& p) {
             MakeStore(p);
             RawSql(p, "INSERT INTO keys(parent, name, folded) VALUES(2, '', '');");
         },
         "it is damaged: a key has an empty or invalid name"},
        {"KeyIsItsOwnParent",
         [](const std::string& p) {
             MakeStore(p);
             RawSql(p, "INSERT INTO keys(parent, name, folded) VALUES(2, 'Loop', 'loop');"
                       "UPDATE keys SET parent = id WHERE name = 'Loop';");
         },
         "it is damaged: a key is its own parent"},
        {"HiveMissing",
         [](const std::string& p) {
             MakeStore(p);
             RawSql(p, "DELETE FROM keys WHERE id = 4;");
         },
         "it is damaged: its hives are missing or wrong"},
    };
}

// What a file is, as far as leaving it alone goes: its bytes, mode (with its type) and owner.
struct FileState {
    std::string bytes;
    mode_t mode = 0;
    uid_t uid = 0;
    bool operator==(const FileState& o) const { return bytes == o.bytes && mode == o.mode && uid == o.uid; }
};

// Every file of a folder by name, as it is (links not followed).
inline std::map<std::string, FileState> StatesIn(const std::string& folder) {
    std::map<std::string, FileState> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string path = e.path().string();
        FileState& s = out[e.path().filename().string()];
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        std::ifstream in(path, std::ios::binary);
        s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        s.mode = st.st_mode;
        s.uid = st.st_uid;
    }
    return out;
}

// A user id that no account has, for files of "another user" (found only as root).
inline uid_t UnusedId() {
    for (uid_t id = 23456; id < 60000; ++id)
        if (!::getpwuid(id)) return id;
    return 0;
}

// A folder everybody may write, sticky (as /tmp): the folder of `path`, with its parent
// (the test's own folder) passable for everybody.
inline void MakeSharedFolder(const std::string& path) {
    const std::string folder = path.substr(0, path.find_last_of('/'));
    const std::string parent = folder.substr(0, folder.find_last_of('/'));
    struct stat st {};
    ASSERT_EQ(::stat(parent.c_str(), &st), 0);
    ASSERT_EQ(::chmod(parent.c_str(), (st.st_mode & 07777) | 0011), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
}

// Makes an empty file anybody may write (0666) at `path` that belongs to the user `id` (user
// and group), as that user would have left it; true when it did. Root makes it and gives it
// away, so the other user need not reach the folder (the run's temporary folder may be
// private).
inline bool MakeFileAsAnotherUser(uid_t id, const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool made = ::fchown(fd, id, id) == 0 && ::fchmod(fd, 0666) == 0;
    return ::close(fd) == 0 && made;
}

// Files at a store's path that are no store of the user's own, or that the user may not
// write: each is refused without being read, and left as it is in bytes, mode and owner.
struct ForeignStore {
    std::string name;
    bool needsRoot;  // needs a second user, which only root can act as
    std::function<void(const std::string& path, uid_t other)> make;
    std::string reason;  // the store's reason, with "#" for the other user's id

    std::string ReasonFor(uid_t other) const {
        std::string r = reason;
        if (const size_t hash = r.find('#'); hash != std::string::npos) r.replace(hash, 1, std::to_string(other));
        return r;
    }
};

inline std::vector<ForeignStore> ForeignStores() {
    return {
        {"ReadOnlyStore", false,
         [](const std::string& p, uid_t) {
             MakeStore(p);
             ::chmod(p.c_str(), 0444);
         },
         "it is read-only"},
        {"ReadOnlyEmptyFile", false,
         [](const std::string& p, uid_t) {
             std::ofstream(p).close();
             ::chmod(p.c_str(), 0444);
         },
         "it is read-only"},
        {"AnotherUsersStore", true,
         [](const std::string& p, uid_t other) {
             MakeStore(p);
             ::chown(p.c_str(), other, other);
         },
         "it belongs to another user (user id #)"},
        // In a folder everybody may write (sticky, as /tmp): another user's empty file that
        // anybody could write waits where the user's store would be made.
        {"AnotherUsersEmptyFileInASharedFolder", true,
         [](const std::string& p, uid_t other) {
             MakeSharedFolder(p);
             ASSERT_TRUE(MakeFileAsAnotherUser(other, p));
         },
         "it belongs to another user (user id #)"},
        {"JournalIsALink", false,
         [](const std::string& p, uid_t) {
             MakeStore(p);
             std::ofstream(p + ".elsewhere").close();
             ::symlink((p + ".elsewhere").c_str(), (p + "-wal").c_str());
         },
         "its journal registry.db-wal is a symbolic link, not a file"},
        {"AnotherUsersJournalBesideTheStore", true,
         [](const std::string& p, uid_t other) {
             MakeStore(p);
             MakeSharedFolder(p);
             ASSERT_TRUE(MakeFileAsAnotherUser(other, p + "-wal"));
         },
         "its journal registry.db-wal belongs to another user (user id #)"},
        // Each journal as a second name (a hard link) of the user's own file: SQLite would
        // write the store's pages into that file and make it private.
        {"WalIsASecondNameOfAUsersFile", false,
         [](const std::string& p, uid_t) {
             MakeStore(p);
             LinkUsersFile(p, "-wal");
         },
         "its journal registry.db-wal is a file with a second name (a hard link); remove its other name or move "
         "it away"},
        {"ShmIsASecondNameOfAUsersFile", false,
         [](const std::string& p, uid_t) {
             MakeStore(p);
             LinkUsersFile(p, "-shm");
         },
         "its journal registry.db-shm is a file with a second name (a hard link); remove its other name or move "
         "it away"},
        {"RollbackJournalIsASecondNameOfAUsersFile", false,
         [](const std::string& p, uid_t) {
             MakeStore(p);
             LinkUsersFile(p, "-journal");
         },
         "its journal registry.db-journal is a file with a second name (a hard link); remove its other name or "
         "move it away"},
    };
}

}  // namespace zel::storetest
