#pragma once

#include "automation/IUnknown.h"

namespace zel {

// Creates the objects of one class. A server hands it out through DllGetClassObject.
class IClassFactory : public IUnknown {
public:
    static constexpr Guid iid = Guid::parse("{00000001-0000-0000-C000-000000000046}");
    using Base = IUnknown;

    // `outer` must be null (no class of this layer can be aggregated).
    virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) = 0;
    // Keeps the server loaded while `lock` calls outnumber unlock calls.
    virtual HRESULT LockServer(bool lock) = 0;
};

}  // namespace zel
