/*
 * Keeps one error object per thread, set up on first use with this module's file, and raises
 * caught errors again through it with a prefix before their source.
 */
#include "KorV33Errors.h"

#include <memory>

#include "StringTable.h"

namespace KorV33 {

std::string ModuleFile() { return zel::moduleFileOf(reinterpret_cast<const void*>(&ModuleFile)); }

zel::CUserErr& g_oErr()
{
    // One per thread: the classes are used on the thread that made them.
    thread_local const std::unique_ptr<zel::CUserErr> err = [] {
        auto e = std::make_unique<zel::CUserErr>();
        e->Init(ModuleFile(), 2100, 2500);
        return e;
    }();
    return *err;
}

void RaiseAgain(std::string_view prefix, const zel::ErrorRecord& err, bool copyFirst)
{
    zel::CUserErr& o = g_oErr();
    if (copyFirst) {
        // The fields raised next are read back from the error object, so this copy must come
        // first.
        o.CopyErrorInfo(err);
        o.Raise(o.Number(), std::string(prefix) + o.Source(), o.Description(), o.HelpFile(), o.HelpContext());
    }
    o.Raise(err.number(), std::string(prefix) + err.source(), err.description(), err.helpFile(), err.helpContext());
}

}  // namespace KorV33
