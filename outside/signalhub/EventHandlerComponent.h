#pragma once
// The component face of the event manager: the creatable class EventHandler of the type
// library ZELSignalhub over an EventHandler object. AddEvent, RemoveEvent, MonitorEvents and
// SignalEvent are reached late-bound through _EventHandler; EventSignaled(sEventName) goes to
// the sinks connected to __EventHandler, on the thread that created the object.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "ZELSignalhubLib.h"
#include "automation/DispatchTable.h"
#include "com/ComObject.h"
#include "com/ConnectionPoint.h"
#include "com/IConnectionPointContainer.h"

class QString;

namespace ZELSignalhub {

class EventHandler;

class EventHandlerComponent
    : public zel::ComObject<EventHandlerComponent, _EventHandler, zel::IConnectionPointContainer> {
 public:
  EventHandlerComponent();
  ~EventHandlerComponent() override;

  static const zel::DispatchTable& Table();

  // --- IDispatch ---
  zel::HRESULT GetIDsOfNames(std::string_view name, zel::DispId* id) override;
  zel::HRESULT Invoke(zel::DispId id, zel::DispatchKind kind, std::span<zel::Variant> args, zel::Variant* result,
                      zel::ErrorRecord* error, std::uint32_t* argError) override;
  const zel::DispatchTable* GetTypeInfo() const override { return &Table(); }
  // --- IConnectionPointContainer ---
  zel::HRESULT FindConnectionPoint(const zel::Guid& eventIid, zel::IConnectionPoint** point) override;

  // --- members ---
  void AddEvent(std::string sEventName);
  void RemoveEvent(std::string sEventName);
  void MonitorEvents(bool fMonitor);
  void SignalEvent(std::string sEventName);

 private:
  void Fire_EventSignaled(const QString& name);

  zel::ConnectionPoint events_;
  std::unique_ptr<EventHandler> handler_;
};

}  // namespace ZELSignalhub
