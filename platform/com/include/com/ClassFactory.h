#pragma once

#include <new>

#include "automation/ErrorInfo.h"
#include "automation/ErrorRecord.h"
#include "com/ComObject.h"
#include "com/IClassFactory.h"

namespace zel {

// The class factory of class T (a ComObject with a default constructor). A constructor that
// throws an ErrorRecord gives E_FAIL and leaves the record as the thread's error information
// (automation/ErrorInfo.h), which creation by ProgID or class id puts into its error 429; memory
// that ran out gives E_OUTOFMEMORY, any other exception E_FAIL with its own words left the same
// way (ErrorRecord::fromException).
template <typename T>
class ClassFactory : public ComObject<ClassFactory<T>, IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, const Guid& id, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        try {
            ComPtr<T> obj = T::create();
            return obj->QueryInterface(id, out);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            // The status stays E_FAIL; the cause (a record, or another exception in its own
            // words) is left for the caller.
            StatusOfException(std::current_exception(), "");
            return E_FAIL;
        }
    }

    HRESULT LockServer(bool lock) override
    {
        if (lock)
            Module::lock();
        else
            Module::unlock();
        return S_OK;
    }

    // DllGetClassObject's part for this class.
    static HRESULT get(const Guid& id, void** out)
    {
        try {
            return ClassFactory::create()->QueryInterface(id, out);
        } catch (...) {
            if (out)
                *out = nullptr;
            return StatusOfException(std::current_exception(), "");
        }
    }
};

}  // namespace zel
