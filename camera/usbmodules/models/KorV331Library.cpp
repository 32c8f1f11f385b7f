#include "KorV331Library.h"

#include <array>
#include <new>
#include <string>
#include <utility>

#include "CBase.h"
#include "CModel.h"
#include "FWKCam2.h"
#include "ModelTable.h"
#include "com/ClassFactory.h"
#include "com/ComObject.h"
#include "com/IClassFactory.h"

namespace KorV33 {

namespace {

using zel::TypeLibrary;

// The class factory of one model: a CModel over that model's record.
class ModelClassFactory : public zel::ComObject<ModelClassFactory, zel::IClassFactory> {
public:
    explicit ModelClassFactory(const ModelData& model) : m_model(model) {}

    zel::HRESULT CreateInstance(zel::IUnknown* outer, const zel::Guid& id, void** out) override
    {
        if (out == nullptr)
            return zel::E_POINTER;
        *out = nullptr;
        if (outer != nullptr)
            return zel::CLASS_E_NOAGGREGATION;
        try {
            zel::ComPtr<CModel> object = CModel::create(m_model);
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
    const ModelData& m_model;
};

template <std::size_t I>
zel::HRESULT ModelClassObject(const zel::Guid& iid, void** out)
{
    try {
        return ModelClassFactory::create(*kModels[I])->QueryInterface(iid, out);
    } catch (...) {
        if (out != nullptr)
            *out = nullptr;
        return zel::E_OUTOFMEMORY;
    }
}

template <std::size_t... I>
constexpr std::array<zel::CoClassEntry, 1 + sizeof...(I)> ClassEntries(std::index_sequence<I...>)
{
    return {{
        {CBase::clsid, "CBase", CBase::progId, "", &zel::ClassFactory<CBase>::get},
        {kModels[I]->clsid, kModels[I]->className, kModels[I]->progId, "", &ModelClassObject<I>}...,
    }};
}

constexpr auto kClasses = ClassEntries(std::make_index_sequence<std::size(kModels)>());

TypeLibrary::Type DefaultInterface(std::string name, const zel::Guid& iid)
{
    TypeLibrary::Type t;
    t.name = std::move(name);
    t.kind = TypeLibrary::Kind::Interface;
    t.guid = iid;
    t.major = 1;
    t.minor = 0;
    t.flags = TypeLibrary::Hidden | TypeLibrary::Dual | TypeLibrary::NonExtensible | TypeLibrary::OleAutomation;
    t.base = "IDispatch";
    return t;
}

TypeLibrary::Type CoClass(std::string name, const zel::Guid& clsid, std::string defaultInterface)
{
    TypeLibrary::Type t;
    t.name = std::move(name);
    t.kind = TypeLibrary::Kind::CoClass;
    t.guid = clsid;
    t.major = 1;
    t.minor = 0;
    t.flags = TypeLibrary::CanCreate;
    t.interfaces = {std::move(defaultInterface), FWKCam2::FWK_Camera3::typeName};
    return t;
}

TypeLibrary Build()
{
    TypeLibrary lib;
    lib.name = "KorV331";
    lib.guid = zel::Guid::parse("{0653A28D-DFFC-4AA1-99F2-068C01E2AE28}");
    lib.major = 3;
    lib.minor = 0;
    lib.lcid = 0;
    lib.helpString = "Vellmar Korvath V3.3 CSMs";
    lib.imports = {
        {"stdole", zel::Guid::parse("{00020430-0000-0000-C000-000000000046}"), 2, 0},
        {"FWKCam2", FWKCam2::kLibraryId, FWKCam2::kMajorVersion, FWKCam2::kMinorVersion},
    };
    lib.types.push_back(DefaultInterface(_CBase::typeName, _CBase::iid));
    lib.types.push_back(CoClass("CBase", CBase::clsid, _CBase::typeName));
    for (const ModelData* model : kModels) {
        const std::string name(model->className);
        lib.types.push_back(DefaultInterface("_" + name, model->iid));
        lib.types.push_back(CoClass(name, model->clsid, "_" + name));
    }
    return lib;
}

}  // namespace

std::span<const zel::CoClassEntry> KorV331Classes() { return kClasses; }

const zel::TypeLibrary& KorV331TypeLibrary()
{
    static const zel::TypeLibrary lib = Build();
    return lib;
}

}  // namespace KorV33
