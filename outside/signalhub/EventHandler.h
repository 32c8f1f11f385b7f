#pragma once
// The event manager (ProgID "ZELSignalhub.EventHandler"): a program registers the names it
// wants to watch (AddEvent), switches watching on (MonitorEvents(true)) and then receives
// EventSignaled(name) on its own thread whenever any program of the same user signals one
// of those names (SignalEvent). Names are compared exactly.

#include <QObject>
#include <QString>
#include <set>
#include <string>

namespace zel::ipc {
class NamedEvents;
}

namespace ZELSignalhub {

class EventHandler : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kProgID = "ZELSignalhub.EventHandler";

  explicit EventHandler(QObject* parent = nullptr);
  ~EventHandler() override;

  // Registers a name to watch (again: nothing). An empty name is error 5.
  void AddEvent(const std::string& name);
  // Unregisters a name (an unknown name: nothing).
  void RemoveEvent(const std::string& name);
  // Starts or stops watching the registered names. Raises when the session bus is missing.
  void MonitorEvents(bool on);
  bool Monitoring() const;
  // Signals the name to every watcher of the user's session, this program included. Returns
  // once the signal is on its way. An empty name is error 5.
  void SignalEvent(const std::string& name);

 signals:
  void EventSignaled(const QString& sEventName);

 private:
  void onSignal(const QString& name);

  std::set<std::string> names_;
  zel::ipc::NamedEvents* events_;
};

}  // namespace ZELSignalhub
