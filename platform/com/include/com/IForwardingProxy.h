#pragma once

#include "automation/Guid.h"
#include "automation/IDispatch.h"
#include "automation/IUnknown.h"

namespace zel {

// Answered by proxies that only forward every call to another object's IDispatch
// (FWK_SnapInProxy, SettingsProxy, ...). Whoever hands the proxy on to another process sends
// the object it forwards to instead, so the receiver talks to that object directly and a
// proxy never comes back wrapped in another proxy.
class IForwardingProxy : public IUnknown {
public:
    static constexpr Guid iid = Guid::parse("{3F2A8C61-7D4E-4B1A-9C55-0E6D2B7A4F10}");
    // The object the calls go to (held by the proxy; no new reference).
    virtual IDispatch* forwardTarget() const = 0;
};

}  // namespace zel
