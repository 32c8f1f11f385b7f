#pragma once
// Named events between the processes of one user: a signal on the D-Bus session bus (the
// desktop's per-user bus, so other users cannot reach us). Signalling a name reaches every
// listener in every process of the session; listeners get it through the Qt event loop of
// the thread they live on.

#include <QObject>
#include <QString>
#include <string>

namespace zel::ipc {

class NamedEvents : public QObject {
  Q_OBJECT

 public:
  // The bus object path, interface and member that carry the events.
  static constexpr const char* kPath = "/org/vellmar/NamedEvent";
  static constexpr const char* kInterface = "org.vellmar.NamedEvent";
  static constexpr const char* kMember = "Signaled";

  explicit NamedEvents(QObject* parent = nullptr);
  ~NamedEvents() override;

  // Signals the name to every listener of the session. Returns once the bus has the signal,
  // so a program may end right after. Throws ErrorRecord when there is no session bus.
  static void signal(const std::string& name);

  // Starts (true) or stops (false) receiving signals. Throws ErrorRecord when there is no
  // session bus.
  void listen(bool on);
  bool listening() const { return listening_; }

 signals:
  // Every signalled name while listening, whatever the name.
  void signaled(const QString& name);

 private slots:
  void onBusSignal(const QString& name);

 private:
  bool listening_ = false;
};

}  // namespace zel::ipc
