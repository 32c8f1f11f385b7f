// Every program of the suite that opens the settings store, started as a user starts it
// where no window can be seen and nobody answers (offscreen, no scripted answers), each with
// a home, runtime and devices folder of the test's own. Shared by the tests that run all of
// them on a store they must refuse.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FormsRuntime.h"
#include "RefusedStores.h"
#include "testing/ProgramTemp.h"
#include "testing/CtestEnvironment.h"

namespace zel::storetest {

inline std::string ReadAll(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::set<std::string> FilesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

struct Program {
    const char* name;
    QStringList args;
    bool goesOn;  // runs on without settings instead of ending
};

inline std::vector<Program> Programs() {
    const QString build = QString::fromLocal8Bit(zel::testing::buildDir().c_str());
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

// The folders a program run gets in `home`: its home, configuration, data, runtime and
// devices folders, and "store" for the store under test, whose path it gives.
inline std::string MakeRunFolders(const QTemporaryDir& home) {
    for (const char* sub : {"home", "config", "data", "runtime", "devices", "serial", "store"})
        std::filesystem::create_directories(home.filePath(sub).toStdString());
    ::chmod(home.filePath("runtime").toLocal8Bit().constData(), 0700);
    return home.filePath("store/registry.db").toStdString();
}

struct Outcome {
    bool ended = false;  // ended by itself
    int exitCode = -1;
    std::string err;
};

// Runs the program on the store until it has said `line` on standard error (or ended); one
// that goes on is then stopped. `extra`: more of its environment (NAME=value).
inline Outcome RunProgram(const Program& program, const QString& store, const QTemporaryDir& home,
                          const std::string& line, const QStringList& extra = {}) {
    QProcessEnvironment env = zel::forms::unattendedEnvironment();
    for (const QString& e : extra) env.insert(e.section('=', 0, 0), e.section('=', 1));
    env.insert("ZEL_REGISTRY", store);
    env.insert("HOME", home.filePath("home"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("KORVATH_DEVICES", home.filePath("devices"));
    env.insert("KORVATH_SERIAL", home.filePath("serial"));
    env.insert("TMPDIR", QString::fromStdString(zel::testing::programTempFolder(home.path().toStdString())));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString::fromLocal8Bit(zel::testing::buildDir().c_str()) + "/bin/" + program.name, program.args);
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

// What every program does on a store it refuses: it names the store with its reason once
// (`line`), then ends with a non-zero exit code or goes on without saving settings and says so.
inline void ExpectRefused(const Program& program, const Outcome& o, const std::string& line) {
    EXPECT_NE(o.err.find(line), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find(line), o.err.rfind(line)) << "said once: " << o.err;
    if (program.goesOn) {
        EXPECT_FALSE(o.ended) << "goes on without its settings: " << o.err;
        EXPECT_NE(o.err.find("goes on without saving its settings"), std::string::npos) << o.err;
    } else {
        EXPECT_TRUE(o.ended);
        EXPECT_NE(o.exitCode, 0) << o.err;
    }
}

// Runs every program on a store that `make` puts at the store path of a run home of the
// program's own: each names it with `reason` (the start of what is in brackets) once and ends
// or goes on without its settings; every file of the store's folder stays as it was, in bytes,
// mode and owner, and none is added. Only a store that was read and found to be no store
// (`read`) tells the user to move the file away.
inline void ExpectEveryProgramRefuses(const std::string& name, const std::function<void(const std::string&)>& make,
                                      const std::string& reason, bool read) {
    for (const Program& program : Programs()) {
        SCOPED_TRACE(name + " / " + program.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const std::string path = MakeRunFolders(home);
        const std::string folder = path.substr(0, path.find_last_of('/'));
        make(path);
        const auto before = StatesIn(folder);

        const std::string line = "The settings store " + path + " cannot be used (" + reason;
        const Outcome o = RunProgram(program, QString::fromStdString(path), home, line);

        ExpectRefused(program, o, line);
        EXPECT_EQ(o.err.find("move the file away") != std::string::npos, read) << o.err;
        const auto after = StatesIn(folder);
        EXPECT_TRUE(after == before) << "the files of the store's folder changed: " << FilesIn(folder).size()
                                     << " files, " << before.size() << " before";
    }
}

}  // namespace zel::storetest
