// dravik: the capture program.
#include "FormsApplication.h"
#include "ScriptedAnswers.h"
#include "app/CDravikApp.h"
#include "app/StartNeeds.h"
#include "files/FileSizeLimit.h"


namespace {

// `--help` as any argument answers with the command line, before anything else is touched: no
// display, store or bus is needed.
constexpr const char kHelp[] =
    "Usage: dravik [PROFILE]\n"
    "Dravik takes and downloads pictures on the camera chosen at its first start.\n"
    "\n"
    "  PROFILE  a capture profile (a file Dravik saved, beginning \"CPFFv001\"), applied once\n"
    "           the camera is connected; the whole argument is its path\n"
    "  --help   print this text and end\n"
    "\n"
    "Other arguments are ignored. Dravik needs a display. Its settings are kept in\n"
    "$ZEL_REGISTRY, else in vellmar/registry.db of ${XDG_CONFIG_HOME:-~/.config}.\n";


}  // namespace

static int run(int argc, char** argv) {
    if (zel::process::helpAsked(argc, argv)) return zel::process::printHelp(kHelp);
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
