#pragma once
// The module's one error object, shared by CBase and every model class, and the way a member
// hands an error on with its own name in front of the source.

#include <string>
#include <string_view>

#include "CUserErr.h"
#include "automation/ErrorRecord.h"

namespace KorV33 {

// The module's error object of the calling thread (one per thread, shared by every class of
// the module on it), created on the thread's first use and pointed at the module's own file
// with the range 2100 to 2500, so that its messages carry their texts from the start.
zel::CUserErr& g_oErr();

// The file of this module (the shared library, or the program it is linked into).
std::string ModuleFile();

// Raises err again through the error object with prefix in front of its source; number,
// description, help file and help context stay. copyFirst: the error is first copied into
// the error object and the five values read back from it.
[[noreturn]] void RaiseAgain(std::string_view prefix, const zel::ErrorRecord& err, bool copyFirst = true);

// Runs f; an error leaving it is raised again with prefix in front of its source.
template <class F>
decltype(auto) Guard(std::string_view prefix, F&& f, bool copyFirst = true)
{
    try {
        return f();
    } catch (const zel::ErrorRecord& e) {
        RaiseAgain(prefix, e, copyFirst);
    }
}

// The same without the error object: the error record itself goes on with the prefix.
template <class F>
decltype(auto) GuardDirect(std::string_view prefix, F&& f)
{
    try {
        return f();
    } catch (zel::ErrorRecord& e) {
        e.setSource(std::string(prefix) + e.source());
        throw;
    }
}

}  // namespace KorV33
