// slidora: the slide show. Started as a program it shows the picture folder of its settings.
#include <QApplication>

#include "ScriptedAnswers.h"
#include "StringTable.h"
#include "modMain.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zel::forms::ScriptedAnswers::installFromEnvironment();
  slidora::modMain program(zel::programFile());
  if (!program.Main(slidora::Standalone)) return 1;
  return app.exec();
}
