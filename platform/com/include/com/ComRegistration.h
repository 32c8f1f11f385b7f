#pragma once

#include <string>
#include <string_view>

#include "automation/HResult.h"
#include "com/CoClassEntry.h"
#include "com/TypeLibrary.h"

namespace zel {

// Writes and removes the entries of classes and type libraries in the registry's classes
// hive (HKEY_CLASSES_ROOT), laid out as follows:
//
//   <ProgID>                        = class name; CLSID = {clsid}
//   <VersionIndependentProgID>      = class name; CLSID = {clsid}; CurVer = <ProgID>
//   CLSID\{clsid}                   = class name
//     InprocServer32                = absolute server path; value ThreadingModel
//     LocalServer32                 = absolute program path (a local server, instead of
//                                     InprocServer32); value BusName: its well-known name on
//                                     the session bus
//     ProgID, VersionIndependentProgID, TypeLib = {libid}, Version = "major.minor"
//   TypeLib\{libid}\<major.minor>   = help string
//     0\linux = server path; FLAGS = "0"; HELPDIR = folder of the server
//   Interface\{iid}                 = interface name; TypeLib = {libid} (value Version);
//     ProxyStubClsid32 = the automation marshaller's class id
//
// Removal deletes only entries that belong to the given class or library: a ProgID or an
// interface that now points elsewhere is left alone.
class ComRegistration {
public:
    // The class id under which the automation marshaller is registered for interfaces.
    static constexpr Guid kAutomationMarshaller = Guid::parse("{00020424-0000-0000-C000-000000000046}");

    static HRESULT registerClass(const CoClassEntry& cls, const std::string& serverPath,
                                 const TypeLibrary* library);
    // A class served by a program of its own (a local server) under a well-known bus name.
    static HRESULT registerLocalServerClass(const CoClassEntry& cls, const std::string& programPath,
                                            const std::string& busName, const TypeLibrary* library);
    static HRESULT unregisterClass(const CoClassEntry& cls);
    // A D-Bus well-known name: elements of letters, digits, '_' and '-' (none starting with a
    // digit) joined by dots, at least two, at most 255 characters.
    static bool validBusName(std::string_view name);
    static HRESULT registerTypeLibrary(const TypeLibrary& library, const std::string& serverPath);
    static HRESULT unregisterTypeLibrary(const TypeLibrary& library);

private:
    // The class's names: CLSID key, ProgIDs, CurVer, type library reference.
    static HRESULT registerNames(const CoClassEntry& cls, const TypeLibrary* library);
};

}  // namespace zel
