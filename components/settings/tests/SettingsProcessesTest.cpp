// Several real processes saving settings into one store at once, and a process killed in
// the middle of a save.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "StoreLocks.h"
#include "registry/RegKey.h"
#include "registry/Registry.h"
#include "settings/Settings.h"
#include "testing/BlockedTime.h"
#include "testing/CtestEnvironment.h"

namespace fs = std::filesystem;
using namespace zel;

extern char** environ;

namespace {

class SettingsProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zelregprocXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        db_ = dir_ + "/registry.db";
        setenv("ZEL_REGISTRY", db_.c_str(), 1);
        writer_ = zel::testing::buildDir() + "/bin/zelreg_settings_writer";
        ASSERT_TRUE(fs::exists(writer_)) << writer_;
    }
    void TearDown() override {
        unsetenv("ZEL_REGISTRY");
        fs::remove_all(dir_);
    }

    // Starts the writer with `args`, its standard input and output on pipes.
    pid_t Start(std::vector<std::string> args, int& in, int& out) {
        int inPipe[2], outPipe[2];
        EXPECT_EQ(pipe(inPipe), 0);
        EXPECT_EQ(pipe(outPipe), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
        posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
        posix_spawn_file_actions_addclose(&fa, inPipe[1]);
        posix_spawn_file_actions_addclose(&fa, outPipe[0]);
        args.insert(args.begin(), writer_);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, writer_.c_str(), &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(inPipe[0]);
        close(outPipe[1]);
        in = inPipe[1];
        out = outPipe[0];
        return pid;
    }

    static int Wait(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }

    // The database is whole.
    void ExpectIntact() {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
        sqlite3_finalize(st);
        sqlite3_close(db);
    }

    std::string dir_, db_, writer_;
};

