/*
 * Describes the FWKCam2 type library as plain data. Three small helpers each fill one type record,
 * for an interface, a creatable class or an alias, and build() lists their results together with
 * the library's identity, imports and enumerations. typeLibrary() runs build() once and hands
 * every caller the same object.
 */
#include "FWKCam2.h"

namespace FWKCam2 {

namespace {

using zel::TypeLibrary;

template <class I>
TypeLibrary::Type interfaceType(std::uint16_t major, std::uint16_t minor)
{
    TypeLibrary::Type t;
    t.name = I::typeName;
    t.kind = TypeLibrary::Kind::Interface;
    t.guid = I::iid;
    t.major = major;
    t.minor = minor;
    t.flags = TypeLibrary::Hidden | TypeLibrary::Dual | TypeLibrary::NonExtensible |
              TypeLibrary::OleAutomation;
    t.base = "IDispatch";
    t.members = I::members().describe();
    return t;
}

// The class is tied to its interface by the text in iface alone, so the compiler won't catch a
// misspelt name.
TypeLibrary::Type classType(const char* name, const zel::Guid& clsid, const char* iface,
                            std::uint16_t major, std::uint16_t minor)
{
    TypeLibrary::Type t;
    t.name = name;
    t.kind = TypeLibrary::Kind::CoClass;
    t.guid = clsid;
    t.major = major;
    t.minor = minor;
    t.flags = TypeLibrary::CanCreate;
    t.interfaces = {iface};
    return t;
}

// Keeps an earlier IID known under its own hidden name, pointing at the current interface named in
// of.
TypeLibrary::Type aliasType(const char* name, const zel::Guid& id, const char* of,
                            std::uint16_t major, std::uint16_t minor)
{
    TypeLibrary::Type t;
    t.name = name;
    t.kind = TypeLibrary::Kind::Alias;
    t.guid = id;
    t.major = major;
    t.minor = minor;
    t.flags = TypeLibrary::Hidden;
    t.aliasOf = of;
    return t;
}

TypeLibrary build()
{
    TypeLibrary lib;
    lib.name = "FWKCam2";
    lib.guid = kLibraryId;
    lib.major = kMajorVersion;
    lib.minor = kMinorVersion;
    lib.lcid = 0;
    lib.helpString = "Vellmar Framewick Interfaces V2.1";
    lib.imports = {
        {"stdole", zel::Guid::parse("{00020430-0000-0000-C000-000000000046}"), 2, 0},
        {"ZelReg1", zel::Guid::parse("{7D9CFA12-C41B-444A-90FA-944388698003}"), 12, 0},
    };
    // An alias's minor version equals its index in earlierIids: FWK_Command has 0, 1 and 2 as 1.0
    // to 1.2, and the current interface is 1.3. An interface and its class carry the same version,
    // so raise both together.
    lib.types = {
        interfaceType<FWK_Camera3>(1, 2),
        classType("FWK_Camera3", CLSID_FWK_Camera3, "_FWK_Camera3", 1, 2),
        aliasType("FWK_Camera3___v0", FWK_Camera3::earlierIids[0], "_FWK_Camera3", 1, 0),
        aliasType("FWK_Camera3___v1", FWK_Camera3::earlierIids[1], "_FWK_Camera3", 1, 1),
        interfaceType<FWK_Command>(1, 3),
        classType("FWK_Command", CLSID_FWK_Command, "_FWK_Command", 1, 3),
        aliasType("FWK_Command___v0", FWK_Command::earlierIids[0], "_FWK_Command", 1, 0),
        aliasType("FWK_Command___v1", FWK_Command::earlierIids[1], "_FWK_Command", 1, 1),
        aliasType("FWK_Command___v2", FWK_Command::earlierIids[2], "_FWK_Command", 1, 2),
        interfaceType<FWK_SnapIn>(1, 0),
        classType("FWK_SnapIn", CLSID_FWK_SnapIn, "_FWK_SnapIn", 1, 0),
        zelEnumType(FWK_CameraStatus3{}),
        zelEnumType(FWK_CaptureMode3{}),
        zelEnumType(FWK_FocusMode3{}),
        zelEnumType(FWK_LCDMode3{}),
        zelEnumType(FWK_Errors3{}),
        zelEnumType(FWK_COMMAND_ERRORS{}),
        zelEnumType(FWKCameraSettings{}),
        zelEnumType(FWKPreviewTypes{}),
        zelEnumType(SnapInEvents{}),
    };
    return lib;
}

}  // namespace

const zel::TypeLibrary& typeLibrary()
{
    // Built on the first call; C++ makes this initialization thread-safe, and the reference stays
    // valid until static objects are destroyed.
    static const zel::TypeLibrary lib = build();
    return lib;
}

}  // namespace FWKCam2
