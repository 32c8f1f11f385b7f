/*
 * Wraps an EventHandler as a component object. Late-bound calls go from Invoke through the
 * dispatch table to thin members that forward to handler_; signals travel the other way, from
 * handler_ through Fire_EventSignaled to the sinks advised on events_. One table serves name
 * lookup, calls and type information, so an entry changed there changes all three.
 */
#include "EventHandlerComponent.h"

#include <QObject>
#include <QString>

#include "EventHandler.h"
#include "automation/DispatchBinding.h"

namespace ZELSignalhub {

EventHandlerComponent::EventHandlerComponent()
    : events_(identity(), DIID___EventHandler), handler_(std::make_unique<EventHandler>()) {
  // The lambda captures this without a context object, so the connection lasts as long as its
  // sender, handler_, which this object owns.
  QObject::connect(handler_.get(), &EventHandler::EventSignaled,
                   [this](const QString& name) { Fire_EventSignaled(name); });
}

EventHandlerComponent::~EventHandlerComponent() {
  // The watcher first, so that no event comes while the sinks go.
  handler_.reset();
  events_.UnadviseAll();
}

const zel::DispatchTable& EventHandlerComponent::Table() {
  using B = zel::DispatchBinding;
  using C = EventHandlerComponent;
  static const zel::DispatchTable table(
      "EventHandler",
      {
          B::method<&C::AddEvent>("AddEvent", DISPID_AddEvent, {"sEventName"}),
          B::method<&C::RemoveEvent>("RemoveEvent", DISPID_RemoveEvent, {"sEventName"}),
          B::method<&C::MonitorEvents>("MonitorEvents", DISPID_MonitorEvents, {"fMonitor"}),
          B::method<&C::SignalEvent>("SignalEvent", DISPID_SignalEvent, {"sEventName"}),
      },
      {IID__EventHandler});
  return table;
}

zel::HRESULT EventHandlerComponent::GetIDsOfNames(std::string_view name, zel::DispId* id) {
  // A null id is refused before the lookup. With a valid pointer the id is written either way: an
  // unknown name leaves DISPID_UNKNOWN in it, not an old value.
  if (!id) return zel::E_POINTER;
  const auto found = Table().idOfName(name);
  *id = found ? *found : zel::DISPID_UNKNOWN;
  return found ? zel::S_OK : zel::DISP_E_UNKNOWNNAME;
}

zel::HRESULT EventHandlerComponent::Invoke(zel::DispId id, zel::DispatchKind kind, std::span<zel::Variant> args,
                                           zel::Variant* result, zel::ErrorRecord* error,
                                           std::uint32_t* argError) {
  // Holds a reference until the call returns, so that a release of the client's last reference
  // during it cannot destroy the object while its member is still running.
  const zel::ComPtr<_EventHandler> keep(this);
  return Table().invoke(static_cast<zel::IDispatch*>(this), id, kind, args, result, error, argError);
}

zel::HRESULT EventHandlerComponent::FindConnectionPoint(const zel::Guid& eventIid, zel::IConnectionPoint** point) {
  return zel::ConnectionPoint::Find(eventIid, point, {&events_});
}

void EventHandlerComponent::Fire_EventSignaled(const QString& name) {
  // A sink may release the last reference from its handler: the object goes after the
  // event has reached every sink.
  const zel::ComPtr<_EventHandler> keep(this);
  events_.Fire(DISPID_EventSignaled, {zel::Variant(name.toStdString())});
}

void EventHandlerComponent::AddEvent(std::string sEventName) { handler_->AddEvent(sEventName); }
void EventHandlerComponent::RemoveEvent(std::string sEventName) { handler_->RemoveEvent(sEventName); }
void EventHandlerComponent::MonitorEvents(bool fMonitor) { handler_->MonitorEvents(fMonitor); }
void EventHandlerComponent::SignalEvent(std::string sEventName) { handler_->SignalEvent(sEventName); }

}  // namespace ZELSignalhub
