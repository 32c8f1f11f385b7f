// slidora: the slide show. Started as a program it shows the picture folder of its settings.
// It is also the local server of the snap-in class Slidora1.CFWKSnapin: "--regserver" (what
// zelregsvr runs) registers the class, its bus activation and the host's SnapIns entry
// "Slidora"; "--unregserver" removes them; "--automation" is the start by the bus, which opens
// no window and ends when no object is held and no window is open.
#include <QApplication>
#include <QDBusConnection>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "CFWKSnapin.h"
#include "EscapedErrorDisplay.h"
#include "FormsApplication.h"
#include "ScriptedAnswers.h"
#include "SnapInRegistration.h"
#include "StringTable.h"
#include "comremote/LocalServer.h"
#include "comremote/RemoteConnection.h"
#include "ipc/SessionBus.h"
#include "modMain.h"
#include "files/FileSizeLimit.h"
#include "StartNeeds.h"

namespace {

using zel::remote::LocalServer;

slidora::modMain* g_program = nullptr;

QList<zel::remote::LocalServerClass> classes() {
  return {{zel::Guid::parse(slidora::CFWKSnapin::kClsid), "CFWKSnapin", slidora::CFWKSnapin::kProgId,
           slidora::CFWKSnapin::kVersionIndependentProgId, [] {
             return zel::ComPtr<zel::IDispatch>(slidora::CFWKSnapin::create(*g_program).get());
           }}};
}

// --regserver / --unregserver: the class and the host's SnapIns entry together.
int registration(int argc, char** argv, LocalServer::StartMode mode) {
  QCoreApplication app(argc, argv);
  LocalServer server(classes());
  const QString program = QCoreApplication::applicationFilePath();
  if (mode == LocalServer::StartMode::UnregServer) {
    FWKCam2::SnapInRegistration::Unregister(slidora::CFWKSnapin::kSnapInName, slidora::CFWKSnapin::kProgId);
    return *server.registrationCommand(app.arguments().mid(1), program);
  }
  const int rc = *server.registrationCommand(app.arguments().mid(1), program);
  if (rc != 0) return rc;
  if (FWKCam2::SnapInRegistration::Register(slidora::CFWKSnapin::kSnapInName, slidora::CFWKSnapin::kProgId) != 0) {
    std::fprintf(stderr, "slidora: the host's snap-in entry cannot be written\n");
    server.unregisterServer();
    return 1;
  }
  return 0;
}

bool anyWindowVisible() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) return true;
  return false;
}

// Tells the server when a top-level window of the program goes off screen.
class WindowWatch : public QObject {
 public:
  explicit WindowWatch(LocalServer& server) : server_(server) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if ((e->type() == QEvent::Hide || e->type() == QEvent::Close) && o->isWidgetType() &&
        static_cast<QWidget*>(o)->isWindow())
      QMetaObject::invokeMethod(&server_, [s = &server_] { s->windowClosed(); }, Qt::QueuedConnection);
    return false;
  }

 private:
  LocalServer& server_;
};

// `--help` as any argument answers with the command line, before anything else is touched.
constexpr const char kHelp[] =
    "Usage: slidora [--regserver | --unregserver]\n"
    "Slidora shows the pictures of its folder as a slide show (also as Framewick's snap-in).\n"
    "\n"
    "  --regserver    register the snap-in class, its start by the session bus and Framewick's\n"
    "                 snap-in entry \"Slidora\" in the settings store, and end\n"
    "  --unregserver  remove them again, and end\n"
    "  --help         print this text and end\n"
    "\n"
    "Without them Slidora opens its window (it needs a display). The session bus starts it\n"
    "with --automation for Framewick. Other arguments are ignored.\n";


}  // namespace

static int run(int argc, char** argv) {
  if (zel::process::helpAsked(argc, argv)) return zel::process::printHelp(kHelp);
  // A file-size limit (ulimit -f) makes a write fail like a full disk instead of ending the program.
  zel::files::treatFileSizeLimitAsWriteError();
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const LocalServer::StartMode mode = LocalServer::startModeOf(args);
  if (mode == LocalServer::StartMode::RegServer || mode == LocalServer::StartMode::UnregServer)
    return registration(argc, argv, mode);

  // An error that a window's handler lets through is shown by the error dialog and the
  // program goes on (where no window can be seen it also makes the run end non-zero).
  // The start by the bus opens no window of its own and runs offscreen without a display.
  zel::forms::FormsApplication app(
      argc, argv,
      {[mode](const std::vector<std::string>&) { return mode == LocalServer::StartMode::Automation; }, ""},
      // What a start needs of the system's limits (StartNeeds.h).
      slidora::startNeeds());
  zel::forms::ScriptedAnswers::installFromEnvironment();
  slidora::modMain program(zel::programFile());
  zel::EscapedErrorDisplay shown(program.err());
  g_program = &program;
  if (mode != LocalServer::StartMode::Automation) {
    if (!program.Main(slidora::Standalone)) return 1;
    return app.exitCode(app.exec());
  }

  // Started by the bus: no window; the objects' windows only hide when closed.
  if (!program.Main(slidora::Automation)) return 1;
  app.setQuitOnLastWindowClosed(false);
  LocalServer server(classes());
  zel::remote::RemoteConnection connection(zel::ipc::sessionBus());
  server.setWindowCheck(anyWindowVisible);
  WindowWatch watch(server);
  app.installEventFilter(&watch);
  QObject::connect(&server, &LocalServer::unused, &app, &QCoreApplication::quit);
  QString why;
  if (!server.serve(connection, &why)) {
    std::fprintf(stderr, "slidora: %s\n", qPrintable(why));
    return 1;
  }
  const int rc = app.exec();
  g_program = nullptr;
  return app.exitCode(rc);
}

// What the run lets through (memory that runs out at the start, any other error) ends the
// program with one line and exit code 1.
int main(int argc, char** argv) { return zel::process::runWholeProgram(argc, argv, run); }
