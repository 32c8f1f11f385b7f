#pragma once
// What a camera module's in-process server publishes of its model classes, the same for every
// module: a class factory per model (the module's model frame over that model's record), the
// class list (the generic camera first, then the models in the model table's order), the type
// library that describes them, and the host's model table entries that registering adds.
//
// `Frame` is the module's model frame (CModelFrame<...>), `Models` its model table (an array
// of pointers to the models' records, each with className, progId, clsid, iid, cameraName).

#include <array>
#include <cstddef>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "FWKCam2.h"
#include "automation/ErrorInfo.h"
#include "automation/ErrorRecord.h"
#include "automation/Guid.h"
#include "com/ClassFactory.h"
#include "com/CoClassEntry.h"
#include "com/ComObject.h"
#include "com/IClassFactory.h"
#include "com/Module.h"
#include "com/TypeLibrary.h"
#include "registry/RegKey.h"

namespace CameraModels {

// The class factory of one model: the module's frame over that model's record. A construction
// that fails with an error record gives E_FAIL and leaves the record as the thread's error
// information (automation/ErrorInfo.h).
template <class Frame>
class ModelClassFactory : public zel::ComObject<ModelClassFactory<Frame>, zel::IClassFactory> {
public:
    explicit ModelClassFactory(const typename Frame::Data& model) : m_model(model) {}

