// framewick: the host program. It starts in modMain.Main; on the interactive road its main
// window then runs the program, the download-all road (/D) ends by itself.
#include "FormsRuntime.h"
#include "HostDialogHooks.h"
#include "HostWindows.h"
#include "ScriptedAnswers.h"
#include "comremote/LocalServerActivator.h"
#include "comremote/RemoteConnection.h"
#include "modMain.h"

#include <QApplication>
#include <QDBusConnection>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

QtMessageHandler qtHandler = nullptr;

// Offscreen, Qt notes for every window that its platform cannot pass size hints on or raise
// to the front; that is no news to the user, whose standard error carries the program's errors.
void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && (message.contains(QLatin1String("does not support propagateSizeHints")) ||
                               message.contains(QLatin1String("does not support raise()"))))
    return;
  if (qtHandler) qtHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (zel::forms::windowsInvisible()) qtHandler = qInstallMessageHandler(quietOffscreen);
  zel::forms::ScriptedAnswers::installFromEnvironment();
  // The program's arguments as one command line, split again at single blanks.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
  std::error_code ec;
  std::string programFile = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) programFile = argv[0];

  // Snap-ins that are programs of their own (local servers) are started and reached over the
  // session bus; without a bus only the in-process ones can be created.
  QDBusConnection bus = QDBusConnection::sessionBus();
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
    std::fflush(stdout);
    return host.EndedByError() ? 1 : 0;
  }
  // The main window runs the program; without one (its creation failed) the program ends.
  if (!windows.MainWindowExists()) {
    host.Shutdown();
    return 1;
  }
  return app.exec();
}
