// korreg: edits the current user's supported-camera list of the USB camera control.
#include <QApplication>

#include "ScriptedAnswers.h"
#include "StringTable.h"
#include "frmMain.h"
#include "modMain.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zel::forms::ScriptedAnswers::installFromEnvironment();
  korreg::modMain program(zel::programFile());
  if (!program.Main()) return 1;
  app.setQuitOnLastWindowClosed(true);
  return app.exec();
}
