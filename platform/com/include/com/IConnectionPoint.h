#pragma once

#include <cstdint>

#include "automation/Guid.h"
#include "automation/HResult.h"
#include "automation/IUnknown.h"

namespace zel {

inline constexpr HRESULT CONNECT_E_NOCONNECTION = hresultOf(0x80040200);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = hresultOf(0x80040202);

// One outgoing (event) interface of an object. A client connects its sink (an object
// implementing the event interface, or any IDispatch that takes the events by dispatch id)
// with Advise and gets a cookie; Unadvise with that cookie disconnects it.
class IConnectionPoint : public IUnknown {
public:
    static constexpr Guid iid = Guid::parse("{B196B286-BAB4-101A-B69C-00AA00341D07}");

    // The identity of the event interface.
    virtual HRESULT GetConnectionInterface(Guid* eventIid) = 0;
    // S_OK and a cookie (never 0); E_POINTER for a null sink or cookie;
    // CONNECT_E_CANNOTCONNECT when the sink answers neither the event interface nor
    // IDispatch.
    virtual HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) = 0;
    // CONNECT_E_NOCONNECTION for a cookie that names no connection.
    virtual HRESULT Unadvise(std::uint32_t cookie) = 0;
};

}  // namespace zel
