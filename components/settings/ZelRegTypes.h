// Enumerations of the settings component's type library: the registry value types a
// setting is written under, and the component's error numbers.
#pragma once

#include <cstdint>

#include "automation/Guid.h"

namespace zel::zelreg {

enum ValueTypes : std::int32_t {
    conRU_None = 0,
    conRU_Sz = 1,
    conRU_Expand_SZ = 2,
    conRU_Binary = 3,
    conRU_DWord = 4,
    conRU_DWord_Little_Endian = 4,
    conRU_DWord_Big_Endian = 5,
    conRU_Link = 6,
    conRU_Multi_Sz = 7,
    conRU_Resource_List = 8,
    conRU_Full_Resource_Descriptor = 9,
};

enum Errors : std::int32_t {
    ERROR_SUCCESS = 0,
    ERROR_UNSUPPORTEDTYPE = 7000,
    ERROR_UNKNOWNERROR = 7001,
    ERROR_SETTINGNOTFOUND = 7002,
};

// The number raised for a value of a kind that cannot be stored: 7000 added to 0x80040000.
inline constexpr std::int32_t kUnsupportedTypeNumber = std::int32_t(0x80040000u + 7000u);

// Dispatch ids of _Settings (Item is the default member, NewEnum the enumerator).
inline constexpr std::int32_t kDispAdd = 0x60030000;
inline constexpr std::int32_t kDispCount = 0x68030001;
inline constexpr std::int32_t kDispRemove = 0x60030002;
inline constexpr std::int32_t kDispNewEnum = -4;
inline constexpr std::int32_t kDispLoad = 0x60030004;
inline constexpr std::int32_t kDispSave = 0x60030005;
// Dispatch ids of _Setting (Value is the default member).
inline constexpr std::int32_t kDispRootKey = 0x68030000;
inline constexpr std::int32_t kDispSubKey = 0x68030001;
inline constexpr std::int32_t kDispName = 0x68030002;
inline constexpr std::int32_t kDispValueType = 0x68030003;

// Identities of the type library and its classes.
inline constexpr Guid kLibraryId = Guid::parse("{7D9CFA12-C41B-444A-90FA-944388698003}");
inline constexpr std::uint16_t kLibraryMajor = 12;
inline constexpr std::uint16_t kLibraryMinor = 0;
inline constexpr std::uint32_t kLibraryLcid = 0x409;
inline constexpr Guid kSettingsClassId = Guid::parse("{A6976B38-14C7-495E-8808-4109DD2A3050}");
inline constexpr Guid kSettingClassId = Guid::parse("{5083832D-DAE0-4DAF-B554-3C0D58378F75}");
// The ProgID: the library's name, a dot and the class's name.
inline constexpr const char* kProgId = "ZelReg1.Settings";

}  // namespace zel::zelreg
