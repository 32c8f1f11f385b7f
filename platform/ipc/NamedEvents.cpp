/*
 * Sends and receives named events as one D-Bus signal whose single string argument is the event
 * name. Sending is static and needs no object; receiving connects onBusSignal to the bus and
 * re-emits each name as a Qt signal, so receivers filter by name themselves.
 */
#include "ipc/NamedEvents.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include "automation/ErrorRecord.h"
#include "ipc/SessionBus.h"

namespace zel::ipc {

namespace {

QDBusConnection bus(const char* procedure) {
  QDBusConnection conn = sessionBus();
  if (!conn.isConnected())
    throw ErrorRecord(429, procedure, "The desktop session bus is not available.");
  return conn;
}

}  // namespace

NamedEvents::NamedEvents(QObject* parent) : QObject(parent) {}

// Uses sessionBus() directly because bus() may throw, and an exception leaving a destructor would
// end the program.
NamedEvents::~NamedEvents() {
  if (listening_) {
    QDBusConnection conn = sessionBus();
    if (conn.isConnected())
      conn.disconnect(QString(), kPath, kInterface, kMember, this, SLOT(onBusSignal(QString)));
  }
}

void NamedEvents::signal(const std::string& name) {
  QDBusConnection conn = bus("NamedEvents.Signal");
  QDBusMessage msg = QDBusMessage::createSignal(kPath, kInterface, kMember);
  msg << QString::fromStdString(name);
  if (!conn.send(msg))
    throw ErrorRecord(429, "NamedEvents.Signal", "The event could not be sent on the bus.");
  // The bus handles one connection's messages in order: once it answered this call, it has
  // passed the signal on, even if this process ends now.
  QDBusMessage ping = QDBusMessage::createMethodCall(
      "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer", "Ping");
  // Blocks for at most 5000 ms.
  conn.call(ping, QDBus::Block, 5000);
}

void NamedEvents::listen(bool on) {
  // A repeated call needs no bus, so stopping an object that never listened cannot throw.
  if (on == listening_) return;
  QDBusConnection conn = bus("NamedEvents.Listen");
  bool ok = on ? conn.connect(QString(), kPath, kInterface, kMember, this,
                              SLOT(onBusSignal(QString)))
               : conn.disconnect(QString(), kPath, kInterface, kMember, this,
                                 SLOT(onBusSignal(QString)));
  // A failed disconnect is not an error: the object counts as stopped either way.
  if (!ok && on)
    throw ErrorRecord(429, "NamedEvents.Listen", "Cannot listen for events on the bus.");
  listening_ = on;
}

void NamedEvents::onBusSignal(const QString& name) { emit signaled(name); }

}  // namespace zel::ipc
