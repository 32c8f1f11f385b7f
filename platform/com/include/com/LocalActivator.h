#pragma once

#include <string>

#include "automation/ComPtr.h"
#include "automation/Guid.h"
#include "automation/HResult.h"
#include "automation/IUnknown.h"

namespace zel {

// Makes objects of classes served by programs of their own (local servers). The component
// layer knows only where such a class lives (its bus name); a process that talks to other
// processes installs an activator with ComRuntime::setLocalActivator, and creation of a
// local-server class goes through it.
class LocalActivator {
public:
    virtual ~LocalActivator() = default;
    // A new object of the class served under `busName`; the server is started when none
    // runs. A failure returns its status and, when `why` is given, a sentence for people.
    virtual HRESULT activate(const Guid& clsid, const std::string& busName, ComPtr<IUnknown>& out,
                             std::string* why) = 0;
};

}  // namespace zel
