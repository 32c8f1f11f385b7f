// A bus of the test's own beside the session bus, so that it can go away while the ends of a
// connection are still on it: the daemon as the scripts run it (PATH), with this process's
// environment and what `set` adds.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <utility>
#include <vector>

namespace zel::remotetest {

class OwnBus {
 public:
  explicit OwnBus(const std::vector<std::pair<QString, QString>>& set = {}) {
    auto env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : set) env.insert(name, value);
    daemon.setProcessEnvironment(env);
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    while (!daemon.canReadLine() && daemon.waitForReadyRead(60000)) {
    }
    address = QString::fromUtf8(daemon.readLine()).trimmed();
  }
  ~OwnBus() { end(); }
  OwnBus(const OwnBus&) = delete;
  OwnBus& operator=(const OwnBus&) = delete;
  void end() {
    if (daemon.state() == QProcess::NotRunning) return;
    daemon.terminate();
    daemon.waitForFinished(60000);
  }

  QProcess daemon;
  QString address;
};

}  // namespace zel::remotetest
