// dravik: the capture program.
#include "FormsApplication.h"
#include "ScriptedAnswers.h"
#include "app/CDravikApp.h"
#include "app/StartNeeds.h"
#include "files/FileSizeLimit.h"

static int run(int argc, char** argv) {
    // A file-size limit (ulimit -f) makes a write fail like a full disk instead of ending the program.
    zel::files::treatFileSizeLimitAsWriteError();
    // An error that a window's handler lets through is shown in a message box and the program
    // goes on (where no window can be seen it also makes the run end non-zero). Limits that
    // leave less than the program's needs (StartNeeds.h) end the start with their line.
    zel::forms::FormsApplication app(argc, argv, {}, dravik::startNeeds());
    QApplication::setApplicationName(QStringLiteral("Dravik"));
    zel::forms::ScriptedAnswers::installFromEnvironment();
    dravik::CDravikApp theApp;
    if (!theApp.InitInstance(argc, argv)) return 1;
    return app.exitCode(app.exec());
}

// What the run lets through (memory that runs out at the start, any other error) ends the
// program with one line and exit code 1.
int main(int argc, char** argv) { return zel::process::runWholeProgram(argc, argv, run); }
