#pragma once

#include <string_view>

#include "automation/Guid.h"
#include "automation/HResult.h"

namespace zel {

// One creatable class of an in-process server, as the server registers it.
struct CoClassEntry {
    Guid clsid;
    // The class name, also the default value of its registry keys.
    std::string_view name;
    // The ProgID; with a version ("Library.Class.2") the class is also registered under
    // `versionIndependentProgId` with a CurVer entry pointing at this one.
    std::string_view progId;
    std::string_view versionIndependentProgId;
    // DllGetClassObject's part for the class (ClassFactory<T>::get).
    HRESULT (*getClassObject)(const Guid& iid, void** out) = nullptr;
    std::string_view threadingModel = "Apartment";
};

}  // namespace zel
