// Files at a store's path that must be refused, each made the way it meets a user: a good
// store (WAL mode, as every store is) that was damaged afterwards, a store of a newer format,
// another program's database, and files that are no database at all. Each is left closed,
// with no -wal or -shm file beside it.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <functional>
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

// A good store with a few settings, closed.
inline void MakeStore(const std::string& path) {
    std::shared_ptr<Registry> reg;
    if (Registry::Open(path, reg) != ERROR_SUCCESS) throw std::runtime_error(Registry::LastErrorText());
    RegKey k;
    if (k.Create(RegKey::Root(reg, HKEY_CURRENT_USER), "Software\\Vellmar\\Framewick\\1.5") != ERROR_SUCCESS ||
        k.SetString("CurrentConfiguration", "Default") != ERROR_SUCCESS || k.SetDWord("Count", 7) != ERROR_SUCCESS)
        throw std::runtime_error("cannot fill " + path);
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
        {"HiveMissing",
         [](const std::string& p) {
             MakeStore(p);
             RawSql(p, "DELETE FROM keys WHERE id = 4;");
         },
         "it is damaged: its hives are missing or wrong"},
    };
}

}  // namespace zel::storetest
