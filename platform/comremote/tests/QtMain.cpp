// Test main with a Qt application (the bus needs an event loop). Run as
// `<test> --serve NAME` it is instead a local server of EchoObject under the bus name NAME,
// which exits when no object is held any more.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <cstring>

#include "EchoObject.h"
#include "comremote/RemoteConnection.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) {
    zel::remote::RemoteConnection server(QDBusConnection::sessionBus());
    QObject::connect(&server, &zel::remote::RemoteConnection::lastObjectReleased, &app,
                     &QCoreApplication::quit);
    if (!server.serveClass(QString::fromLatin1(argv[2]),
                           [] { return zel::ComPtr<zel::IDispatch>(zel::makeObject<EchoObject>().get()); }))
      return 2;
    return app.exec();
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
