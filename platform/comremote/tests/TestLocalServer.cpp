// A local server program for the tests: serves EchoObject as "ZelRemoteTest.Echo.1"
// (version-independent "ZelRemoteTest.Echo"), registers itself with --regserver and ends by
// the exit rule (no object held, no window open; ShowWindow opens and closes its "window").
#include <QCoreApplication>
#include <QDBusConnection>

#include "EchoObject.h"
#include "comremote/LocalServer.h"
#include "comremote/RemoteConnection.h"

using namespace zel;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  remote::LocalServer server({{Guid::parse("{6D0B59A8-3C0E-4E55-9D61-2B8F4F1E7A01}"), "Echo",
                               "ZelRemoteTest.Echo.1", "ZelRemoteTest.Echo",
                               [] { return ComPtr<IDispatch>(makeObject<EchoObject>().get()); }}});
  if (auto rc = server.registrationCommand(app.arguments().mid(1), app.applicationFilePath())) return *rc;

  remote::RemoteConnection connection(QDBusConnection::sessionBus());
  server.setWindowCheck([] { return EchoObject::windowOpen; });
  EchoObject::onWindowClosed = [&server] { server.windowClosed(); };
  QObject::connect(&server, &remote::LocalServer::unused, &app, &QCoreApplication::quit);
  QString why;
  if (!server.serve(connection, &why)) {
    qWarning("%s", qPrintable(why));
    return 2;
  }
  return app.exec();
}