TEST_F(SettingsProcesses, TwoProcessesSaveWithoutLosingWrites) {
    constexpr int kRounds = 100;
    int in[2], out[2];
    pid_t pids[2] = {Start({"loop", "A", std::to_string(kRounds)}, in[0], out[0]),
                     Start({"loop", "B", std::to_string(kRounds)}, in[1], out[1])};
    // Both are running before either begins: release them together.
    for (int fd : in) {
        ASSERT_EQ(write(fd, "g", 1), 1);
        close(fd);
    }
    for (int i = 0; i < 2; ++i) {
        int status = Wait(pids[i]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << i << " status " << status;
        close(out[i]);
    }
    ExpectIntact();

    for (const char* id : {"A", "B"}) {
        auto s = makeObject<Settings>();
        s->Load("HKEY_CURRENT_USER", std::string("Software\\Stress\\") + id);
        EXPECT_EQ(s->get_Count(), kRounds + 2) << id;
        EXPECT_EQ(s->get_Item("Counter")->get_Value(), Variant(kRounds - 1));
        EXPECT_EQ(s->get_Item("Text")->get_Value(), Variant(std::string(id) + "-" + std::to_string(kRounds - 1)));
        for (int i = 0; i < kRounds; ++i) EXPECT_EQ(s->get_Item("i" + std::to_string(i))->get_Value(), Variant(i));
    }
    auto shared = makeObject<Settings>();
    shared->Load("HKEY_CURRENT_USER", "Software\\Stress\\Shared");
    EXPECT_EQ(shared->get_Count(), 2 * kRounds + 1);
    for (const char* id : {"A", "B"}) {
        for (int i = 0; i < kRounds; ++i) {
            const std::string name = std::string(id) + "_" + std::to_string(i);
            RegKey k;
            ASSERT_EQ(k.Open(HKEY_CURRENT_USER, "Software\\Stress\\Shared"), zel::ERROR_SUCCESS);
            uint32_t v = 0;
            ASSERT_EQ(k.GetDWord(name, v), zel::ERROR_SUCCESS) << name;
            EXPECT_EQ(v, uint32_t(i)) << name;
        }
    }
    Variant last = shared->get_Item("Last")->get_Value();
    EXPECT_TRUE(last == Variant("A") || last == Variant("B"));
}

TEST_F(SettingsProcesses, KilledInTheMiddleOfASaveLeavesTheLastCommittedState) {
    constexpr int kValues = 70;
    int in, out;
    pid_t pid = Start({"saves", std::to_string(kValues)}, in, out);
    close(in);
    // Read its progress; kill it right after it reports the start of its 25th save (it is
    // then most likely inside a save, as it spends nearly all its time there).
    FILE* progress = fdopen(out, "r");
    ASSERT_NE(progress, nullptr);
    char kind = 0;
    int n = 0, done = 0;
    while (std::fscanf(progress, " %c %d", &kind, &n) == 2) {
        if (kind == 'D') done = n;
        if (kind == 'S' && n >= 25) break;
    }
    ASSERT_GE(n, 25);
    kill(pid, SIGKILL);
    int status = Wait(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // What it printed before it died: the last save it finished.
    while (std::fscanf(progress, " %c %d", &kind, &n) == 2)
        if (kind == 'D') done = n;
    fclose(progress);
    ExpectIntact();

    // A save is one transaction: every value holds the same save, the last one committed
    // (the last one reported done, or the next when the kill came between its commit and its
    // report); nothing torn, nothing lost.
    RegKey k;
    ASSERT_EQ(k.Open(HKEY_CURRENT_USER, "Software\\Killed"), zel::ERROR_SUCCESS);
    uint32_t first = 0;
    ASSERT_EQ(k.GetDWord("v0", first), zel::ERROR_SUCCESS);
    EXPECT_TRUE(first == uint32_t(done) || first == uint32_t(done + 1)) << first << " after " << done;
    for (int v = 0; v < kValues; ++v) {
        uint32_t value = 0;
        ASSERT_EQ(k.GetDWord("v" + std::to_string(v), value), zel::ERROR_SUCCESS) << v;
        EXPECT_EQ(value, first) << "value " << v;
    }
    // The store goes on working.
    auto s = makeObject<Settings>();
    s->Load("HKEY_CURRENT_USER", "Software\\Killed");
    EXPECT_EQ(s->get_Count(), kValues);
    s->get_Item("v0")->put_Value(Variant(99));
    s->Save();
    uint32_t v0 = 0;
    ASSERT_EQ(k.GetDWord("v0", v0), zel::ERROR_SUCCESS);
    EXPECT_EQ(v0, 99u);
}

// Another program holds the store locked past the one wait (shortened by the tests' switch):
// the settings access fails after that wait with the store and the lock named once; the next
// access of the run does not wait again (it returns within a second, with the same first
// reason); once the lock is gone, the next access uses the store as before. Held as an open
// write transaction, the store opens and its saves are refused; held with the whole file, the
// store itself is refused at its opening. "Within a second" counts the time the access slept
// (a wait), not the time a busy machine kept it from a processor.
TEST_F(SettingsProcesses, AfterALockedStoreIsRefusedTheRunTriesOnceAndGoesOnWhenItIsFree) {
    constexpr int kWaitMs = 1500;
    setenv("ZEL_REGISTRY_TESTS_WAIT_MS", std::to_string(kWaitMs).c_str(), 1);
    storetest::Switchboard board(dir_ + "/switch.sock");
    setenv("ZEL_REGISTRY_TESTS_SOCKET", board.path().c_str(), 1);
    struct Case {
        const char* what;
        storetest::LockHolder::Kind kind;
        bool opensFirst;  // the store is in use before the lock (its saves meet it)
    } cases[] = {
        {"write transaction", storetest::LockHolder::Kind::Write, true},
        {"whole file", storetest::LockHolder::Kind::Exclusive, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db_ = dir_ + "/store" + std::to_string(n++) + ".db";
        setenv("ZEL_REGISTRY", db_.c_str(), 1);
        {
            auto first = makeObject<Settings>();
            first->Load("HKEY_CURRENT_USER", "Software\\Locked");
            first->get_Item("Count")->put_Value(Variant(1));
            first->Save();
        }
        if (!c.opensFirst) {
            // A store of another run: this run meets the lock at its first access.
            std::shared_ptr<Registry> other;
            ASSERT_EQ(Registry::Open(dir_ + "/elsewhere.db", other), zel::ERROR_SUCCESS);
            setenv("ZEL_REGISTRY", (dir_ + "/elsewhere.db").c_str(), 1);
            ASSERT_NE(Registry::Default(), nullptr);
            setenv("ZEL_REGISTRY", db_.c_str(), 1);
        }
        storetest::LockHolder holder(db_, c.kind);
        ASSERT_TRUE(holder.held());
        board.Clear();
        const std::string reason = "The settings store " + db_ +
                                   " cannot be used (it stays locked by another program). Nothing in it was changed.";
        auto access = [&](int value) {
            auto s = makeObject<Settings>();
            s->Load("HKEY_CURRENT_USER", "Software\\Locked");
            s->get_Item("Count")->put_Value(Variant(value));
            s->Save();
        };
        auto refused = [&](int value) {
            try {
                access(value);
                ADD_FAILURE() << "no error";
            } catch (const ErrorRecord& e) {
                EXPECT_EQ(e.number(), 7001);
                const std::string d = e.description();
                EXPECT_NE(d.find(reason), std::string::npos) << d;
                EXPECT_EQ(d.find(reason), d.rfind(reason)) << "said once: " << d;
                EXPECT_EQ(d.find("locked", d.find("locked") + 1), std::string::npos) << "the reason once: " << d;
            }
        };
        const auto t0 = std::chrono::steady_clock::now();
        refused(2);
        const auto t1 = std::chrono::steady_clock::now();
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(t1 - t0).count(), kWaitMs);
        EXPECT_EQ(board.Count("waiting"), 1);
        const zel::testing::BlockedTime second;
        refused(3);
        EXPECT_LT(second.elapsed().count(), 1000) << "ms the second access slept: it waited again";
        EXPECT_EQ(board.Count("waiting"), 1);

        holder.Release();
        access(4);
        EXPECT_EQ(Registry::DefaultStoreProblem(), "");
        RegKey k;
        uint32_t v = 0;
        ASSERT_EQ(k.Open(HKEY_CURRENT_USER, "Software\\Locked"), zel::ERROR_SUCCESS);
        EXPECT_EQ(k.GetDWord("Count", v), zel::ERROR_SUCCESS);
        EXPECT_EQ(v, 4u);
    }
    unsetenv("ZEL_REGISTRY_TESTS_SOCKET");
    unsetenv("ZEL_REGISTRY_TESTS_WAIT_MS");
}

}  // namespace
