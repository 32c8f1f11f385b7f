// Enumerations of the settings component's type library: the registry value types a
// setting is written under, and the component's error numbers.
#pragma once

#include <cstdint>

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

}  // namespace zel::zelreg
