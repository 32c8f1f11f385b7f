// framewick: the host program. It starts in modMain.Main; on the interactive road its main
// window then runs the program, the download-all road (/D) ends by itself.
#include "EscapedErrorDisplay.h"
#include "FormsApplication.h"
#include "FormsRuntime.h"
#include "HostDialogHooks.h"
#include "HostWindows.h"
#include "ScriptedAnswers.h"
#include "StartNeeds.h"
#include "comremote/LocalServerActivator.h"
#include "comremote/RemoteConnection.h"
#include "ipc/SessionBus.h"
#include "modMain.h"

#include <QDBusConnection>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "files/FileSizeLimit.h"

namespace {

// The download-all road (/D, in any letter case, among the blank-separated switches) needs no
// display.
bool downloadsAll(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    std::size_t from = 0;
    for (;;) {
      const std::size_t at = argument.find(' ', from);
      const std::string token = argument.substr(from, at == std::string::npos ? std::string::npos : at - from);
      if (token == "/D" || token == "/d") return true;
      if (at == std::string::npos) break;
      from = at + 1;
    }
  }
  return false;
}

// `--help` among the blank-separated switches (not as the name that follows /C) answers
// with the switches, before anything else is touched: no display, store or bus is needed.
bool asksForHelp(int argc, char** argv) {
  std::vector<std::string> tokens;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    for (std::size_t from = 0;;) {
      const std::size_t at = argument.find(' ', from);
      tokens.push_back(argument.substr(from, at == std::string::npos ? std::string::npos : at - from));
      if (at == std::string::npos) break;
      from = at + 1;
    }
  }
  for (std::size_t i = 0; i < tokens.size(); ++i)
    if (tokens[i] == "--help" && !(i > 0 && (tokens[i - 1] == "/C" || tokens[i - 1] == "/c"))) return true;
  return false;
}

constexpr const char kHelp[] =
    "Usage: framewick [/C NAME] [/T | /M | /D]\n"
    "Framewick drives a camera: preview, exposure, capture, download, timelapse, motion shots.\n"
    "\n"
    "  /C NAME  use the configuration NAME (without /C: the one used last)\n"
    "  /T       start the timelapse series once the program has started\n"
    "  /M       start motion detection once the program has started (where the video\n"
    "           window opens with it)\n"
    "  /D       download every picture of the camera into a chosen folder and end; runs\n"
    "           without a display\n"
    "  --help   print this text and end\n"
    "\n"
    "Switches are separated by blanks, in any letter case; other words are ignored. Any two\n"
    "of /T, /M and /D are an error, which ends a /D run. The settings are kept in\n"
    "$ZEL_REGISTRY, else in vellmar/registry.db of ${XDG_CONFIG_HOME:-~/.config}.\n"
    "Exit code: 0 after a run that ended normally, 1 after one that ended by an error.\n";

}  // namespace

static int run(int argc, char** argv) {
  if (asksForHelp(argc, argv)) return zel::process::printHelp(kHelp);
  // A file-size limit (ulimit -f) makes a write fail like a full disk instead of ending the program.
  zel::files::treatFileSizeLimitAsWriteError();
  // An error that a window's handler lets through is shown by the error dialog and the
  // program goes on (where no window can be seen it also makes the run end non-zero).
  // Without a display only the download-all road runs (offscreen). Limits that leave less than
  // the program's needs (StartNeeds.h) end the start with their line.
  zel::forms::FormsApplication app(argc, argv, {downloadsAll, "framewick /D runs without one"},
                                   framewick::startNeeds());
  zel::forms::ScriptedAnswers::installFromEnvironment();
  // The program's arguments as one command line, split again at single blanks.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
  std::error_code ec;
  std::string programFile = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) programFile = argv[0];

  // Snap-ins that are programs of their own (local servers) are started and reached over the
  // session bus; without a bus only the in-process ones can be created.
  QDBusConnection bus = zel::ipc::sessionBus();
  std::unique_ptr<zel::remote::RemoteConnection> remote;
  std::unique_ptr<zel::remote::LocalServerActivator> activator;
  if (bus.isConnected()) {
    remote = std::make_unique<zel::remote::RemoteConnection>(bus);
    activator = std::make_unique<zel::remote::LocalServerActivator>(*remote);
  }

  HostWindows windows;
  // The main window's settings and tool windows (options, timelapse, camera information,
  // exposure, naming options, saved settings, region statistics) come in through
  // MainWindowServices.dialogs; the video window with the video control through
  // MainWindowServices.video.
  zel::modMain host(windows, programFile);
  zel::EscapedErrorDisplay shown(host.Err());
  windows.setHost(&host);
  windows.MainWindowServices.dialogs = zel::HostDialogHooks(host);
  windows.MainWindowServices.video = zel::HostVideoWindow(host);
  if (!host.Main(commandLine)) {
    // The download-all road says what it saved and where; the exit code tells whether the
    // run ended by an error (which was shown, and written to standard error where no window
    // can be seen).
    if (host.PicturesSaved() >= 0)
      std::printf("%d picture%s saved in %s\n", host.PicturesSaved(), host.PicturesSaved() == 1 ? "" : "s",
                  host.SavedFolder().c_str());
    // Pictures another program took (or was using) have a line of their own, only when
    // there are some: the line above stays as scripts read it.
    if (host.PicturesSkipped() > 0)
      std::printf("%d picture%s skipped: another program was using %s\n", host.PicturesSkipped(),
                  host.PicturesSkipped() == 1 ? "" : "s", host.PicturesSkipped() == 1 ? "it" : "them");
    std::fflush(stdout);
    // A person who cancels the folder choice ends the run normally. Where nobody can answer,
    // the choice was cancelled for them and nothing was downloaded: the run did not do what
    // it was started for, which a script learns from the exit code.
    const bool unanswered = host.PicturesSaved() < 0 && zel::forms::nobodyAnswers();
    return app.exitCode(host.EndedByError() || unanswered ? 1 : 0);
  }
  // The main window runs the program; without one (its creation failed) the program ends.
  if (!windows.MainWindowExists()) {
    host.Shutdown();
    return 1;
  }
  return app.exitCode(app.exec());
}

// What the run lets through (memory that runs out at the start, any other error) ends the
// program with one line and exit code 1.
int main(int argc, char** argv) { return zel::process::runWholeProgram(argc, argv, run); }
