// The in-process server KorV2: the generic serial camera class KorV212.CBase, the model
// classes of the model table, the type library KorV212 and the module's version strings.
// Registering it also adds the models to the host's model table. The module's messages are in
// its own string table (KorV2.txt).
#include "KorV212Library.h"
#include "ModelServer.h"
#include "ModelTable.h"
#include "com/ComResult.h"
#include "com/InprocServer.h"
#include "com/Resource.h"
#include "com/SharedLibrary.h"

namespace {

const zel::InprocServer& server()
{
    static const zel::InprocServer s(KorV2::KorV212Classes(), &KorV2::KorV212TypeLibrary());
    return s;
}

constexpr char versionStrings[] =
    "CompanyName=Vellmar\n"
    "ProductName=KorV2\n"
    "InternalName=KorV2\n"
    "OriginalFilename=KorV2.dll\n"
    "FileVersion=1.00.0012\n"
    "ProductVersion=1.00.0012\n"
    "OLESelfRegister=\n";

const zel::Resource resources[] = {
    {zel::kVersionResource, 1, reinterpret_cast<const std::uint8_t*>(versionStrings), sizeof versionStrings - 1},
    {},
};

}  // namespace

ZEL_EXPORT zel::HRESULT DllGetClassObject(const zel::Guid* clsid, const zel::Guid* iid, void** out)
{
    if (!out)
        return zel::E_POINTER;
    *out = nullptr;
    if (!clsid || !iid)
        return zel::E_INVALIDARG;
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
        const zel::HRESULT hr =
            server().registerServer(zel::SharedLibrary::moduleOf(reinterpret_cast<const void*>(&DllGetClassObject)));
        if (zel::failed(hr))
            return hr;
        if (CameraModels::RegisterModels(KorV2::kModels) != 0) {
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
        const long models = CameraModels::UnregisterModels(KorV2::kModels);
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
