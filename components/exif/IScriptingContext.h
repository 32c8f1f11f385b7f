#pragma once

#include "automation/Guid.h"
#include "automation/HResult.h"
#include "automation/IUnknown.h"

namespace zel {

// The Active Server Pages scripting context that OnStartPage asks for.
class IScriptingContext : public IUnknown {
public:
  static constexpr Guid iid = Guid::parse("{3349D4F4-4D62-49BE-BDA3-F122877CCA30}");
  using Base = IUnknown;
  virtual HRESULT get_Request(IUnknown** out) = 0;
  virtual HRESULT get_Response(IUnknown** out) = 0;
  virtual HRESULT get_Server(IUnknown** out) = 0;
  virtual HRESULT get_Session(IUnknown** out) = 0;
  virtual HRESULT get_Application(IUnknown** out) = 0;
};

} // namespace zel
