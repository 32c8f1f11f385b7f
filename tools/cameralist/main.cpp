// korreg: edits the current user's supported-camera list of the USB camera control.
#include "EscapedErrorDisplay.h"
#include "FormsApplication.h"
#include "ScriptedAnswers.h"
#include "StringTable.h"
#include "frmMain.h"
#include "modMain.h"
#include "files/FileSizeLimit.h"
#include "StartNeeds.h"


namespace {

// `--help` as any argument answers with the command line, before anything else is touched.
constexpr const char kHelp[] =
    "Usage: korreg\n"
    "KorReg edits this user's list of supported USB cameras (the ids the USB camera control\n"
    "accepts) in its window. It needs a display.\n"
    "\n"
    "  --help  print this text and end\n"
    "\n"
    "Other arguments are ignored.\n";


}  // namespace

static int run(int argc, char** argv) {
  if (zel::process::helpAsked(argc, argv)) return zel::process::printHelp(kHelp);
  // A file-size limit (ulimit -f) makes a write fail like a full disk instead of ending the program.
  zel::files::treatFileSizeLimitAsWriteError();
  // An error that a window's handler lets through is shown by the error dialog and the
  // program goes on (where no window can be seen it also makes the run end non-zero).
  // What a start needs of the system's limits: StartNeeds.h.
  zel::forms::FormsApplication app(argc, argv, {}, korreg::startNeeds());
  zel::forms::ScriptedAnswers::installFromEnvironment();
  korreg::modMain program(zel::programFile());
  zel::EscapedErrorDisplay shown(program.err());
  if (!program.Main()) return 1;
  app.setQuitOnLastWindowClosed(true);
  return app.exitCode(app.exec());
}

// What the run lets through (memory that runs out at the start, any other error) ends the
// program with one line and exit code 1.
int main(int argc, char** argv) { return zel::process::runWholeProgram(argc, argv, run); }
