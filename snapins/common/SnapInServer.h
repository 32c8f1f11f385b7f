/*
 * Generates the exported functions through which a host loads, registers and removes a snap-in
 * library. One use of the macro expands to a class table, a server object and a resource table,
 * all private to the source file, and to the exports that read them. A creation request runs from
 * DllGetClassObject through the server to the class factory named in the table. Registration
 * writes the class first and the host's entry second; removal takes them away in the opposite
 * order. In these three calls exceptions are turned into status codes, because callers across the
 * library boundary expect an HRESULT and not a C++ exception.
 */
#pragma once
// The four entry points of a snap-in's in-process server and its resources, written once for
// every snap-in: one creatable class, the version strings, and on registration the host's
// SnapIns entry (value name: the snap-in's name, value: its ProgID). Use once per library:
//
//   SNAPIN_SERVER(CFWKSnapIn, "{...}", "FindKor", "FindKor1.CFWKSnapIn", kVersionStrings)
#include "SnapInRegistration.h"
#include "com/ClassFactory.h"
#include "com/InprocServer.h"
#include "com/Resource.h"
#include "com/SharedLibrary.h"

// Pass versionStrings as a character array, not a pointer: sizeof less 1 drops the closing zero,
// so an array holding "abc" gives 4 - 1 = 3, while a pointer would give its own size less 1. Class
// is also turned into text with #, so it must be the plain class name. The server is a
// function-local static, built on first use. DllGetClassObject checks out before the other
// arguments because it writes null there first. Keep the backslash on each line but the last, and
// put no // comment inside: joined lines would make it swallow the rest.
#define SNAPIN_SERVER(Class, clsidText, name, progId, versionStrings)                                     \
    namespace {                                                                                           \
    const zel::CoClassEntry snapInClasses[] = {                                                           \
        {zel::Guid::parse(clsidText), #Class, progId, "", &zel::ClassFactory<Class>::get},                \
    };                                                                                                    \
    const zel::InprocServer& snapInServer()                                                               \
    {                                                                                                     \
        static const zel::InprocServer s(snapInClasses);                                                  \
        return s;                                                                                         \
    }                                                                                                     \
    const zel::Resource snapInResources[] = {                                                             \
        {zel::kVersionResource, 1, reinterpret_cast<const std::uint8_t*>(versionStrings),                 \
         sizeof versionStrings - 1},                                                                      \
        {},                                                                                               \
    };                                                                                                    \
    }                                                                                                     \
    ZEL_EXPORT zel::HRESULT DllGetClassObject(const zel::Guid* clsid, const zel::Guid* iid, void** out)   \
    {                                                                                                     \
        if (!out)                                                                                         \
            return zel::E_POINTER;                                                                        \
        *out = nullptr;                                                                                   \
        if (!clsid || !iid)                                                                               \
            return zel::E_INVALIDARG;                                                                     \
        try {                                                                                             \
            return snapInServer().getClassObject(*clsid, *iid, out);                                      \
        } catch (...) {                                                                                   \
            return zel::StatusOfException(std::current_exception(), "DllGetClassObject");                 \
        }                                                                                                 \
    }                                                                                                     \
    ZEL_EXPORT zel::HRESULT DllCanUnloadNow() { return zel::InprocServer::canUnloadNow(); }               \
    ZEL_EXPORT zel::HRESULT DllRegisterServer()                                                           \
    {                                                                                                     \
        try {                                                                                             \
            zel::HRESULT hr = snapInServer().registerServer(                                              \
                zel::SharedLibrary::moduleOf(reinterpret_cast<const void*>(&DllGetClassObject)));         \
            if (zel::failed(hr))                                                                          \
                return hr;                                                                                \
            return FWKCam2::SnapInRegistration::Register(name, progId) == 0 ? zel::S_OK : zel::E_FAIL;    \
        } catch (...) {                                                                                   \
            return zel::StatusOfException(std::current_exception(), "DllRegisterServer");                 \
        }                                                                                                 \
    }                                                                                                     \
    ZEL_EXPORT zel::HRESULT DllUnregisterServer()                                                         \
    {                                                                                                     \
        try {                                                                                             \
            FWKCam2::SnapInRegistration::Unregister(name, progId);                                        \
            return snapInServer().unregisterServer();                                                     \
        } catch (...) {                                                                                   \
            return zel::StatusOfException(std::current_exception(), "DllUnregisterServer");               \
        }                                                                                                 \
    }                                                                                                     \
    ZEL_EXPORT const zel::TypeLibrary* DllGetTypeLibrary() { return nullptr; }                            \
    ZEL_EXPORT const zel::Resource* DllGetResources() { return snapInResources; }
