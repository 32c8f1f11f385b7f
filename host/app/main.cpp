// framewick: the host program. It starts in modMain.Main; on the interactive road its main
// window then runs the program, the download-all road (/D) ends by itself.
#include "HostStandInWindows.h"
#include "ScriptedAnswers.h"
#include "modMain.h"

#include <QApplication>

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zel::forms::ScriptedAnswers::installFromEnvironment();
  // The program's arguments as one command line, split again at single blanks.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
  std::error_code ec;
  std::string programFile = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) programFile = argv[0];

  HostStandInWindows windows;
  zel::modMain host(windows, programFile);
  windows.setHost(&host);
  if (!host.Main(commandLine)) return 0;
  // The main window runs the program; without one (its creation failed) the program ends.
  if (!windows.MainWindowExists()) {
    host.Shutdown();
    return 1;
  }
  return app.exec();
}
