#pragma once
// What the type library ZELSignalhub gives the event manager's clients: the identities of
// the library, the class EventHandler and its two interfaces, the ProgIDs and the dispatch
// ids. Clients create the class by ProgID, call it late-bound and take EventSignaled
// through a connection point; they never link its C++ classes.

#include <cstdint>

#include "automation/Guid.h"
#include "automation/IDispatch.h"

namespace ZELSignalhub {

inline constexpr zel::Guid LIBID_ZELSignalhub = zel::Guid::parse("{BCB7CA0D-58D4-4C0C-8D6D-CC34C5A5A54E}");
inline constexpr zel::Guid CLSID_EventHandler = zel::Guid::parse("{8121AC4E-4213-421D-A545-559CE7CBFC18}");
inline constexpr zel::Guid IID__EventHandler = zel::Guid::parse("{3B62CB2C-E92E-4609-9AF6-B006F89B28A1}");
inline constexpr zel::Guid DIID___EventHandler = zel::Guid::parse("{DB332396-B958-4F7C-A0B9-8917F39BCD41}");
inline constexpr const char* kProgId = "ZELSignalhub.EventHandler.1";
inline constexpr const char* kVersionIndependentProgId = "ZELSignalhub.EventHandler";

// Members of _EventHandler.
inline constexpr std::int32_t DISPID_AddEvent = 0x60030000;
inline constexpr std::int32_t DISPID_RemoveEvent = 0x60030001;
inline constexpr std::int32_t DISPID_MonitorEvents = 0x60030002;
inline constexpr std::int32_t DISPID_SignalEvent = 0x60030003;
// The event of __EventHandler.
inline constexpr std::int32_t DISPID_EventSignaled = 1;

// The class's default interface, reached by dispatch id.
class _EventHandler : public zel::IDispatch {
 public:
  static constexpr zel::Guid iid = IID__EventHandler;
  using Base = zel::IDispatch;
};

}  // namespace ZELSignalhub
