/*
 * Keeps the module's one error object and sends caught errors on with the member's source text in
 * front of the source they already carry, so nested members build up a path. Where a disconnect is
 * involved, the error is copied first, the camera disconnected second and the error raised last.
 */
#include "KorV2Errors.h"

#include "StringTable.h"

namespace KorV2 {

std::string ModuleFile() { return zel::moduleFileOf(reinterpret_cast<const void*>(&ModuleFile)); }

zel::CUserErr& g_oErr()
{
    // Allocated once and not deleted, so it can still be used while other static objects are being
    // destroyed.
    static zel::CUserErr* err = [] {
        auto* e = new zel::CUserErr;
        e->Init(ModuleFile(), 2100, 2500);
        return e;
    }();
    return *err;
}

void RaisePlain(std::string_view source, const zel::ErrorRecord& err)
{
    g_oErr().Raise(err.number(), std::string(source) + err.source(), err.description(), err.helpFile(),
                   err.helpContext());
}

void RaiseDisconnecting(std::string_view source, const zel::ErrorRecord& err, const std::function<void()>& disconnect)
{
    zel::CUserErr& o = g_oErr();
    o.CopyErrorInfo(err);
    // The copy is kept apart as well: what the disconnect raises and catches inside must not
    // change the error that goes on.
    const zel::ErrorRecord kept = err;
    if (disconnect)
        disconnect();
    o.Raise(kept.number(), std::string(source) + kept.source(), kept.description(), kept.helpFile(),
            kept.helpContext());
}

void RaiseDirect(std::string_view source, const zel::ErrorRecord& err, const std::function<void()>& disconnect)
{
    g_oErr().CopyErrorInfo(err);
    const zel::ErrorRecord kept = err;
    if (disconnect)
        disconnect();
    // Thrown directly, not through the error object's Raise, so number and description leave as
    // they were caught.
    throw zel::ErrorRecord(kept.number(), std::string(source) + kept.source(), kept.description(), kept.helpFile(),
                           kept.helpContext());
}

}  // namespace KorV2
