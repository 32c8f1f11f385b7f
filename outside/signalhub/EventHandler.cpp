/*
 * Keeps a set of watched names and passes on only the bus signals whose name is in it. The set is
 * consulted when a signal is delivered, so names can be added or removed before or after listening
 * is switched on.
 */
#include "EventHandler.h"

#include "automation/ErrorRecord.h"
#include "ipc/NamedEvents.h"

namespace ZELSignalhub {

namespace {
void checkName(const std::string& name, const char* procedure) {
  if (name.empty())
    throw zel::ErrorRecord(5, procedure, "Invalid procedure call or argument");
}
}  // namespace

EventHandler::EventHandler(QObject* parent)
    : QObject(parent), events_(new zel::ipc::NamedEvents(this)) {
  // The NamedEvents object has this one as its QObject parent and is deleted with it, so the
  // destructor has nothing to do.
  connect(events_, &zel::ipc::NamedEvents::signaled, this, &EventHandler::onSignal);
}

EventHandler::~EventHandler() = default;

void EventHandler::AddEvent(const std::string& name) {
  checkName(name, "EventHandler.AddEvent");
  names_.insert(name);
}

void EventHandler::RemoveEvent(const std::string& name) { names_.erase(name); }

void EventHandler::MonitorEvents(bool on) {
  zel::ErrorRecord::passOn("EventHandler.MonitorEvents", [&] { events_->listen(on); });
}

bool EventHandler::Monitoring() const { return events_->listening(); }

void EventHandler::SignalEvent(const std::string& name) {
  checkName(name, "EventHandler.SignalEvent");
  zel::ErrorRecord::passOn("EventHandler.SignalEvent",
                           [&] { zel::ipc::NamedEvents::signal(name); });
}

void EventHandler::onSignal(const QString& name) {
  if (names_.count(name.toStdString())) emit EventSignaled(name);
}

}  // namespace ZELSignalhub
