#pragma once
// What the type library ZELTicker1 gives the timer's clients: the identities of the library,
// the class ZELTicker and its two interfaces, the ProgIDs and the dispatch ids. Clients
// create the class by ProgID, call it late-bound and take its Timer event through a
// connection point; they never link its C++ classes.

#include <cstdint>

#include "automation/Guid.h"
#include "automation/IDispatch.h"

namespace ZELTicker1 {

inline constexpr zel::Guid LIBID_ZELTicker1 = zel::Guid::parse("{F9EBCC32-2AFE-48C1-88CE-7B2E9A8A5303}");
inline constexpr zel::Guid CLSID_ZELTicker = zel::Guid::parse("{A416BFF9-C413-4C74-8213-8E8A642E2F76}");
inline constexpr zel::Guid IID__ZELTicker = zel::Guid::parse("{6AC0BD5D-EF3E-47B5-B212-C1F9CECB62AA}");
inline constexpr zel::Guid DIID___ZELTicker = zel::Guid::parse("{872621E4-5AD5-4681-9E27-17A76F388BCC}");
inline constexpr const char* kProgId = "ZELTicker1.ZELTicker.1";
inline constexpr const char* kVersionIndependentProgId = "ZELTicker1.ZELTicker";

// Members of _ZELTicker.
inline constexpr std::int32_t DISPID_Interval = 0x68030000;
inline constexpr std::int32_t DISPID_Enabled = 0x68030001;
inline constexpr std::int32_t DISPID_WaitMilliseconds = 0x60030002;
inline constexpr std::int32_t DISPID_LockMutex = 0x60030003;
inline constexpr std::int32_t DISPID_UnlockMutex = 0x60030004;
// The event of __ZELTicker.
inline constexpr std::int32_t DISPID_Timer = 1;

// The class's default interface, reached by dispatch id.
class _ZELTicker : public zel::IDispatch {
 public:
  static constexpr zel::Guid iid = IID__ZELTicker;
  using Base = zel::IDispatch;
};

}  // namespace ZELTicker1
