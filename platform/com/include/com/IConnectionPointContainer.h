#pragma once

#include "automation/Guid.h"
#include "automation/HResult.h"
#include "automation/IUnknown.h"
#include "com/IConnectionPoint.h"

namespace zel {

// An object with outgoing (event) interfaces: finds the connection point of one of them.
class IConnectionPointContainer : public IUnknown {
public:
    static constexpr Guid iid = Guid::parse("{B196B284-BAB4-101A-B69C-00AA00341D07}");

    // S_OK and a new reference to the connection point; CONNECT_E_NOCONNECTION when the
    // object has no such event interface.
    virtual HRESULT FindConnectionPoint(const Guid& eventIid, IConnectionPoint** point) = 0;
};

}  // namespace zel
