#pragma once

#include "automation/Guid.h"
#include "automation/HResult.h"
#include "automation/IUnknown.h"

namespace zel {

// Tells a caller which of an object's interfaces report failures with error information
// (an ErrorRecord carrying number, source and description) rather than a bare status.
class ISupportErrorInfo : public IUnknown {
public:
    static constexpr Guid iid = Guid::parse("{DF0B3D60-548F-101B-8E65-08002B2BD119}");

    // S_OK when failures of that interface carry error information, S_FALSE otherwise.
    virtual HRESULT InterfaceSupportsErrorInfo(const Guid& interfaceId) = 0;
};

}  // namespace zel
