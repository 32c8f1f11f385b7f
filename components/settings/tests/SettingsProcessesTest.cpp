// Several real processes saving settings into one store at once, and a process killed in
// the middle of a save.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "registry/RegKey.h"
#include "settings/Settings.h"

namespace fs = std::filesystem;
using namespace zel;

extern char** environ;

namespace {

class SettingsProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zelregprocXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        db_ = dir_ + "/registry.db";
        setenv("ZEL_REGISTRY", db_.c_str(), 1);
        const char* build = std::getenv("ZEL_BUILD_DIR");
        writer_ = std::string(build ? build : ".") + "/bin/zelreg_settings_writer";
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

}  // namespace
