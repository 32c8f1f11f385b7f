// An enumerator of Variants, as a collection's NewEnum member hands it out.
#pragma once

#include <cstdint>

#include "automation/ComPtr.h"
#include "automation/Guid.h"
#include "automation/IUnknown.h"
#include "automation/Variant.h"

namespace zel::zelreg {

class IEnumVARIANT : public IUnknown {
public:
    static constexpr Guid iid = Guid::parse("{00020404-0000-0000-C000-000000000046}");

    // Copies up to `count` next items into `items`; *fetched (may be null) tells how many.
    // S_OK when all `count` were fetched, S_FALSE otherwise.
    virtual HRESULT Next(std::uint32_t count, Variant* items, std::uint32_t* fetched) = 0;
    virtual HRESULT Skip(std::uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** out) = 0;
};

}  // namespace zel::zelreg
