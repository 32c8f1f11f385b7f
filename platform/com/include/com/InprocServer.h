#pragma once

#include <exception>
#include <span>
#include <string>

#include "automation/ErrorInfo.h"
#include "automation/Guid.h"
#include "automation/HResult.h"
#include "com/CoClassEntry.h"
#include "com/Module.h"
#include "com/Resource.h"
#include "com/SharedLibrary.h"
#include "com/TypeLibrary.h"

namespace zel {

// What an in-process server holds: its classes and (optionally) its type library. The
// macro ZEL_INPROC_SERVER turns one into the plain C entry points of the shared library.
class InprocServer {
public:
    InprocServer(std::span<const CoClassEntry> classes, const TypeLibrary* typeLibrary = nullptr)
        : classes_(classes), typeLibrary_(typeLibrary)
    {
    }

    HRESULT getClassObject(const Guid& clsid, const Guid& iid, void** out) const;
    // Writes the type library and every class into the registry's classes hive, with
    // `serverPath` (absolute) as the file; on failure nothing of it stays registered.
    HRESULT registerServer(const std::string& serverPath) const;
    // Removes what registerServer wrote (entries of other servers stay).
    HRESULT unregisterServer() const;
    // S_OK when no object, factory or server lock of this module is alive.
    static HRESULT canUnloadNow() { return Module::lockCount() == 0 ? S_OK : S_FALSE; }

    std::span<const CoClassEntry> classes() const { return classes_; }
    const TypeLibrary* typeLibrary() const { return typeLibrary_; }

private:
    std::span<const CoClassEntry> classes_;
    const TypeLibrary* typeLibrary_;
};

}  // namespace zel

#define ZEL_EXPORT extern "C" __attribute__((visibility("default")))

// The entry points of an in-process server. `server` is an expression of type
// `const zel::InprocServer&` (a function call returning a static object, say), `resources`
// one of type `const zel::Resource*` (the resource table, ending with an empty entry; may
// be nullptr). No exception leaves an entry point: one that meets an error returns its status
// (E_OUTOFMEMORY for memory that ran out) and leaves its record as the thread's error
// information (StatusOfException), which a registration tool prints.
#define ZEL_INPROC_SERVER(server, resources)                                                   \
    ZEL_EXPORT zel::HRESULT DllGetClassObject(const zel::Guid* clsid, const zel::Guid* iid,     \
                                              void** out)                                       \
    {                                                                                           \
        if (!out)                                                                               \
            return zel::E_POINTER;                                                              \
        *out = nullptr;                                                                         \
        if (!clsid || !iid)                                                                     \
            return zel::E_INVALIDARG;                                                           \
        try {                                                                                   \
            return (server).getClassObject(*clsid, *iid, out);                                  \
        } catch (...) {                                                                         \
            return zel::StatusOfException(std::current_exception(), "DllGetClassObject");       \
        }                                                                                       \
    }                                                                                           \
    ZEL_EXPORT zel::HRESULT DllCanUnloadNow() { return zel::InprocServer::canUnloadNow(); }    \
    ZEL_EXPORT zel::HRESULT DllRegisterServer()                                                 \
    {                                                                                           \
        try {                                                                                   \
            return (server).registerServer(                                                     \
                zel::SharedLibrary::moduleOf(reinterpret_cast<const void*>(&DllGetClassObject))); \
        } catch (...) {                                                                         \
            return zel::StatusOfException(std::current_exception(), "DllRegisterServer");       \
        }                                                                                       \
    }                                                                                           \
    ZEL_EXPORT zel::HRESULT DllUnregisterServer()                                               \
    {                                                                                           \
        try {                                                                                   \
            return (server).unregisterServer();                                                 \
        } catch (...) {                                                                         \
            return zel::StatusOfException(std::current_exception(), "DllUnregisterServer");     \
        }                                                                                       \
    }                                                                                           \
    ZEL_EXPORT const zel::TypeLibrary* DllGetTypeLibrary() { return (server).typeLibrary(); }  \
    ZEL_EXPORT const zel::Resource* DllGetResources() { return (resources); }