    zel::HRESULT CreateInstance(zel::IUnknown* outer, const zel::Guid& id, void** out) override
    {
        if (out == nullptr)
            return zel::E_POINTER;
        *out = nullptr;
        if (outer != nullptr)
            return zel::CLASS_E_NOAGGREGATION;
        try {
            zel::ComPtr<Frame> object = Frame::create(m_model);
            return object->QueryInterface(id, out);
        } catch (const std::bad_alloc&) {
            return zel::E_OUTOFMEMORY;
        } catch (...) {
            // The status stays E_FAIL; the module's error (number, source, description), or
            // another exception in its own words, is left for the creator, whose error 429
            // then tells it.
            zel::StatusOfException(std::current_exception(), "");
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
    const typename Frame::Data& m_model;
};

template <class Frame, const auto& Models, std::size_t I>
zel::HRESULT ModelClassObject(const zel::Guid& iid, void** out)
{
    try {
        return ModelClassFactory<Frame>::create(*Models[I])->QueryInterface(iid, out);
    } catch (...) {
        if (out != nullptr)
            *out = nullptr;
        return zel::StatusOfException(std::current_exception(), "");
    }
}

template <class Base, class Frame, const auto& Models, std::size_t... I>
constexpr std::array<zel::CoClassEntry, 1 + sizeof...(I)> ClassEntriesOf(std::index_sequence<I...>)
{
    return {{
        {Base::clsid, "CBase", Base::progId, "", &zel::ClassFactory<Base>::get},
        {Models[I]->clsid, Models[I]->className, Models[I]->progId, "", &ModelClassObject<Frame, Models, I>}...,
    }};
}

// The server's classes: the generic camera `Base` ("CBase"), then each model.
template <class Base, class Frame, const auto& Models>
constexpr auto ClassEntries()
{
    return ClassEntriesOf<Base, Frame, Models>(std::make_index_sequence<std::size(Models)>());
}

// The identity of a module's type library.
struct LibraryIdentity {
    std::string_view name;  // also the front of every ProgID ("KorV212")
    zel::Guid guid;
    std::uint16_t major = 1;
    std::uint16_t minor = 0;
    std::string_view helpString;
};

namespace detail {

inline zel::TypeLibrary::Type DefaultInterface(std::string name, const zel::Guid& iid)
{
    zel::TypeLibrary::Type t;
    t.name = std::move(name);
    t.kind = zel::TypeLibrary::Kind::Interface;
    t.guid = iid;
    t.major = 1;
    t.minor = 0;
    t.flags = zel::TypeLibrary::Hidden | zel::TypeLibrary::Dual | zel::TypeLibrary::NonExtensible |
              zel::TypeLibrary::OleAutomation;
    t.base = "IDispatch";
    return t;
}

inline zel::TypeLibrary::Type CoClass(std::string name, const zel::Guid& clsid, std::string defaultInterface)
{
    zel::TypeLibrary::Type t;
    t.name = std::move(name);
    t.kind = zel::TypeLibrary::Kind::CoClass;
    t.guid = clsid;
    t.major = 1;
    t.minor = 0;
    t.flags = zel::TypeLibrary::CanCreate;
    t.interfaces = {std::move(defaultInterface), FWKCam2::FWK_Camera3::typeName};
    return t;
}

}  // namespace detail

// The module's type library: the default interfaces (no members of their own) and a coclass
// per class, each also implementing _FWK_Camera3 of FWKCam2. `BaseInterface` is the generic
// camera's default interface.
template <class Base, class BaseInterface, class ModelList>
zel::TypeLibrary BuildTypeLibrary(const LibraryIdentity& identity, const ModelList& models)
{
    zel::TypeLibrary lib;
    lib.name = std::string(identity.name);
    lib.guid = identity.guid;
    lib.major = identity.major;
    lib.minor = identity.minor;
    lib.lcid = 0;
    lib.helpString = std::string(identity.helpString);
    lib.imports = {
        {"stdole", zel::Guid::parse("{00020430-0000-0000-C000-000000000046}"), 2, 0},
        {"FWKCam2", FWKCam2::kLibraryId, FWKCam2::kMajorVersion, FWKCam2::kMinorVersion},
    };
    lib.types.push_back(detail::DefaultInterface(BaseInterface::typeName, BaseInterface::iid));
    lib.types.push_back(detail::CoClass("CBase", Base::clsid, BaseInterface::typeName));
    for (const auto* model : models) {
        const std::string name(model->className);
        lib.types.push_back(detail::DefaultInterface("_" + name, model->iid));
        lib.types.push_back(detail::CoClass(name, model->clsid, "_" + name));
    }
    return lib;
}

// The host's model table: HKEY_LOCAL_MACHINE "SOFTWARE\Vellmar\Framewick\1.5\Models", value
// name the model's name as the user sees it, value the ProgID of the class that drives it.
inline constexpr const char* kModelsKey = "SOFTWARE\\Vellmar\\Framewick\\1.5\\Models";

// Adds "<cameraName>" = "<progId>" for every model that has no entry yet; an entry the user
// made or changed stays. Returns 0 or the registry's error number.
template <class ModelList>
long RegisterModels(const ModelList& models)
{
    zel::RegKey key;
    long rc = key.Create(zel::HKEY_LOCAL_MACHINE, kModelsKey);
    if (rc != 0)
        return rc;
    for (const auto* model : models) {
        const std::string name(model->cameraName);
        std::string current;
        if (key.GetString(name, current) == 0)
            continue;  // the user's entry (or an earlier registration) stays as it is
        rc = key.SetString(name, std::string(model->progId));
        if (rc != 0)
            return rc;
    }
    return 0;
}

// Removes only the entries that still name the model's own ProgID. Returns 0 or the
// registry's error number of the last value that could not be removed.
template <class ModelList>
long UnregisterModels(const ModelList& models)
{
    zel::RegKey key;
    long rc = key.Open(zel::HKEY_LOCAL_MACHINE, kModelsKey, zel::KEY_ALL_ACCESS);
    if (rc == 2)
        return 0;
    if (rc != 0)
        return rc;
    long result = 0;
    for (const auto* model : models) {
        const std::string name(model->cameraName);
        std::string current;
        if (key.GetString(name, current) != 0 || current != model->progId)
            continue;
        rc = key.DeleteValue(name);
        if (rc != 0)
            result = rc;
    }
    return result;
}

}  // namespace CameraModels
