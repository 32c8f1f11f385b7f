// trigwell: makes the running host take a picture, once ("/C", no window) or from its
// window, once or every N seconds.
#include <QApplication>

#include "ScriptedAnswers.h"
#include "StringTable.h"
#include "frmMain.h"
#include "modMain.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zel::forms::ScriptedAnswers::installFromEnvironment();
  // The argument text as one line, the arguments joined by single blanks.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
  trigwell::modMain program(zel::programFile());
  if (!program.Main(commandLine)) return program.endedByError() ? 1 : 0;
  return app.exec();
}
