// What a program started by a test did: whether it ended in time, crashed, its exit code and
// its output. Shared by the tests that start the suite's programs on and off a display.
#pragma once

#include <QProcess>

#include <string>

namespace zel::formstest {

struct ProgramRun {
    bool finished = false;
    bool crashed = false;
    int exitCode = -1;
    std::string out, err;
};

// Collects the run of `p`; `finished` says whether it ended in time, else it is killed first.
inline ProgramRun Collect(QProcess& p, bool finished) {
    ProgramRun r;
    r.finished = finished;
    if (!finished) {
        p.kill();
        p.waitForFinished();
    }
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.exitCode = r.crashed ? -1 : p.exitCode();
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

}  // namespace zel::formstest
