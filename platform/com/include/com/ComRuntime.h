#pragma once

#include <string>
#include <string_view>

#include "automation/ComPtr.h"
#include "automation/Guid.h"
#include "automation/HResult.h"
#include "automation/IUnknown.h"
#include "com/LocalActivator.h"
#include "com/TypeLibrary.h"

namespace zel {

// Creation of registered classes. A class is named by its ProgID (following CurVer) or by
// its class id in braces; never by a file. The server file is the absolute path registered
// under CLSID\{clsid}\InprocServer32, loaded only when it is a regular file that neither the
// group nor others may write. Loaded servers stay loaded until CoFreeUnusedLibraries finds
// them unused.
//
// A class registered under CLSID\{clsid}\LocalServer32 instead (a program of its own, with
// its well-known bus name in the value BusName) is made by the process's LocalActivator; a
// process without one gets REGDB_E_CLASSNOTREG for it.
//
// The low-level calls return the status codes of the system (CO_E_CLASSSTRING for a ProgID
// that is not registered, REGDB_E_CLASSNOTREG for a class without a server, E_ACCESSDENIED
// for a refused server file, CO_E_DLLNOTFOUND for a missing or unloadable one,
// CO_E_ERRORINDLL for a file without the entry points, REGDB_E_READREGDB where the settings
// store that holds the registrations cannot be used, `why` then being the store's own message)
// and, when `why` is given, a sentence for people. CreateObject raises them as run-time error 429. An in-process class whose
// construction failed with an error of its own (left as the thread's error information by its
// class factory, automation/ErrorInfo.h) has that error's number, source and description at
// the end of the sentence; the status stays the factory's.
class ComRuntime {
public:
    // The class id of a ProgID. CurVer entries are followed (at most a few steps, no loops).
    static HRESULT CLSIDFromProgID(std::string_view progId, Guid& clsid, std::string* why = nullptr);
    static HRESULT ProgIDFromCLSID(const Guid& clsid, std::string& progId);
    // A braced class id or a ProgID.
    static HRESULT CLSIDFromString(std::string_view text, Guid& clsid, std::string* why = nullptr);

    static HRESULT CoGetClassObject(const Guid& clsid, const Guid& iid, void** out,
                                    std::string* why = nullptr);
    static HRESULT CoCreateInstance(const Guid& clsid, IUnknown* outer, const Guid& iid,
                                    void** out, std::string* why = nullptr);

    // The object's IUnknown; throws ErrorRecord 429 "ActiveX component can't create object"
    // with the reason in the description.
    static ComPtr<IUnknown> CreateObject(std::string_view progIdOrClsid);
    // The object as interface I (I::iid); 429 when it cannot be created, 430 when the
    // object lacks the interface.
    template <class I>
    static ComPtr<I> CreateObjectAs(std::string_view progIdOrClsid)
    {
        ComPtr<I> r = CreateObject(progIdOrClsid).template as<I>();
        if (!r)
            throwNoInterface(progIdOrClsid);
        return r;
    }

    // The registered type library of that identity and major version (the highest minor
    // version at least `minor`), loaded from its registered server file. The library stays
    // loaded for the rest of the process.
    static HRESULT LoadRegTypeLib(const Guid& libid, std::uint16_t major, std::uint16_t minor,
                                  const TypeLibrary*& out, std::string* why = nullptr);
    // The type library that describes an interface, found through Interface\{iid}.
    static HRESULT LoadTypeLibOfInterface(const Guid& iid, const TypeLibrary*& out,
                                          std::string* why = nullptr);

    // The activator for local-server classes (null: none). The caller keeps it alive until
    // it is replaced or removed.
    static void setLocalActivator(LocalActivator* activator);
    static LocalActivator* localActivator();

    // Unloads every loaded server whose DllCanUnloadNow says it may go.
    static void CoFreeUnusedLibraries();

private:
    [[noreturn]] static void throwNoInterface(std::string_view name);
};

}  // namespace zel
