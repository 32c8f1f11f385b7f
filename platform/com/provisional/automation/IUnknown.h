#pragma once
// PROVISIONAL copy of the automation layer's interface, removed when that layer lands.

#include <cstdint>

#include "automation/Guid.h"
#include "automation/HResult.h"

namespace zel {

class IUnknown {
public:
    static constexpr Guid iid = Guid::parse("{00000000-0000-0000-C000-000000000046}");
    virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

}  // namespace zel
