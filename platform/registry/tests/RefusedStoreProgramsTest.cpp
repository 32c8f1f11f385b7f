// Every program of the suite that opens the settings store, started as a user starts it where
// no window can be seen and nobody answers (offscreen, no scripted answers), on a store that
// must be refused: a damaged store, another program's database, a store with a key without a
// name. Each program names the store with its reason (one line on standard error) and either
// ends or goes on without saving settings, saying so; the file stays byte for byte as it was,
// with no -wal or -shm file beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FormsRuntime.h"
#include "RefusedStores.h"

namespace fs = std::filesystem;

namespace {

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

struct Program {
    const char* name;
    QStringList args;
    bool goesOn;  // runs on without settings instead of ending
};

std::vector<Program> Programs() {
    const QString build = QString::fromLocal8Bit(std::getenv("ZEL_BUILD_DIR"));
    return {
        {"zelregsvr", {build + "/lib/libZelReg.so"}, false},
        {"zelreg", {"export", "HKEY_CURRENT_USER\\Software"}, false},
        {"framewick", {"/D"}, false},
        {"slidora", {}, false},
        {"korreg", {}, false},
        {"trigwell", {}, false},
        {"lumbra", {}, true},
        {"dravik", {}, true},
    };
}

struct Outcome {
    bool ended = false;  // ended by itself
    int exitCode = -1;
    std::string err;
};

// Runs the program until it has said what is wrong with the store (or ended); one that goes
// on is then stopped.
Outcome RunProgram(const Program& program, const QString& store, const QTemporaryDir& home, const std::string& line) {
    QProcessEnvironment env = zel::forms::unattendedEnvironment();
    env.insert("ZEL_REGISTRY", store);
    env.insert("HOME", home.filePath("home"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("KORVATH_DEVICES", home.filePath("devices"));
    env.insert("KORVATH_SERIAL", home.filePath("serial"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString::fromLocal8Bit(std::getenv("ZEL_BUILD_DIR")) + "/bin/" + program.name, program.args);
    Outcome o;
    if (!p.waitForStarted(30000)) return o;
    QDeadlineTimer deadline(120000);
    while (o.err.find(line) == std::string::npos && p.state() == QProcess::Running && !deadline.hasExpired()) {
        p.waitForReadyRead(200);
        o.err += p.readAllStandardError().toStdString();
    }
    if (program.goesOn) {
        // Long enough to see it go on past the message (and not end on it).
        p.waitForFinished(1000);
    } else {
        p.waitForFinished(int(std::max<qint64>(deadline.remainingTime(), 0)));
    }
    o.ended = p.state() == QProcess::NotRunning;
    if (!o.ended) {
        p.kill();
        p.waitForFinished(30000);
    } else {
        o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    o.err += p.readAllStandardError().toStdString();
    return o;
}

TEST(RefusedStorePrograms, EveryProgramNamesTheStoreAndLeavesItByteForByte) {
    const std::set<std::string> kinds = {"AnotherProgramsDatabase", "DamagedPage", "KeyWithoutName"};
    for (const auto& store : zel::storetest::RefusedStores()) {
        if (!kinds.count(store.name)) continue;
        for (const Program& program : Programs()) {
            SCOPED_TRACE(store.name + " / " + program.name);
            QTemporaryDir home;
            ASSERT_TRUE(home.isValid());
            for (const char* sub : {"home", "config", "data", "runtime", "devices", "serial", "store"})
                fs::create_directories(home.filePath(sub).toStdString());
            ::chmod(home.filePath("runtime").toLocal8Bit().constData(), 0700);
            const std::string folder = home.filePath("store").toStdString();
            const std::string path = folder + "/registry.db";
            store.make(path);
            const std::string before = ReadAll(path);
            ASSERT_EQ(FilesIn(folder), std::set<std::string>{"registry.db"});

            const std::string line = "The settings store " + path + " cannot be used (" + store.reason;
            const Outcome o = RunProgram(program, QString::fromStdString(path), home, line);

            EXPECT_NE(o.err.find(line), std::string::npos) << o.err;
            EXPECT_EQ(o.err.find(line), o.err.rfind(line)) << "said once: " << o.err;
            if (program.goesOn) {
                EXPECT_FALSE(o.ended) << "goes on without its settings: " << o.err;
                EXPECT_NE(o.err.find("goes on without saving its settings"), std::string::npos) << o.err;
            } else {
                EXPECT_TRUE(o.ended);
                EXPECT_NE(o.exitCode, 0) << o.err;
            }
            EXPECT_EQ(ReadAll(path), before) << "the store changed";
            EXPECT_EQ(FilesIn(folder), std::set<std::string>{"registry.db"});
        }
    }
}

}  // namespace
