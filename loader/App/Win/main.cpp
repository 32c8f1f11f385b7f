// lumbra: the picture loader.
#include <QApplication>

#include "CQLApp.h"
#include "ScriptedAnswers.h"
#include "Win32/CQtApplication.h"
#include "files/FileSizeLimit.h"
#include "process/StartLimits.h"

int main(int argc, char** argv)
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
                      // What a start needs of the system's limits: the main window shown from 12
                      // open files on one processor offscreen (15 on an X display) and 16 on
                      // eight (at 22 on eight GLib once ended it), from 90 MB of address space on
                      // one processor and 130 MB on eight (at 120 MB Qt could not start a thread
                      // and it waited).
                      zel::process::StartNeeds{{13, 2}, {86 * 1024, 6 * 1024}});
    qt.setQuitOnLastWindowClosed(true);
    zel::forms::ScriptedAnswers::installFromEnvironment();
    CQLApp app;
    app.m_argv.assign(argv, argv + argc);
    return qt.exitCode(app.Run());
}
