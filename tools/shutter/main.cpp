// trigwell: makes the running host take a picture, once ("/C", no window) or from its
// window, once or every N seconds.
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
    "Usage: trigwell [/C]\n"
    "Trigwell makes the running Framewick take a picture (Framewick's Tools > External Shutter\n"
    "must be ticked).\n"
    "\n"
    "  /C      take one picture and end, without a window; runs without a display\n"
    "  --help  print this text and end\n"
    "\n"
    "Without /C Trigwell opens its window, which takes a picture once or every few seconds.\n"
    "Other arguments are ignored.\n";


}  // namespace

static int run(int argc, char** argv) {
  if (zel::process::helpAsked(argc, argv)) return zel::process::printHelp(kHelp);
  // A file-size limit (ulimit -f) makes a write fail like a full disk instead of ending the program.
  zel::files::treatFileSizeLimitAsWriteError();
  // An error that a window's handler lets through is shown by the error dialog and the
  // program goes on (where no window can be seen it also makes the run end non-zero).
  // Without a display only the one trip without a window ("/C") runs (offscreen).
  zel::forms::FormsApplication app(
      argc, argv,
      {[](const std::vector<std::string>& arguments) { return arguments == std::vector<std::string>{"/C"}; },
       "trigwell /C runs without one"},
      // What a start needs of the system's limits: StartNeeds.h.
      trigwell::startNeeds());
  zel::forms::ScriptedAnswers::installFromEnvironment();
  // The argument text as one line, the arguments joined by single blanks.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
  trigwell::modMain program(zel::programFile());
  zel::EscapedErrorDisplay shown(program.err());
  if (!program.Main(commandLine)) return app.exitCode(program.endedByError() ? 1 : 0);
  return app.exitCode(app.exec());
}

// What the run lets through (memory that runs out at the start, any other error) ends the
// program with one line and exit code 1.
int main(int argc, char** argv) { return zel::process::runWholeProgram(argc, argv, run); }
