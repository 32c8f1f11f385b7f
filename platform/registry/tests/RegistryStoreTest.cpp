// Tests of the registry store against a real database file in a temporary folder.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "registry/RegKey.h"
#include "registry/Registry.h"
#include "registry/StoreFolder.h"
#include "RefusedStores.h"
#include "StoreLocks.h"
#include "testing/BlockedTime.h"
#include "testing/Skip.h"

namespace fs = std::filesystem;
using namespace zel;

namespace {

class RegistryStore : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zelregXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/store/registry.db";
        ASSERT_EQ(Registry::Open(path_, reg_), ERROR_SUCCESS) << Registry::LastErrorText();
    }
    void TearDown() override {
        reg_.reset();
        fs::remove_all(dir_);
    }
    RegKey Root(RegRoot r = HKEY_CURRENT_USER) { return RegKey::Root(reg_, r); }

    std::string dir_, path_;
    std::shared_ptr<Registry> reg_;
};

std::string ReadAll(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::set<std::string> FilesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

mode_t ModeOf(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

TEST_F(RegistryStore, KeysAreCaseInsensitiveAndKeepTheirCase) {
    RegKey k;
    RegDisposition d{};
    ASSERT_EQ(k.Create(Root(), "Software\\Vellmar\\Framewick", KEY_ALL_ACCESS, &d), ERROR_SUCCESS);
    EXPECT_EQ(d, RegDisposition::CreatedNewKey);
    RegKey again;
    ASSERT_EQ(again.Create(Root(), "\\SOFTWARE\\vellmar\\FRAMEWICK\\", KEY_ALL_ACCESS, &d), ERROR_SUCCESS);
    EXPECT_EQ(d, RegDisposition::OpenedExistingKey);
    std::string path;
    ASSERT_EQ(again.Path(path), ERROR_SUCCESS);
    EXPECT_EQ(path, "HKEY_CURRENT_USER\\Software\\Vellmar\\Framewick");

    ASSERT_EQ(k.SetString("CurrentConfiguration", "Default"), ERROR_SUCCESS);
    std::string s;
    EXPECT_EQ(again.GetString("currentconfiguration", s), ERROR_SUCCESS);
    EXPECT_EQ(s, "Default");
    // Setting it again under another case keeps the first spelling.
    ASSERT_EQ(again.SetString("CURRENTCONFIGURATION", "Other"), ERROR_SUCCESS);
    std::string name;
    ASSERT_EQ(k.EnumValue(0, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "CurrentConfiguration");

    // Non-ASCII names fold too.
    RegKey u1, u2;
    ASSERT_EQ(u1.Create(Root(), "Ärger\\Ωmega"), ERROR_SUCCESS);
    ASSERT_EQ(u2.Open(Root(), "ärger\\ωMEGA"), ERROR_SUCCESS);
    ASSERT_EQ(u2.Path(path), ERROR_SUCCESS);
    EXPECT_EQ(path, "HKEY_CURRENT_USER\\Ärger\\Ωmega");

    // Hives are separate.
    RegKey other;
    EXPECT_EQ(other.Open(Root(HKEY_LOCAL_MACHINE), "Software\\Vellmar"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStore, TypedValuesRoundTrip) {
    RegKey k;
    ASSERT_EQ(k.Create(Root(), "Types"), ERROR_SUCCESS);
    const std::vector<std::pair<std::string, RegValue>> cases = {
        {"sz", RegValue::String("hello wörld")},
        {"empty", RegValue::String("")},
        {"expand", RegValue::String("%HOME%/x", REG_EXPAND_SZ)},
        {"multi", RegValue::MultiString({"a", "bc", "déf"})},
        {"dword", RegValue::DWord(0xFFFFFFFEu)},
        {"binary", RegValue::Binary({0, 1, 2, 0xFF, 0})},
        {"nobytes", RegValue::Binary({})},
        {"", RegValue::String("the unnamed value")},
    };
    for (const auto& [name, v] : cases) ASSERT_EQ(k.SetValue(name, v), ERROR_SUCCESS) << name;
    for (const auto& [name, v] : cases) {
        RegValue back;
        ASSERT_EQ(k.QueryValue(name, back), ERROR_SUCCESS) << name;
        EXPECT_EQ(back, v) << name;
    }
    RegValue multi;
    ASSERT_EQ(k.QueryValue("multi", multi), ERROR_SUCCESS);
    std::vector<std::string> parts;
    ASSERT_TRUE(multi.AsMultiString(parts));
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "bc", "déf"}));
    std::string joined;
    ASSERT_TRUE(multi.AsString(joined));
    EXPECT_EQ(joined, std::string("a\0bc\0déf\0", 10));
    uint32_t dw = 0;
    ASSERT_EQ(k.GetDWord("dword", dw), ERROR_SUCCESS);
    EXPECT_EQ(dw, 0xFFFFFFFEu);
    std::string text;
    EXPECT_EQ(k.GetString("dword", text), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(k.GetString("missing", text), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(k.DeleteValue("missing"), ERROR_FILE_NOT_FOUND);

    // The buffer form: size query, too small a buffer, exact buffer.
    uint32_t type = 0, size = 0;
    ASSERT_EQ(k.QueryValue("sz", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, std::string("hello wörld").size() + 1);
    std::vector<uint8_t> buf(size - 1);
    uint32_t small = uint32_t(buf.size());
    EXPECT_EQ(k.QueryValue("sz", &type, buf.data(), &small), ERROR_MORE_DATA);
    EXPECT_EQ(small, size);
    buf.resize(size);
    ASSERT_EQ(k.QueryValue("sz", &type, buf.data(), &small), ERROR_SUCCESS);
    EXPECT_EQ(buf.back(), 0);

    ASSERT_EQ(k.DeleteValue("SZ"), ERROR_SUCCESS);
    EXPECT_EQ(k.QueryValue("sz", &type, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStore, EnumerationOrderIsStable) {
    RegKey k;
    ASSERT_EQ(k.Create(Root(), "Order"), ERROR_SUCCESS);
    for (const char* n : {"zeta", "Alpha", "beta", "ALPHA2"}) {
        RegKey sub;
        ASSERT_EQ(sub.Create(k, n), ERROR_SUCCESS);
    }
    std::vector<std::string> keys;
    std::string name;
    uint32_t i = 0;
    long rc;
    while ((rc = k.EnumKey(i++, name)) == ERROR_SUCCESS) keys.push_back(name);
    EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "zeta"}));

    // Values: in the order first set; changing one keeps its place, re-adding moves it last.
    for (const char* n : {"Zed", "Bee", "Ant"}) ASSERT_EQ(k.SetDWord(n, 1), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDWord("zed", 2), ERROR_SUCCESS);
    ASSERT_EQ(k.DeleteValue("Bee"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDWord("Bee", 3), ERROR_SUCCESS);
    std::vector<std::string> vals;
    i = 0;
    while ((rc = k.EnumValue(i++, name)) == ERROR_SUCCESS) vals.push_back(name);
    EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(vals, (std::vector<std::string>{"Zed", "Ant", "Bee"}));

    // A name that does not fit the caller's buffer: ERROR_MORE_DATA.
    std::string n254(254, 'x'), n255(255, 'y');
    ASSERT_EQ(k.SetDWord(n254, 1), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDWord(n255, 1), ERROR_SUCCESS);
    uint32_t chars = 255;
    EXPECT_EQ(k.EnumValue(3, name, &chars), ERROR_SUCCESS);
    EXPECT_EQ(chars, 254u);
    chars = 255;
    EXPECT_EQ(k.EnumValue(4, name, &chars), ERROR_MORE_DATA);
    // Characters count, not bytes.
    RegKey w;
    ASSERT_EQ(w.Create(Root(), "Wide"), ERROR_SUCCESS);
    std::string wide;
    for (int j = 0; j < 200; ++j) wide += "é";
    ASSERT_EQ(w.SetDWord(wide, 1), ERROR_SUCCESS);
    chars = 255;
    EXPECT_EQ(w.EnumValue(0, name, &chars), ERROR_SUCCESS);
    EXPECT_EQ(chars, 200u);

    RegKeyInfo info;
    ASSERT_EQ(k.QueryInfo(info), ERROR_SUCCESS);
    EXPECT_EQ(info.subKeys, 4u);
    EXPECT_EQ(info.values, 5u);
    EXPECT_EQ(info.maxValueNameLen, 255u);
    EXPECT_EQ(info.maxSubKeyLen, 6u);
    EXPECT_EQ(info.maxValueLen, 4u);
}

TEST_F(RegistryStore, ReadOnlyKeysRefuseChanges) {
    RegKey k;
    ASSERT_EQ(k.Create(Root(), "Locked\\Inner"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString("v", "before"), ERROR_SUCCESS);
    ASSERT_EQ(reg_->SetReadOnly(HKEY_CURRENT_USER, "locked\\inner", true), ERROR_SUCCESS);

    RegKey w;
    EXPECT_EQ(w.Open(Root(), "Locked\\Inner", KEY_ALL_ACCESS), ERROR_ACCESS_DENIED);
    EXPECT_EQ(w.Create(Root(), "Locked\\Inner", KEY_ALL_ACCESS), ERROR_ACCESS_DENIED);
    EXPECT_EQ(w.Create(Root(), "Locked\\Inner\\New", KEY_READ), ERROR_ACCESS_DENIED);
    RegKey r;
    ASSERT_EQ(r.Create(Root(), "Locked\\Inner", KEY_READ), ERROR_SUCCESS);
    std::string s;
    EXPECT_EQ(r.GetString("v", s), ERROR_SUCCESS);
    EXPECT_EQ(s, "before");
    EXPECT_EQ(r.SetString("v", "after"), ERROR_ACCESS_DENIED);  // the handle has no write right
    // A handle opened before the key was locked is refused as well.
    EXPECT_EQ(k.SetString("v", "after"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(k.DeleteValue("v"), ERROR_ACCESS_DENIED);
    RegKey locked;
    ASSERT_EQ(locked.Open(Root(), "Locked"), ERROR_SUCCESS);
    EXPECT_EQ(Root().DeleteTree("Locked"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Root().DeleteKey("Locked\\Inner"), ERROR_ACCESS_DENIED);
    ASSERT_EQ(r.GetString("v", s), ERROR_SUCCESS);  // nothing was deleted
    EXPECT_EQ(s, "before");

    ASSERT_EQ(reg_->SetReadOnly(HKEY_CURRENT_USER, "Locked\\Inner", false), ERROR_SUCCESS);
    EXPECT_EQ(k.SetString("v", "after"), ERROR_SUCCESS);
    EXPECT_EQ(reg_->SetReadOnly(HKEY_CURRENT_USER, "Nowhere", true), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStore, DeletingKeys) {
    RegKey k;
    ASSERT_EQ(k.Create(Root(), "Del\\A\\B"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDWord("x", 1), ERROR_SUCCESS);
    RegKey a;
    ASSERT_EQ(a.Open(Root(), "Del\\A", KEY_ALL_ACCESS), ERROR_SUCCESS);
    EXPECT_EQ(Root().DeleteKey("Del\\A"), ERROR_ACCESS_DENIED);  // it has a subkey
    ASSERT_EQ(Root().DeleteKey("DEL\\a\\b"), ERROR_SUCCESS);
    // The open handle of a deleted key reports it.
    uint32_t v;
    EXPECT_EQ(k.GetDWord("x", v), ERROR_KEY_DELETED);
    EXPECT_EQ(k.SetDWord("x", 2), ERROR_KEY_DELETED);
    std::string n;
    EXPECT_EQ(k.EnumValue(0, n), ERROR_KEY_DELETED);
    // A new key of the same name is another key.
    RegKey b;
    ASSERT_EQ(b.Create(Root(), "Del\\A\\B"), ERROR_SUCCESS);
    EXPECT_EQ(k.GetDWord("x", v), ERROR_KEY_DELETED);
    ASSERT_EQ(b.SetDWord("y", 1), ERROR_SUCCESS);
    ASSERT_EQ(a.SetDWord("z", 1), ERROR_SUCCESS);

    // DeleteTree with an empty path empties the key and keeps it.
    ASSERT_EQ(a.DeleteTree(""), ERROR_SUCCESS);
    RegKeyInfo info;
    ASSERT_EQ(a.QueryInfo(info), ERROR_SUCCESS);
    EXPECT_EQ(info.subKeys, 0u);
    EXPECT_EQ(info.values, 0u);
    ASSERT_EQ(Root().DeleteTree("Del"), ERROR_SUCCESS);
    EXPECT_EQ(a.QueryInfo(info), ERROR_KEY_DELETED);
    EXPECT_EQ(Root().DeleteTree("Del"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Root().DeleteKey(""), ERROR_ACCESS_DENIED);  // a hive stays
}

TEST_F(RegistryStore, BadNamesAndPaths) {
    struct Case {
        std::string path;
        long rc;
    } cases[] = {
        {"A\\\\B", ERROR_BAD_PATHNAME},
        {"\\\\A", ERROR_BAD_PATHNAME},
        {std::string(255, 'k'), ERROR_SUCCESS},
        {std::string(256, 'k'), ERROR_INVALID_PARAMETER},
        {"bad\xC3", ERROR_INVALID_PARAMETER},
        {"overlong\xC0\xAF", ERROR_INVALID_PARAMETER},
        {std::string("nul\0x", 5), ERROR_INVALID_PARAMETER},
        {"'; DROP TABLE keys; --", ERROR_SUCCESS},
        {"A\\B\\", ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        RegKey k;
        EXPECT_EQ(k.Create(Root(), c.path), c.rc) << c.path;
    }
    RegKey k;
    ASSERT_EQ(k.Create(Root(), "Names"), ERROR_SUCCESS);
    EXPECT_EQ(k.SetDWord("x\xFF", 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(k.SetDWord(std::string(16383, 'v'), 1), ERROR_SUCCESS);
    EXPECT_EQ(k.SetDWord(std::string(16384, 'v'), 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(k.SetString("' OR 1=1; --", "x"), ERROR_SUCCESS);
    std::string s;
    EXPECT_EQ(k.GetString("' or 1=1; --", s), ERROR_SUCCESS);
    RegKey again;
    EXPECT_EQ(again.Open(Root(), "'; drop table KEYS; --"), ERROR_SUCCESS);

    RegKey closed;
    EXPECT_EQ(closed.SetDWord("x", 1), ERROR_REGISTRY_IO_FAILED);
    RegKey sub;
    EXPECT_NE(sub.Open(closed, "x"), ERROR_SUCCESS);
}

TEST_F(RegistryStore, FilesArePrivate) {
    EXPECT_EQ(ModeOf(dir_ + "/store"), 0700u);
    EXPECT_EQ(ModeOf(path_), 0600u);
    RegKey k;
    ASSERT_EQ(k.Create(Root(), "x"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDWord("v", 1), ERROR_SUCCESS);
    EXPECT_EQ(ModeOf(path_ + "-wal"), 0600u);
    EXPECT_EQ(ModeOf(path_ + "-shm"), 0600u);

    // An existing file readable by others is made private when opened.
    std::string loose = dir_ + "/loose.db";
    std::ofstream(loose).close();
    chmod(loose.c_str(), 0644);
    std::shared_ptr<Registry> r2;
    ASSERT_EQ(Registry::Open(loose, r2), ERROR_SUCCESS);
    EXPECT_EQ(ModeOf(loose), 0600u);

    // The journal mode is WAL.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST_F(RegistryStore, NotADatabaseIsAClearError) {
    std::string junk = dir_ + "/junk.db";
    std::ofstream(junk) << std::string(4096, 'J');
    std::shared_ptr<Registry> r;
    EXPECT_EQ(Registry::Open(junk, r), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(r, nullptr);
    EXPECT_NE(Registry::LastErrorText().find("junk.db"), std::string::npos);
    EXPECT_EQ(Registry::Open(dir_, r), ERROR_REGISTRY_IO_FAILED);  // a folder
}

// Every file at a store's path that is not one of our stores is refused with its path and
// reason, and stays byte for byte as it was, with no journal file beside it; the message of
// the default store names both.
TEST_F(RegistryStore, FilesThatAreNoUsableStoreAreRefusedAndLeftAsTheyAre) {
    const char* oldReg = std::getenv("ZEL_REGISTRY");
    const std::string saved = oldReg ? oldReg : "";
    for (const auto& c : storetest::RefusedStores()) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir_ + "/" + c.name;
        fs::create_directories(folder);
        const std::string p = folder + "/registry.db";
        c.make(p);
        ASSERT_EQ(FilesIn(folder), std::set<std::string>{"registry.db"});
        const std::string before = ReadAll(p);
        struct stat st0 {};
        ASSERT_EQ(stat(p.c_str(), &st0), 0);

        std::shared_ptr<Registry> r;
        EXPECT_EQ(Registry::Open(p, r), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(r, nullptr);
        EXPECT_NE(Registry::LastErrorText().find(p), std::string::npos) << Registry::LastErrorText();
        EXPECT_NE(Registry::LastErrorText().find(c.reason), std::string::npos) << Registry::LastErrorText();
        setenv("ZEL_REGISTRY", p.c_str(), 1);
        EXPECT_EQ(Registry::Default(), nullptr);
        const std::string problem = Registry::DefaultStoreProblem();
        EXPECT_NE(problem.find("The settings store " + p + " cannot be used (" + c.reason), std::string::npos)
            << problem;
        RegKey k;
        EXPECT_NE(k.Create(HKEY_CURRENT_USER, "Software\\Vellmar\\Probe"), ERROR_SUCCESS);

        EXPECT_EQ(ReadAll(p), before);
        EXPECT_EQ(FilesIn(folder), std::set<std::string>{"registry.db"});
        struct stat st1 {};
        ASSERT_EQ(stat(p.c_str(), &st1), 0);
        EXPECT_EQ(st1.st_mtim.tv_nsec, st0.st_mtim.tv_nsec);
        EXPECT_EQ(st1.st_mtim.tv_sec, st0.st_mtim.tv_sec);
    }
    if (oldReg) setenv("ZEL_REGISTRY", saved.c_str(), 1); else unsetenv("ZEL_REGISTRY");
}

// A store that is used by another connection (its journal beside it, changes not yet folded
// into the file) is read through that journal and opens with everything committed; an empty
// file of 0 bytes becomes a new store; a good store closed by hand out of WAL mode opens.
TEST_F(RegistryStore, StoresInUseEmptyFilesAndStoresOutOfWalOpen) {
    // Another process keeps the store open and has changed it; the change is in its journal.
    const std::string live = dir_ + "/live.db";
    storetest::MakeStore(live);
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::shared_ptr<Registry> other;
        RegKey k;
        char b = 0;
        if (Registry::Open(live, other) != ERROR_SUCCESS ||
            k.Open(RegKey::Root(other, HKEY_CURRENT_USER), "Software\\Vellmar\\Framewick\\1.5", KEY_ALL_ACCESS) !=
                ERROR_SUCCESS ||
            k.SetDWord("Count", 42) != ERROR_SUCCESS)
            _exit(1);
        if (write(ready[1], "r", 1) != 1 || read(done[0], &b, 1) != 1) _exit(2);
        _exit(0);
    }
    char b = 0;
    ASSERT_EQ(read(ready[0], &b, 1), 1);
    ASSERT_TRUE(fs::exists(live + "-wal"));
    {
        std::shared_ptr<Registry> r;
        ASSERT_EQ(Registry::Open(live, r), ERROR_SUCCESS) << Registry::LastErrorText();
        RegKey k;
        uint32_t v = 0;
        ASSERT_EQ(k.Open(RegKey::Root(r, HKEY_CURRENT_USER), "Software\\Vellmar\\Framewick\\1.5"), ERROR_SUCCESS);
        EXPECT_EQ(k.GetDWord("Count", v), ERROR_SUCCESS);
        EXPECT_EQ(v, 42u);
    }
    ASSERT_EQ(write(done[1], "d", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);

    const std::string empty = dir_ + "/empty.db";
    std::ofstream(empty).close();
    std::shared_ptr<Registry> e;
    ASSERT_EQ(Registry::Open(empty, e), ERROR_SUCCESS) << Registry::LastErrorText();
    RegKey ek;
    ASSERT_EQ(ek.Create(RegKey::Root(e, HKEY_LOCAL_MACHINE), "Software\\X"), ERROR_SUCCESS);
    ASSERT_EQ(ek.SetString("a", "b"), ERROR_SUCCESS);

    const std::string byHand = dir_ + "/byhand.db";
    storetest::MakeStore(byHand);
    storetest::RawSql(byHand, "PRAGMA journal_mode=DELETE;");
    std::shared_ptr<Registry> h;
    ASSERT_EQ(Registry::Open(byHand, h), ERROR_SUCCESS) << Registry::LastErrorText();
    RegKey hk;
    std::string text;
    ASSERT_EQ(hk.Open(RegKey::Root(h, HKEY_CURRENT_USER), "Software\\Vellmar\\Framewick\\1.5", KEY_ALL_ACCESS),
              ERROR_SUCCESS);
    EXPECT_EQ(hk.GetString("CurrentConfiguration", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "Default");
    EXPECT_EQ(hk.SetDWord("Count", 8), ERROR_SUCCESS);
    EXPECT_EQ(ReadAll(byHand).substr(18, 2), std::string("\x02\x02", 2)) << "WAL again";
}

TEST_F(RegistryStore, DefaultLocation) {
    const char* oldReg = std::getenv("ZEL_REGISTRY");
    std::string saved = oldReg ? oldReg : "";
    setenv("ZEL_REGISTRY", (dir_ + "/env.db").c_str(), 1);
    EXPECT_EQ(Registry::DefaultPath(), dir_ + "/env.db");
    auto d = Registry::Default();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Path(), dir_ + "/env.db");
    RegKey k;
    ASSERT_EQ(k.Create(HKEY_CLASSES_ROOT, "CLSID\\{X}"), ERROR_SUCCESS);
    EXPECT_EQ(k.Store(), d);

    unsetenv("ZEL_REGISTRY");
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    std::string savedXdg = oldXdg ? oldXdg : "";
    setenv("XDG_CONFIG_HOME", (dir_ + "/xdg").c_str(), 1);
    EXPECT_EQ(Registry::DefaultPath(), dir_ + "/xdg/vellmar/registry.db");
    auto x = Registry::Default();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(ModeOf(dir_ + "/xdg/vellmar"), 0700u);
    EXPECT_EQ(ModeOf(dir_ + "/xdg/vellmar/registry.db"), 0600u);

    if (oldXdg) setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
    if (oldReg) setenv("ZEL_REGISTRY", saved.c_str(), 1); else unsetenv("ZEL_REGISTRY");
}

TEST_F(RegistryStore, TransactionsAreAllOrNothing) {
    RegKey k;
    ASSERT_EQ(k.Create(Root(), "Tx"), ERROR_SUCCESS);
    // A failing transaction leaves nothing behind, keys included.
    long rc = reg_->Transaction([&] {
        RegKey sub;
        EXPECT_EQ(sub.Create(k, "New"), ERROR_SUCCESS);
        EXPECT_EQ(sub.SetDWord("a", 1), ERROR_SUCCESS);
        EXPECT_EQ(k.SetDWord("b", 2), ERROR_SUCCESS);
        return ERROR_ACCESS_DENIED;
    });
    EXPECT_EQ(rc, ERROR_ACCESS_DENIED);
    RegKeyInfo info;
    ASSERT_EQ(k.QueryInfo(info), ERROR_SUCCESS);
    EXPECT_EQ(info.subKeys + info.values, 0u);
    // A call that fails inside a transaction undoes only itself.
    rc = reg_->Transaction([&] {
        EXPECT_EQ(k.SetDWord("kept", 1), ERROR_SUCCESS);
        EXPECT_EQ(Root().DeleteKey("Tx"), ERROR_SUCCESS);  // gone inside the transaction...
        EXPECT_EQ(k.SetDWord("x", 1), ERROR_KEY_DELETED);
        return ERROR_SUCCESS;
    });
    EXPECT_EQ(rc, ERROR_SUCCESS);
    EXPECT_EQ(k.QueryInfo(info), ERROR_KEY_DELETED);
    rc = reg_->Transaction([&] {
        RegKey a;
        EXPECT_EQ(a.Create(Root(), "Tx2\\\\bad"), ERROR_BAD_PATHNAME);
        EXPECT_EQ(a.Create(Root(), "Tx2"), ERROR_SUCCESS);
        EXPECT_EQ(a.SetDWord("v", 7), ERROR_SUCCESS);
        return ERROR_SUCCESS;
    });
    EXPECT_EQ(rc, ERROR_SUCCESS);
    RegKey t2;
    ASSERT_EQ(t2.Open(Root(), "Tx2"), ERROR_SUCCESS);
    uint32_t v = 0;
    EXPECT_EQ(t2.GetDWord("v", v), ERROR_SUCCESS);
    EXPECT_EQ(v, 7u);
}

TEST_F(RegistryStore, ThreadsAndConnectionsWriteConcurrently) {
    // Four threads: two share this connection, two have their own; each writes its own
    // values and one shared value in a bounded loop.
    std::shared_ptr<Registry> other;
    ASSERT_EQ(Registry::Open(path_, other), ERROR_SUCCESS);
    constexpr int kRounds = 150;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            auto store = t % 2 ? other : reg_;
            for (int i = 0; i < kRounds; ++i) {
                RegKey k;
                if (k.Create(RegKey::Root(store, HKEY_CURRENT_USER), "Threads\\T" + std::to_string(t)) != 0 ||
                    k.SetDWord("count", uint32_t(i)) != 0)
                    ++failures;
                RegKey s;
                if (s.Create(RegKey::Root(store, HKEY_CURRENT_USER), "Threads\\Shared") != 0 ||
                    s.SetDWord("last" + std::to_string(t), uint32_t(i)) != 0)
                    ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    for (int t = 0; t < 4; ++t) {
        RegKey k;
        ASSERT_EQ(k.Open(Root(), "Threads\\T" + std::to_string(t)), ERROR_SUCCESS);
        uint32_t v = 0;
        ASSERT_EQ(k.GetDWord("count", v), ERROR_SUCCESS);
        EXPECT_EQ(v, uint32_t(kRounds - 1));
    }
    RegKeyInfo info;
    RegKey shared;
    ASSERT_EQ(shared.Open(Root(), "Threads\\Shared"), ERROR_SUCCESS);
    ASSERT_EQ(shared.QueryInfo(info), ERROR_SUCCESS);
    EXPECT_EQ(info.values, 4u);
}

TEST_F(RegistryStore, ProcessesOpeningANewStoreTogetherAllSucceed) {
    // Several processes create the same new store at the same moment (programs started
    // together on a fresh account, or on an empty file); each must open it and write.
    // Repeated, as the window is short.
    for (int round = 0; round < 40; ++round) {
        const std::string path = dir_ + "/fresh" + std::to_string(round) + ".db";
        // Every other round the file is there already, empty.
        if (round % 2) std::ofstream(path).close();
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::vector<pid_t> children;
        for (int c = 0; c < 4; ++c) {
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                close(go[1]);
                char b;
                if (read(go[0], &b, 1) != 0) _exit(3);  // released when the pipe closes
                std::shared_ptr<Registry> store;
                if (Registry::Open(path, store) != ERROR_SUCCESS) {
                    std::fprintf(stderr, "%s\n", Registry::LastErrorText().c_str());
                    _exit(1);
                }
                RegKey k;
                if (k.Create(RegKey::Root(store, HKEY_CURRENT_USER), "Fresh") != ERROR_SUCCESS ||
                    k.SetDWord("p" + std::to_string(c), uint32_t(c)) != ERROR_SUCCESS)
                    _exit(2);
                _exit(0);
            }
            children.push_back(pid);
        }
        close(go[0]);
        close(go[1]);
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << " status " << status;
        }
        std::shared_ptr<Registry> store;
        ASSERT_EQ(Registry::Open(path, store), ERROR_SUCCESS);
        RegKey k;
        ASSERT_EQ(k.Open(RegKey::Root(store, HKEY_CURRENT_USER), "Fresh"), ERROR_SUCCESS);
        RegKeyInfo info;
        ASSERT_EQ(k.QueryInfo(info), ERROR_SUCCESS);
        EXPECT_EQ(info.values, 4u) << "round " << round;
    }
}

// Folders on the way to a store may be links (a home folder on another disk, a checkout
// reached through a link): the store is made, found and used through them. The store file
// itself is never a link, pointing to a good store or to nothing: it is refused with that
// reason, and nothing is made or changed at either end. Only a file that was read and found
// to be no store is called one to move away.
TEST_F(RegistryStore, LinkedFoldersAreFollowedAndAStoreThatIsALinkIsRefused) {
    fs::create_directories(dir_ + "/real");
    fs::create_directory_symlink(dir_ + "/real", dir_ + "/link");
    const std::string viaLink = dir_ + "/link/sub/registry.db";
    {
        std::shared_ptr<Registry> r;
        ASSERT_EQ(Registry::Open(viaLink, r), ERROR_SUCCESS) << Registry::LastErrorText();
        EXPECT_EQ(r->Path(), viaLink);
        RegKey k;
        ASSERT_EQ(k.Create(RegKey::Root(r, HKEY_CURRENT_USER), "Linked"), ERROR_SUCCESS);
        ASSERT_EQ(k.SetString("Name", "through the link"), ERROR_SUCCESS);
    }
    // The store and the journals it keeps, nothing else.
    const std::set<std::string> kept{"registry.db", "registry.db-journal", "registry.db-shm", "registry.db-wal"};
    EXPECT_EQ(FilesIn(dir_ + "/real/sub"), kept);
    EXPECT_EQ(ModeOf(dir_ + "/real/sub"), 0700u);
    EXPECT_EQ(ModeOf(dir_ + "/real/sub/registry.db"), 0600u);
    // The good store opens again through the link and by its real path.
    for (const std::string& p : {viaLink, dir_ + "/real/sub/registry.db"}) {
        std::shared_ptr<Registry> r;
        ASSERT_EQ(Registry::Open(p, r), ERROR_SUCCESS) << p << ": " << Registry::LastErrorText();
        RegKey k;
        std::string text;
        ASSERT_EQ(k.Open(RegKey::Root(r, HKEY_CURRENT_USER), "Linked"), ERROR_SUCCESS);
        EXPECT_EQ(k.GetString("Name", text), ERROR_SUCCESS);
        EXPECT_EQ(text, "through the link");
    }

    const char* oldReg = std::getenv("ZEL_REGISTRY");
    const std::string saved = oldReg ? oldReg : "";
    const std::string before = ReadAll(dir_ + "/real/sub/registry.db");
    const std::string alias = dir_ + "/link/alias.db", dangling = dir_ + "/link/dangling.db";
    ASSERT_EQ(::symlink((dir_ + "/real/sub/registry.db").c_str(), (dir_ + "/real/alias.db").c_str()), 0);
    ASSERT_EQ(::symlink((dir_ + "/real/nothing.db").c_str(), (dir_ + "/real/dangling.db").c_str()), 0);
    for (const std::string& p : {alias, dangling}) {
        SCOPED_TRACE(p);
        std::shared_ptr<Registry> r;
        EXPECT_EQ(Registry::Open(p, r), ERROR_REGISTRY_IO_FAILED);
        EXPECT_NE(Registry::LastErrorText().find("it is a symbolic link, not a file"), std::string::npos)
            << Registry::LastErrorText();
        setenv("ZEL_REGISTRY", p.c_str(), 1);
        EXPECT_EQ(Registry::DefaultStoreProblem(),
                  "The settings store " + p + " cannot be used (it is a symbolic link, not a file). Nothing in it "
                  "was changed.");
    }
    EXPECT_EQ(FilesIn(dir_ + "/real"), (std::set<std::string>{"alias.db", "dangling.db", "sub"}));
    EXPECT_EQ(FilesIn(dir_ + "/real/sub"), kept);
    EXPECT_EQ(ReadAll(dir_ + "/real/sub/registry.db"), before);

    // A store that cannot be made is named with the real reason, and no file is to be moved.
    std::ofstream(dir_ + "/plain").close();
    const std::string underAFile = dir_ + "/plain/sub/registry.db";
    setenv("ZEL_REGISTRY", underAFile.c_str(), 1);
    EXPECT_EQ(Registry::DefaultStoreProblem(), "The settings store " + underAFile +
                                                   " cannot be used (its folder cannot be reached: Not a directory).");
    // A file that was read and is no store: the user is told to move it away.
    const std::string junk = dir_ + "/link/junk.db";
    std::ofstream(junk) << std::string(4096, 'J');
    setenv("ZEL_REGISTRY", junk.c_str(), 1);
    EXPECT_NE(Registry::DefaultStoreProblem().find("cannot be used (file is not a database). Nothing in it was "
                                                   "changed; to start with empty settings, move the file away"),
              std::string::npos);
    if (oldReg) setenv("ZEL_REGISTRY", saved.c_str(), 1); else unsetenv("ZEL_REGISTRY");
}

// A store that is not the user's own, or that its owner may not write (refused also where
// the program runs as root and could write it): refused with its reason before a byte of it
// is read, and left as it is in bytes, mode and owner, with nothing made beside it.
TEST_F(RegistryStore, StoresOfAnotherUserOrWithoutWriteBitAreRefusedAndLeftAsTheyAre) {
    const bool root = geteuid() == 0;
    const uid_t other = root ? storetest::UnusedId() : 0;
    for (const auto& c : storetest::ForeignStores()) {
        if (c.needsRoot && !root) continue;  // no second user to act as
        SCOPED_TRACE(c.name);
        const std::string folder = dir_ + "/" + c.name;
        fs::create_directories(folder);
        const std::string p = folder + "/registry.db";
        c.make(p, other);
        const auto before = storetest::StatesIn(folder);

        std::shared_ptr<Registry> r;
        EXPECT_EQ(Registry::Open(p, r), ERROR_ACCESS_DENIED);
        EXPECT_EQ(r, nullptr);
        EXPECT_EQ(Registry::LastErrorText(), "registry " + p + ": " + c.ReasonFor(other));
        EXPECT_TRUE(storetest::StatesIn(folder) == before) << "the files of the store's folder changed";
    }
}

// A store others could read, with the journals a killed program left beside it just as
// wide: opened, the journals and then the store become private before anything is written,
// and the killed program's committed settings are all there.
TEST_F(RegistryStore, WideStoreAndItsLeftJournalsAreMadePrivateBeforeUse) {
    const std::string p = dir_ + "/wide.db";
    storetest::MakeStore(p);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::shared_ptr<Registry> r;
        RegKey k;
        if (Registry::Open(p, r) != ERROR_SUCCESS ||
            k.Open(RegKey::Root(r, HKEY_CURRENT_USER), "Software\\Vellmar\\Framewick\\1.5", KEY_ALL_ACCESS) !=
                ERROR_SUCCESS ||
            k.SetDWord("Count", 42) != ERROR_SUCCESS)
            _exit(1);
        _exit(0);  // without closing: the journals stay
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const char* suffix : {"", "-wal", "-shm"}) ASSERT_EQ(chmod((p + suffix).c_str(), 0644), 0) << suffix;

    std::shared_ptr<Registry> r;
    ASSERT_EQ(Registry::Open(p, r), ERROR_SUCCESS) << Registry::LastErrorText();
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(ModeOf(p + suffix), 0600u) << suffix;
    RegKey k;
    uint32_t count = 0;
    ASSERT_EQ(k.Open(RegKey::Root(r, HKEY_CURRENT_USER), "Software\\Vellmar\\Framewick\\1.5"), ERROR_SUCCESS);
    EXPECT_EQ(k.GetDWord("Count", count), ERROR_SUCCESS);
    EXPECT_EQ(count, 42u);
}

// The journals are the store's own: made by the process that opens it (0600, one name),
// kept when the last connection closes (the WAL emptied into the file), and used as they are
// by every later open, never removed or made anew.
TEST_F(RegistryStore, TheStoresJournalsAreItsOwnAndStay) {
    RegKey k;
    ASSERT_EQ(k.Create(Root(), "Software\\Kept"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString("Name", "value"), ERROR_SUCCESS);
    struct stat made[3] {};
    const char* suffixes[3] = {"-wal", "-shm", "-journal"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(lstat((path_ + suffixes[i]).c_str(), &made[i]), 0) << suffixes[i];
        EXPECT_TRUE(S_ISREG(made[i].st_mode));
        EXPECT_EQ(made[i].st_mode & 0777, 0600u);
        EXPECT_EQ(made[i].st_nlink, 1u);
        EXPECT_EQ(made[i].st_uid, geteuid());
    }
    k.Close();
    reg_.reset();  // the last connection
    for (int reopen = 0; reopen < 2; ++reopen) {
        SCOPED_TRACE(reopen);
        for (int i = 0; i < 3; ++i) {
            struct stat now {};
            ASSERT_EQ(lstat((path_ + suffixes[i]).c_str(), &now), 0) << suffixes[i];
            EXPECT_EQ(now.st_ino, made[i].st_ino) << suffixes[i] << " was made anew";
        }
        if (reopen == 0) {
            struct stat wal {};
            ASSERT_EQ(lstat((path_ + "-wal").c_str(), &wal), 0);
            EXPECT_EQ(wal.st_size, 0) << "the WAL is folded into the store when the last connection closes";
        }
        ASSERT_EQ(Registry::Open(path_, reg_), ERROR_SUCCESS) << Registry::LastErrorText();
        std::string text;
        ASSERT_EQ(k.Open(Root(), "Software\\Kept"), ERROR_SUCCESS);
        EXPECT_EQ(k.GetString("Name", text), ERROR_SUCCESS);
        EXPECT_EQ(text, "value");
        k.Close();
    }
}

// A folder that others may write lets anyone rename the store or its journals and put files
// of their own in their place, unless it is sticky (as /tmp): a store there is refused with
// the folder named, and nothing is made in it; a sticky one, or one only its owner writes, is
// used.
TEST_F(RegistryStore, AStoreInAFolderOthersMayWriteIsUsedOnlyWhereTheFolderIsSticky) {
    struct Case {
        const char* name;
        mode_t mode;
        bool refused;
        bool foreignGroup = false;  // the folder's group is one the user does not own alone
    } cases[] = {
        {"everybody", 0777, true},        {"group", 0770, true, true},  {"others", 0703, true},
        {"everybody-sticky", 01777, false}, {"group-sticky", 01770, false, true}, {"own", 0755, false},
        {"private", 0700, false},
    };
    // A gid that names no group: nobody can be shown to be its only member.
    gid_t foreign = 4243;
    while (getgrgid(foreign) != nullptr) ++foreign;
    for (const bool existing : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (existing ? ", existing store" : ", new store"));
            const std::string folder = dir_ + "/" + c.name + (existing ? "-existing" : "-new");
            fs::create_directories(folder);
            const std::string p = folder + "/registry.db";
            if (existing) storetest::MakeStore(p);
            if (c.foreignGroup && chown(folder.c_str(), static_cast<uid_t>(-1), foreign) != 0) {
                zel::testing::skipRow(c.name, std::string("the folder's group cannot be changed (") +
                                                  std::strerror(errno) + ")");
                continue;
            }
            ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
            const auto before = storetest::StatesIn(folder);
            std::shared_ptr<Registry> r;
            const long rc = Registry::Open(p, r);
            if (c.refused) {
                EXPECT_EQ(rc, ERROR_ACCESS_DENIED);
                EXPECT_EQ(Registry::LastErrorText(),
                          "registry " + p + ": its folder " + folder +
                              " can be written by other users and has no sticky bit, so anyone could rename or "
                              "replace the store there");
                EXPECT_TRUE(storetest::StatesIn(folder) == before) << "the folder's files changed";
            } else {
                EXPECT_EQ(rc, ERROR_SUCCESS) << Registry::LastErrorText();
            }
        }
    }
}

// A system with a group per user gives a folder made under umask 002 its owner's private group
// with the write bit: only its owner can write it, so the store there is used. A group the user
// shares with others counts as others (above).
TEST_F(RegistryStore, AStoreInAFolderOfTheUsersPrivateGroupIsUsed) {
    const struct passwd* user = getpwuid(geteuid());
    const struct group* own = user ? getgrgid(user->pw_gid) : nullptr;
    ASSERT_NE(own, nullptr);
    bool privateGroup = std::strcmp(own->gr_name, user->pw_name) == 0;
    for (char** m = own->gr_mem; privateGroup && m && *m; ++m) privateGroup = std::strcmp(*m, user->pw_name) == 0;
    if (!privateGroup)
        ZEL_SKIP_CHECK() << "the user's group " << own->gr_name << " is not a group of the user alone";
    const std::string folder = dir_ + "/umask-002";
    fs::create_directories(folder);
    ASSERT_EQ(chown(folder.c_str(), static_cast<uid_t>(-1), user->pw_gid), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0775), 0);
    std::shared_ptr<Registry> r;
    EXPECT_EQ(Registry::Open(folder + "/registry.db", r), ERROR_SUCCESS) << Registry::LastErrorText();
}

// The folder rule with the accounts and groups handed in: a folder its group may write is the
// user's own only where the group is the user's private group that no one else is in, neither
// listed as a member nor as the primary group of another account, and where the accounts are
// known whole (local files); anything else is others', and a store there is refused, naming
// the remedy where the accounts cannot be known.
TEST(StoreFolderRule, AGroupsWriteBitCountsEveryAccountInTheGroup) {
    const AccountEntry me{"cam", 1000, 1000};
    const GroupEntry mine{"cam", 1000, {}};
    struct Case {
        const char* name;
        mode_t mode;
        gid_t group;  // the folder's group
        AccountList accounts;
        bool refused;
        bool remedy;  // the refusal names chmod g-w
    } cases[] = {
        {"private group under umask 002", 0775, 1000, {true, {me}, {mine}}, false, false},
        {"another account's primary group is the user's", 0775, 1000,
         {true, {me, {"guest", 1001, 1000}}, {mine}}, true, false},
        {"the group lists another member", 0775, 1000, {true, {me}, {{"cam", 1000, {"cam", "guest"}}}}, true, false},
        {"the group lists only the user", 0775, 1000, {true, {me}, {{"cam", 1000, {"cam"}}}}, false, false},
        {"a group named otherwise", 0775, 1000, {true, {me}, {{"staff", 1000, {}}}}, true, false},
        {"a group not the user's primary one", 0775, 1001,
         {true, {me}, {mine, {"cam2", 1001, {}}}}, true, false},
        {"an unknown group", 0775, 4242, {true, {me}, {mine}}, true, false},
        {"accounts not from local files alone", 0775, 1000, {false, {me}, {mine}}, true, true},
        {"accounts not from local files, folder the owner's alone", 0755, 1000, {false, {me}, {mine}}, false, false},
        {"accounts not from local files, sticky", 01775, 1000, {false, {me}, {mine}}, false, false},
        {"everybody may write", 0777, 1000, {true, {me}, {mine}}, true, false},
        {"everybody may write, sticky", 01777, 1000, {true, {me}, {mine}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat st {};
        st.st_mode = S_IFDIR | c.mode;
        st.st_uid = 1000;
        st.st_gid = c.group;
        const std::string problem = StoreFolderProblem("/home/cam/conf", st, 1000, c.accounts);
        EXPECT_EQ(!problem.empty(), c.refused) << problem;
        EXPECT_EQ(problem.find("(chmod g-w /home/cam/conf)") != std::string::npos, c.remedy) << problem;
        if (c.refused) {
            EXPECT_EQ(problem.rfind("its folder /home/cam/conf can be written by ", 0), 0u) << problem;
        }
    }
    struct Source {
        const char* text;
        bool local;
    } sources[] = {
        {"passwd:         files systemd\ngroup: files systemd\n", true},
        {"# comment\npasswd: compat\n", true},
        {"passwd: files [NOTFOUND=return] systemd\n", true},
        {"passwd: files ldap\n", false},
        {"passwd: sss files\n", false},
        {"passwd:files\n", true},
        {"group: files ldap\n", true},
        {"", true},
    };
    for (const Source& s : sources) EXPECT_EQ(LocalAccountSources(s.text), s.local) << s.text;
}

// A value larger than a value may hold (only a damaged or hostile store has one) is never
// read: asked for, with its data or in an enumeration with its data, it gives
// ERROR_OUTOFMEMORY; its type and size are told without its data; its name enumerates; and
// no program can set one. Data stored as text is measured in bytes, as a blob is. None of
// these reads costs SQLite's memory more than a few pages (its own count of what it holds).
TEST_F(RegistryStore, AValueLargerThanAValueMayHoldIsNeverRead) {
    RegKey k;
    ASSERT_EQ(k.Create(Root(), "Software\\Big"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString("Small", "fits"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString("Large", "placeholder"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString("LargeText", "placeholder"), ERROR_SUCCESS);
    k.Close();
    reg_.reset();
    const uint32_t over = REG_MAX_VALUE_BYTES + 1;
    storetest::RawSql(path_, "UPDATE vals SET data = zeroblob(" + std::to_string(over) + ") WHERE name = 'Large';"
                             "UPDATE vals SET data = CAST(zeroblob(" + std::to_string(over) +
                             ") AS TEXT) WHERE name = 'LargeText';");
    ASSERT_EQ(Registry::Open(path_, reg_), ERROR_SUCCESS) << Registry::LastErrorText();
    ASSERT_EQ(k.Open(Root(), "Software\\Big"), ERROR_SUCCESS);
    // The most SQLite held at once while `read` ran, over what it held before.
    auto peakOf = [](const std::function<void()>& read) {
        sqlite3_int64 now = 0, peak = 0;
        sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &now, &peak, 1);
        read();
        sqlite3_int64 after = 0;
        sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &after, &peak, 0);
        return peak - now;
    };
    constexpr sqlite3_int64 kFewPages = 4 << 20;
    for (const char* name : {"Large", "LargeText"}) {
        SCOPED_TRACE(name);
        RegValue v;
        EXPECT_EQ(k.QueryValue(name, v), ERROR_OUTOFMEMORY);
        uint32_t type = 0, size = 0;
        EXPECT_EQ(k.QueryValue(name, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, REG_SZ);
        EXPECT_EQ(size, over);
        std::vector<uint8_t> buffer(16);
        size = uint32_t(buffer.size());
        EXPECT_EQ(k.QueryValue(name, &type, buffer.data(), &size), ERROR_OUTOFMEMORY);
        std::string text;
        EXPECT_EQ(k.GetString(name, text), ERROR_OUTOFMEMORY);
        EXPECT_LT(peakOf([&] {
                      k.QueryValue(name, v);
                      k.QueryValue(name, &type, nullptr, &size);
                  }),
                  kFewPages);
    }
    std::string name;
    RegValue v;
    EXPECT_LT(peakOf([&] {
                  EXPECT_EQ(k.EnumValue(1, name), ERROR_SUCCESS);
                  EXPECT_EQ(k.EnumValue(2, name), ERROR_SUCCESS);
              }),
              kFewPages);
    EXPECT_EQ(name, "LargeText");
    EXPECT_LT(peakOf([&] { EXPECT_EQ(k.EnumValue(1, name, nullptr, &v), ERROR_OUTOFMEMORY); }), kFewPages);
    std::vector<std::pair<std::string, RegValue>> all;
    EXPECT_LT(peakOf([&] { EXPECT_EQ(k.AllValues(all), ERROR_OUTOFMEMORY); }), kFewPages);
    std::string small;
    EXPECT_EQ(k.GetString("Small", small), ERROR_SUCCESS);
    EXPECT_EQ(small, "fits");

    RegKey w;
    ASSERT_EQ(w.Create(Root(), "Software\\Big"), ERROR_SUCCESS);
    EXPECT_EQ(w.SetBinary("TooLarge", std::vector<uint8_t>(over)), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(w.SetBinary("AtTheLimit", std::vector<uint8_t>(REG_MAX_VALUE_BYTES, 7)), ERROR_SUCCESS);
    // A value that may be read is: SQLite's count sees it (the measure above counts).
    EXPECT_GE(peakOf([&] { ASSERT_EQ(w.QueryValue("AtTheLimit", v), ERROR_SUCCESS); }), REG_MAX_VALUE_BYTES);
    EXPECT_EQ(v.data.size(), REG_MAX_VALUE_BYTES);
}

// A crash in the middle of a transaction of the user's own store, still in a rollback journal
// mode, leaves a hot journal: the next open replays it (the settings are those before the
// transaction), then checks the store, and goes on in WAL mode.
TEST_F(RegistryStore, TheUsersOwnHotJournalIsReplayed) {
    RegKey k;
    ASSERT_EQ(k.Create(Root(), "Software\\Crash"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString("Before", "kept"), ERROR_SUCCESS);
    k.Close();
    reg_.reset();
    for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((path_ + suffix).c_str());
    storetest::RawSql(path_, "PRAGMA journal_mode=DELETE;");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        sqlite3* c = nullptr;
        const bool ok =
            sqlite3_open_v2(path_.c_str(), &c, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(c,
                         "PRAGMA cache_size=5; BEGIN; UPDATE vals SET data = CAST('lost' AS BLOB);"
                         "INSERT INTO vals(key, name, folded, type, data) VALUES(2, 'Filler', 'filler', 3, "
                         "zeroblob(1000000));",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
        _exit(ok ? 0 : 1);  // in the middle of the transaction
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat journal {};
    ASSERT_EQ(stat((path_ + "-journal").c_str(), &journal), 0);
    ASSERT_GT(journal.st_size, 0);

    ASSERT_EQ(Registry::Open(path_, reg_), ERROR_SUCCESS) << Registry::LastErrorText();
    std::string text;
    ASSERT_EQ(k.Open(Root(), "Software\\Crash"), ERROR_SUCCESS);
    EXPECT_EQ(k.GetString("Before", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "kept");
    RegValue filler;
    EXPECT_EQ(k.QueryValue("Filler", filler), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(stat((path_ + "-journal").c_str(), &journal), 0);
    EXPECT_EQ(journal.st_size, 0);
    const std::string header = ReadAll(path_).substr(18, 2);
    EXPECT_EQ(header, std::string("\x02\x02", 2)) << "the store goes on in WAL mode";
}

// A refused open leaves nothing behind: beside a store that is not there yet, a journal that
// is a named pipe refuses it before it is made; and a store this open made, whose journal turns
// into a named pipe in the moment before SQLite would open it, is removed again with what the
// open made beside it. Either way the folder holds what it held before.
TEST_F(RegistryStore, ARefusedNewStoreLeavesNothingBehind) {
    for (const bool meanwhile : {false, true}) {
        SCOPED_TRACE(meanwhile ? "pipe put there after the store was made" : "pipe there before");
        const std::string folder = dir_ + (meanwhile ? "/meanwhile" : "/before");
        fs::create_directories(folder);
        const std::string p = folder + "/registry.db";
        storetest::Switchboard board(folder + ".sock");
        ::setenv("ZEL_REGISTRY_TESTS_SOCKET", board.path().c_str(), 1);
        if (meanwhile) {
            board.SetHandler([&](const std::string& event, const std::string&) {
                if (event == "checked") ::mkfifo((p + "-wal").c_str(), 0600);
            });
        } else {
            ASSERT_EQ(::mkfifo((p + "-wal").c_str(), 0600), 0);
        }
        std::shared_ptr<Registry> r;
        EXPECT_EQ(Registry::Open(p, r), ERROR_ACCESS_DENIED);
        ::unsetenv("ZEL_REGISTRY_TESTS_SOCKET");
        EXPECT_EQ(Registry::LastErrorText(), "registry " + p + ": its journal registry.db-wal is a named pipe, not a file");
        EXPECT_EQ(FilesIn(folder), std::set<std::string>{"registry.db-wal"});
    }
}
// A file system without locks, as a network file system without its lock service is: every
// lock call of SQLite's unix file system (the "fcntl" of its table of system calls, through
// which the store takes its own locks as well) answers ENOLCK, for every lock (`All`), for
// write locks only (`Write`), or for locks on an open file description only (`Ofd`).
class FileSystemWithoutLocks {
public:
    enum Refused { All, Write, Ofd };
    explicit FileSystemWithoutLocks(Refused refused) : vfs_(sqlite3_vfs_find("unix")) {
        refused_ = refused;
        EXPECT_NE(vfs_, nullptr);
        EXPECT_EQ(vfs_->xSetSystemCall(vfs_, "fcntl", reinterpret_cast<sqlite3_syscall_ptr>(&Fcntl)), SQLITE_OK);
    }
    ~FileSystemWithoutLocks() { vfs_->xSetSystemCall(vfs_, "fcntl", nullptr); }
    FileSystemWithoutLocks(const FileSystemWithoutLocks&) = delete;
    FileSystemWithoutLocks& operator=(const FileSystemWithoutLocks&) = delete;

private:
    static int Fcntl(int fd, int cmd, ...) {
        va_list ap;
        va_start(ap, cmd);
        void* arg = va_arg(ap, void*);
        va_end(ap);
        const bool ofd = cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW || cmd == F_OFD_GETLK;
        const bool lock = ofd || cmd == F_SETLK || cmd == F_SETLKW || cmd == F_GETLK;
        if (lock) {
            const auto* lk = static_cast<const struct flock*>(arg);
            const bool setsWrite = lk->l_type == F_WRLCK && cmd != F_GETLK && cmd != F_OFD_GETLK;
            if (refused_ == All || (refused_ == Ofd && ofd) || (refused_ == Write && setsWrite)) {
                errno = ENOLCK;
                return -1;
            }
        }
        return ::fcntl(fd, cmd, arg);
    }

    static inline Refused refused_ = All;
    sqlite3_vfs* vfs_;
};

// On a file system that refuses locks, SQLite reports every lock it cannot take as one that
// another program holds ("database is locked", no error number): a store there is refused at
// once, naming the store and the missing locks, never after a wait for a lock that nobody
// holds. Whatever the file system refuses (every lock, write locks only, or the locks of an
// open file description, which the store takes itself) and whatever lies at the path (a store,
// one without its journals, one with changes in its WAL, an empty file, none): the one message
// comes without a wait, and the files stay as they were; nothing is made where no store was. A store in use
// whose file system stops giving SQLite's locks is refused at its next write the same way; one
// that only stops giving the store's own locks goes on, since its writes take SQLite's.
TEST_F(RegistryStore, AFileSystemWithoutLocksIsNamedAtOnce) {
    reg_.reset();
    const std::string noLocks = "its file system keeps no locks: No locks available";
    enum Lies { Store, StoreAlone, StoreWithWal, Empty, Nothing, InUse };
    struct Row {
        const char* what;
        Lies lies;
        FileSystemWithoutLocks::Refused refused;
        bool refusedThere;  // the open or write is refused (else it goes through)
    };
    const Row rows[] = {
        {"no locks at all, a store", Store, FileSystemWithoutLocks::All, true},
        {"no locks at all, a store without journals beside it", StoreAlone, FileSystemWithoutLocks::All, true},
        {"no locks at all, a store with changes in its WAL", StoreWithWal, FileSystemWithoutLocks::All, true},
        {"no locks at all, an empty file", Empty, FileSystemWithoutLocks::All, true},
        {"no locks at all, no store yet", Nothing, FileSystemWithoutLocks::All, true},
        {"no locks at all, a store in use", InUse, FileSystemWithoutLocks::All, true},
        {"no write locks, a store", Store, FileSystemWithoutLocks::Write, true},
        {"no write locks, a store without journals beside it", StoreAlone, FileSystemWithoutLocks::Write, true},
        {"no write locks, a store with changes in its WAL", StoreWithWal, FileSystemWithoutLocks::Write, true},
        {"no write locks, an empty file", Empty, FileSystemWithoutLocks::Write, true},
        {"no write locks, no store yet", Nothing, FileSystemWithoutLocks::Write, true},
        {"no write locks, a store in use", InUse, FileSystemWithoutLocks::Write, true},
        {"no locks of an open file description, a store", Store, FileSystemWithoutLocks::Ofd, true},
        {"no locks of an open file description, a store without journals beside it", StoreAlone,
         FileSystemWithoutLocks::Ofd, true},
        {"no locks of an open file description, a store with changes in its WAL", StoreWithWal,
         FileSystemWithoutLocks::Ofd, true},
        {"no locks of an open file description, an empty file", Empty, FileSystemWithoutLocks::Ofd, true},
        {"no locks of an open file description, no store yet", Nothing, FileSystemWithoutLocks::Ofd, true},
        {"no locks of an open file description, a store in use", InUse, FileSystemWithoutLocks::Ofd, false},
    };
    // A wait past the bound below, so that one made in vain shows; well short of a minute.
    ::setenv("ZEL_REGISTRY_TESTS_WAIT_MS", "5000", 1);
    struct Unset {
        ~Unset() { ::unsetenv("ZEL_REGISTRY_TESTS_WAIT_MS"); }
    } unset;
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string folder = dir_ + "/nolocks" + std::to_string(++n);
        fs::create_directories(folder);
        const std::string p = folder + "/registry.db";
        std::shared_ptr<Registry> open;
        if (row.lies == StoreAlone) storetest::MakeStore(p);
        if (row.lies == Store || row.lies == StoreWithWal || row.lies == InUse) {
            ASSERT_EQ(Registry::Open(p, open), ERROR_SUCCESS) << Registry::LastErrorText();
            RegKey k;
            ASSERT_EQ(k.Create(RegKey::Root(open, HKEY_CURRENT_USER), "Software\\Kept"), ERROR_SUCCESS);
            ASSERT_EQ(k.SetDWord("Value", 1), ERROR_SUCCESS);
        }
        sqlite3* walHolder = nullptr;
        if (row.lies == StoreWithWal) {
            // Committed changes left in the WAL, as a program that ended without folding them
            // into the store leaves them.
            open.reset();
            ASSERT_EQ(sqlite3_open(p.c_str(), &walHolder), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(walHolder, "UPDATE vals SET data = x'02000000'", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_db_config(walHolder, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            sqlite3_close(walHolder);
            ASSERT_GT(fs::file_size(p + "-wal"), 0u);
        }
        if (row.lies == Store) open.reset();
        if (row.lies == Empty) std::ofstream(p).close();
        std::map<std::string, std::string> before;
        for (const std::string& name : FilesIn(folder)) before[name] = ReadAll(folder + "/" + name);

        storetest::Switchboard board(folder + ".sock");
        ::setenv("ZEL_REGISTRY_TESTS_SOCKET", board.path().c_str(), 1);
        long rc = ERROR_SUCCESS;
        std::string message;
        zel::testing::BlockedTime slept;
        {
            FileSystemWithoutLocks fileSystem(row.refused);
            if (row.lies == InUse) {
                RegKey k;
                rc = k.Open(RegKey::Root(open, HKEY_CURRENT_USER), "Software\\Kept", KEY_ALL_ACCESS);
                if (rc == ERROR_SUCCESS) rc = k.SetDWord("Value", 2);
                message = open->Problem();
            } else {
                std::shared_ptr<Registry> r;
                rc = Registry::Open(p, r);
                message = Registry::LastErrorText();
            }
        }
        const auto sleptMs = slept.elapsed().count();
        ::unsetenv("ZEL_REGISTRY_TESTS_SOCKET");
        EXPECT_EQ(board.Count("waiting"), 0) << "waited for a lock that nobody held";
        EXPECT_LT(sleptMs, 1000) << "ms slept before the answer";
        if (!row.refusedThere) {
            EXPECT_EQ(rc, ERROR_SUCCESS) << message;
            EXPECT_EQ(message, "");
        } else if (row.lies == InUse) {
            EXPECT_EQ(rc, ERROR_REGISTRY_IO_FAILED);
            EXPECT_EQ(message, "The settings store " + p + " cannot be used (" + noLocks + "). Nothing in it was changed.");
        } else {
            EXPECT_EQ(rc, ERROR_REGISTRY_IO_FAILED);
            EXPECT_EQ(message, "registry " + p + ": " + noLocks);
        }
        if (row.lies != InUse) {
            std::map<std::string, std::string> after;
            for (const std::string& name : FilesIn(folder)) after[name] = ReadAll(folder + "/" + name);
            for (const auto& [name, bytes] : after)
                EXPECT_TRUE(before.count(name) && before[name] == bytes) << name << " was made or changed";
            EXPECT_EQ(after.size(), before.size()) << "files of the store's folder removed";
        }
        open.reset();

        // With its locks back, the store is as it was and works.
        if (row.lies == Nothing) continue;
        std::shared_ptr<Registry> back;
        ASSERT_EQ(Registry::Open(p, back), ERROR_SUCCESS) << Registry::LastErrorText();
        if (row.lies == Empty || row.lies == StoreAlone) continue;
        RegKey k;
        uint32_t value = 0;
        ASSERT_EQ(k.Open(RegKey::Root(back, HKEY_CURRENT_USER), "Software\\Kept"), ERROR_SUCCESS);
        EXPECT_EQ(k.GetDWord("Value", value), ERROR_SUCCESS);
        // 2: the change that was in the WAL, or the write that went through.
        EXPECT_EQ(value, row.lies == StoreWithWal || !row.refusedThere ? 2u : 1u);
    }
}
}  // namespace
