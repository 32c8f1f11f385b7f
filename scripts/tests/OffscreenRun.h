#pragma once
// A window program of the suite run offscreen as a user starts it from a shell, in a folder of
// its own, its windows answered by a script; what it wrote and what the script's transcript
// holds.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <QProcessEnvironment>

#include "FormsRuntime.h"
#include "testing/MeasuredRun.h"
#include "testing/CtestEnvironment.h"

namespace fs = std::filesystem;

namespace offscreen {

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string Program(const std::string& name) { return zel::testing::buildDir() + "/bin/" + name; }

struct Outcome {
    zel::testing::MeasuredRun run;
    std::string transcript;
};

// Runs `program` offscreen in a folder of its own (its store a copy of the test registry,
// `prepare` given the store's path first), its windows answered by `script`.
inline Outcome RunOffscreen(const std::string& root, const std::string& program, const std::string& script,
            zel::testing::RunOptions limits, const std::function<void(const std::string&)>& prepare = {},
            bool onTheXDisplay = false) {
    fs::create_directories(root + "/home");
    fs::create_directories(root + "/runtime");
    ::chmod((root + "/runtime").c_str(), 0700);
    const std::string store = root + "/registry.db";
    fs::copy_file(zel::testing::testRegistry(), store, fs::copy_options::overwrite_existing);
    if (prepare) prepare(store);
    std::ofstream(root + "/script") << script;
    fs::remove(root + "/transcript");
    limits.inherit = false;
    QProcessEnvironment environment = zel::forms::unattendedEnvironment();
    if (onTheXDisplay) environment.insert("QT_QPA_PLATFORM", "xcb");
    for (const QString& e : environment.toStringList()) limits.environment.push_back(e.toStdString());
    for (const std::string& e :
         {"HOME=" + root + "/home", "XDG_RUNTIME_DIR=" + root + "/runtime", "XDG_DATA_HOME=" + root + "/data",
          "XDG_CONFIG_HOME=" + root + "/config", "ZEL_REGISTRY=" + store, "KORVATH_DEVICES=" + root + "/devices",
          "KORVATH_SERIAL=" + root + "/serial", "TMPDIR=" + root, "ZEL_FORMS_SCRIPT=" + root + "/script",
          "ZEL_FORMS_TRANSCRIPT=" + root + "/transcript"})
        limits.environment.push_back(e);
    limits.errFile = root + "/err.txt";
    if (limits.processors == 0) limits.processors = 1;
    limits.timeoutSeconds = 120;
    Outcome o;
    o.run = zel::testing::runMeasured({Program(program)}, limits);
    o.transcript = ReadAll(root + "/transcript");
    return o;
}

inline std::string Shown(const Outcome& o) {
    return "exit " + std::to_string(o.run.exitCode) + ", signal " + std::to_string(o.run.signal) + "\n" + o.run.err +
           "\n" + o.transcript;
}

}  // namespace offscreen
