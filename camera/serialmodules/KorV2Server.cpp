// The in-process server KorV2: the generic serial camera class KorV212.CBase, the model
// classes of the model table and the module's version strings. The module's messages are in
// its own string table (KorV2.txt). The host's model table is left to the user and to
// tests: registering adds no Models entries (ModelRegistration can, on purpose).
#include <array>
#include <new>
#include <utility>

#include "CBase.h"
#include "CModel.h"
#include "ModelTable.h"
#include "com/ClassFactory.h"
#include "com/ComObject.h"
#include "com/ComResult.h"
#include "com/IClassFactory.h"
#include "com/InprocServer.h"
#include "com/Module.h"
#include "com/Resource.h"
#include "com/SharedLibrary.h"

namespace {

// The class factory of one model: a CModel over that model's record.
class ModelClassFactory : public zel::ComObject<ModelClassFactory, zel::IClassFactory> {
public:
    explicit ModelClassFactory(const KorV2::ModelData& model) : m_model(model) {}

    zel::HRESULT CreateInstance(zel::IUnknown* outer, const zel::Guid& id, void** out) override
    {
        if (out == nullptr)
            return zel::E_POINTER;
        *out = nullptr;
        if (outer != nullptr)
            return zel::CLASS_E_NOAGGREGATION;
        try {
            zel::ComPtr<KorV2::CModel> object = KorV2::CModel::create(m_model);
            return object->QueryInterface(id, out);
        } catch (const std::bad_alloc&) {
            return zel::E_OUTOFMEMORY;
        } catch (...) {
            return zel::E_FAIL;
        }
    }
    zel::HRESULT LockServer(bool lock) override
    {
        if (lock)
            zel::Module::lock();
        else
            zel::Module::unlock();
        return zel::S_OK;
    }

private:
    const KorV2::ModelData& m_model;
};

template <std::size_t I>
zel::HRESULT ModelClassObject(const zel::Guid& iid, void** out)
{
    try {
        return ModelClassFactory::create(*KorV2::kModels[I])->QueryInterface(iid, out);
    } catch (...) {
        if (out != nullptr)
            *out = nullptr;
        return zel::E_OUTOFMEMORY;
    }
}

template <std::size_t... I>
constexpr std::array<zel::CoClassEntry, 1 + sizeof...(I)> ClassEntries(std::index_sequence<I...>)
{
    using KorV2::kModels;
    return {{
        {KorV2::CBase::clsid, "CBase", KorV2::CBase::progId, "", &zel::ClassFactory<KorV2::CBase>::get},
        {kModels[I]->clsid, kModels[I]->className, kModels[I]->progId, "", &ModelClassObject<I>}...,
    }};
}

constexpr auto classes = ClassEntries(std::make_index_sequence<std::size(KorV2::kModels)>());

const zel::InprocServer& server()
{
    static const zel::InprocServer s(classes);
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
        return zel::E_UNEXPECTED;
    }
}
ZEL_EXPORT zel::HRESULT DllCanUnloadNow() { return zel::InprocServer::canUnloadNow(); }
ZEL_EXPORT zel::HRESULT DllRegisterServer()
{
    try {
        const zel::HRESULT hr =
            server().registerServer(zel::SharedLibrary::moduleOf(reinterpret_cast<const void*>(&DllGetClassObject)));
        return hr;
    } catch (...) {
        return zel::E_UNEXPECTED;
    }
}
ZEL_EXPORT zel::HRESULT DllUnregisterServer()
{
    try {
        return server().unregisterServer();
    } catch (...) {
        return zel::E_UNEXPECTED;
    }
}
ZEL_EXPORT const zel::TypeLibrary* DllGetTypeLibrary() { return server().typeLibrary(); }
ZEL_EXPORT const zel::Resource* DllGetResources() { return resources; }
