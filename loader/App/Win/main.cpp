// lumbra: the picture loader.
#include <QApplication>

#include "CQLApp.h"
#include "ScriptedAnswers.h"
#include "Win32/CQtApplication.h"
#include "files/FileSizeLimit.h"
#include "StartNeeds.h"

static int run(int argc, char** argv)
{
    // A file-size limit (ulimit -f) makes a write fail like a full disk instead of ending the program.
    zel::files::treatFileSizeLimitAsWriteError();
    // Without a display only printing from the command line runs (offscreen).
    CQtApplication qt(argc, argv,
                      {[](const std::vector<std::string>& arguments) {
                           for (const std::string& a : arguments)
                               if (a == "/p" || a == "-p" || a == "/pt" || a == "-pt")
                                   return true;
                           return false;
                       },
                       "lumbra /p and /pt print without one"},
                      // What a start needs of the system's limits (StartNeeds.h).
                      lumbra::startNeeds());
    qt.setQuitOnLastWindowClosed(true);
    zel::forms::ScriptedAnswers::installFromEnvironment();
    CQLApp app;
    app.m_argv.assign(argv, argv + argc);
    return qt.exitCode(app.Run());
}

// What the run lets through (memory that runs out at the start, any other error) ends the
// program with one line and exit code 1.
int main(int argc, char** argv) { return zel::process::runWholeProgram(argc, argv, run); }
