// A store that another program holds locked (an open write transaction, or the file locked
// for itself): every program of the suite waits for it once (the wait shortened by the tests'
// switch), then names the store and the lock once and ends, or goes on without its settings;
// zelreg import goes on as soon as the lock is freed during that wait.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include "StoreLocks.h"
#include "StorePrograms.h"
#include "testing/CtestEnvironment.h"

using namespace zel::storetest;

namespace {

// The tests' shortened wait.
constexpr int kWaitMs = 2000;

QStringList SwitchEnvironment(const Switchboard& board) {
    return {"ZEL_REGISTRY_TESTS_WAIT_MS=" + QString::number(kWaitMs),
            "ZEL_REGISTRY_TESTS_SOCKET=" + QString::fromStdString(board.path())};
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

std::string Locked(const std::string& path) {
    return "The settings store " + path + " cannot be used (it stays locked by another program). Nothing in it was "
           "changed.";
}

TEST(StoreLockPrograms, EveryProgramWaitsOnceForALockedStoreAndNamesTheLockOnce) {
    for (const Program& program : Programs()) {
        SCOPED_TRACE(program.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const std::string path = MakeRunFolders(home);
        MakeStore(path);
        Switchboard board(home.filePath("switch.sock").toStdString());
        LockHolder holder(path, LockHolder::Kind::Exclusive);
        ASSERT_TRUE(holder.held());

        QElapsedTimer timer;
        timer.start();
        const Outcome o = RunProgram(program, QString::fromStdString(path), home, Locked(path),
                                     SwitchEnvironment(board));
        ExpectRefused(program, o, Locked(path));
        // One wait: the reason it ended with is the first refusal's, not a second try's.
        EXPECT_EQ(board.Count("waiting"), 1) << Lines(board.Events());
        EXPECT_GE(timer.elapsed(), kWaitMs);
    }
}

// zelreg import on a store that another program holds: where the lock outlasts the one wait,
// it ends with the store and the lock named (once), and nothing of the text is in the store;
// where the lock is freed during the wait, the import goes through.
TEST(StoreLockPrograms, ZelregImportWaitsOnceAndGoesOnWhenTheLockIsFreedMeanwhile) {
    struct Case {
        const char* what;
        LockHolder::Kind kind;
        bool freed;
    } cases[] = {
        {"a write transaction past the wait", LockHolder::Kind::Write, false},
        {"the file locked past the wait", LockHolder::Kind::Exclusive, false},
        {"a write transaction ended during the wait", LockHolder::Kind::Write, true},
        {"the file unlocked during the wait", LockHolder::Kind::Exclusive, true},
    };
    const std::string text = "Vellmar Registry Export 1.0\n[HKEY_CURRENT_USER\\Software\\Probe]\n\"Name\"=\"imported\"\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const std::string path = MakeRunFolders(home);
        MakeStore(path);
        Switchboard board(home.filePath("switch.sock").toStdString());
        LockHolder holder(path, c.kind);
        ASSERT_TRUE(holder.held());
        if (c.freed)
            board.SetHandler([&holder](const std::string& event, const std::string&) {
                if (event == "waiting") holder.Release();
            });

        QProcess zelreg;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZEL_REGISTRY", QString::fromStdString(path));
        for (const QString& e : SwitchEnvironment(board)) env.insert(e.section('=', 0, 0), e.section('=', 1));
        zelreg.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        zelreg.start(QString::fromLocal8Bit(zel::testing::buildDir().c_str()) + "/bin/zelreg", {"import"});
        ASSERT_TRUE(zelreg.waitForStarted(30000));
        zelreg.write(text.data(), qint64(text.size()));
        zelreg.closeWriteChannel();
        ASSERT_TRUE(zelreg.waitForFinished(60000));
        const std::string err = zelreg.readAllStandardError().toStdString();
        EXPECT_EQ(board.Count("waiting"), 1) << Lines(board.Events());
        if (c.freed) {
            EXPECT_EQ(zelreg.exitCode(), 0) << err;
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(zelreg.exitCode(), 1);
            EXPECT_EQ(err, "zelreg: " + Locked(path) + "\n");
            EXPECT_GE(timer.elapsed(), kWaitMs);
        }
        holder.Release();

        std::shared_ptr<zel::Registry> reg;
        ASSERT_EQ(zel::Registry::Open(path, reg), zel::ERROR_SUCCESS) << zel::Registry::LastErrorText();
        zel::RegKey k;
        EXPECT_EQ(k.Open(zel::RegKey::Root(reg, zel::HKEY_CURRENT_USER), "Software\\Probe"),
                  c.freed ? zel::ERROR_SUCCESS : zel::ERROR_FILE_NOT_FOUND);
    }
}

// A store on a file system that refuses locks (the tests' switch stands in for one without its
// lock service): SQLite takes each refused lock for another program's, where every program
// waited for it in vain. Each program names the store and the missing locks once at once (no
// wait begins) and ends, or goes on without its settings; the store stays as it was. zelreg's
// export and import do so for a file system that refuses every lock, write locks only, or the
// locks of an open file description only.
TEST(StoreLockPrograms, EveryProgramNamesAFileSystemWithoutLocksAtOnce) {
    struct Run {
        Program program;
        const char* refused;
    };
    std::vector<Run> runs;
    for (const Program& program : Programs()) runs.push_back({program, "all"});
    for (const char* refused : {"write", "ofd"}) {
        runs.push_back({{"zelreg", {"export", "HKEY_CURRENT_USER\\Software"}, false}, refused});
        runs.push_back({{"zelreg", {"import", "in.reg"}, false}, refused});
    }
    for (Run& run : runs) {
        SCOPED_TRACE(std::string(run.program.name) + " " + run.program.args.join(' ').toStdString() + ", refused: " +
                     run.refused);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const std::string path = MakeRunFolders(home);
        const std::string folder = path.substr(0, path.find_last_of('/'));
        MakeStore(path);
        const auto before = StatesIn(folder);
        if (run.program.args.value(1) == "in.reg") {
            run.program.args[1] = home.filePath("in.reg");
            std::ofstream(run.program.args[1].toStdString())
                << "Vellmar Registry Export 1.0\n[HKEY_CURRENT_USER\\Software\\Probe]\n\"Name\"=\"imported\"\n";
        }
        Switchboard board(home.filePath("switch.sock").toStdString());
        QStringList env = SwitchEnvironment(board);
        env << "ZEL_REGISTRY_TESTS_NO_LOCKS=" + QString::fromLatin1(run.refused);

        const std::string line = "The settings store " + path +
                                 " cannot be used (its file system keeps no locks: No locks available). Nothing in "
                                 "it was changed.";
        const Outcome o = RunProgram(run.program, QString::fromStdString(path), home, line, env);
        ExpectRefused(run.program, o, line);
        EXPECT_EQ(board.Count("waiting"), 0) << "waited for a lock that nobody held: " << Lines(board.Events());
        const auto after = StatesIn(folder);
        for (const auto& [name, state] : after) {
            const auto was = before.find(name);
            EXPECT_TRUE(was != before.end() && was->second.bytes == state.bytes && was->second.mode == state.mode &&
                        was->second.uid == state.uid)
                << name << " was made or changed";
        }
        EXPECT_EQ(after.size(), before.size()) << "files of the store's folder removed";
    }
}

}  // namespace
