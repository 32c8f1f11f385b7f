// The in-process server KorV33: the generic camera class KorV331.CBase, the model classes of
// the model table, the type library KorV331 and the module's version strings. Registering it
// also adds the models to the host's model table. The module's messages are in its own string
// table (base/KorV33.txt).
#include "KorV331Library.h"
#include "ModelServer.h"
#include "ModelTable.h"
#include "com/ComResult.h"
#include "com/InprocServer.h"
#include "com/Resource.h"

namespace {

const zel::InprocServer& server()
{
    // Built on first use, not at load; the entry points that need the server share this one
    // object.
    static const zel::InprocServer s(KorV33::KorV331Classes(), &KorV33::KorV331TypeLibrary());
    return s;
}

constexpr char versionStrings[] =
    "CompanyName=Vellmar\n"
    "ProductName=KorV33\n"
    "InternalName=KorV33\n"
    "OriginalFilename=KorV33.dll\n"
    "FileVersion=1.00.0033\n"
    "ProductVersion=1.00.0033\n"
    "OLESelfRegister=\n";

// The size leaves out the literal's closing zero byte. DllGetResources returns a bare pointer
// without a count, so the empty last entry marks the end.
const zel::Resource resources[] = {
    {zel::kVersionResource, 1, reinterpret_cast<const std::uint8_t*>(versionStrings), sizeof versionStrings - 1},
    {},
};

}  // namespace

ZEL_EXPORT zel::HRESULT DllGetClassObject(const zel::Guid* clsid, const zel::Guid* iid, void** out)
{
    // Checked first because the pointer is written next; a null clsid or iid then still leaves the
    // caller a null result.
    if (!out)
        return zel::E_POINTER;
    *out = nullptr;
    if (!clsid || !iid)
        return zel::E_INVALIDARG;
    // C++ exceptions must not cross the COM boundary, so they become a status code.
    try {
        return server().getClassObject(*clsid, *iid, out);
    } catch (...) {
        return zel::StatusOfException(std::current_exception(), "DllGetClassObject");
    }
}
ZEL_EXPORT zel::HRESULT DllCanUnloadNow() { return zel::InprocServer::canUnloadNow(); }
ZEL_EXPORT zel::HRESULT DllRegisterServer()
{
    try {
        // The address of a function in this library picks out the module to register, not the host
        // process.
        const zel::HRESULT hr =
            server().registerServer(zel::SharedLibrary::moduleOf(reinterpret_cast<const void*>(&DllGetClassObject)));
        if (zel::failed(hr))
            return hr;
        // Runs only once the classes are registered; a nonzero result takes that registration back
        // before failing.
        if (CameraModels::RegisterModels(KorV33::kModels) != 0) {
            server().unregisterServer();
            return zel::SELFREG_E_CLASS;
        }
        return zel::S_OK;
    } catch (...) {
        return zel::StatusOfException(std::current_exception(), "DllRegisterServer");
    }
}
ZEL_EXPORT zel::HRESULT DllUnregisterServer()
{
    try {
        // Kept for later so that the classes are unregistered even when this is nonzero; a failure
        // of the server is reported ahead of it.
        const long models = CameraModels::UnregisterModels(KorV33::kModels);
        const zel::HRESULT hr = server().unregisterServer();
        if (zel::failed(hr))
            return hr;
        return models == 0 ? zel::S_OK : zel::SELFREG_E_CLASS;
    } catch (...) {
        return zel::StatusOfException(std::current_exception(), "DllUnregisterServer");
    }
}
ZEL_EXPORT const zel::TypeLibrary* DllGetTypeLibrary() { return server().typeLibrary(); }
ZEL_EXPORT const zel::Resource* DllGetResources() { return resources; }
