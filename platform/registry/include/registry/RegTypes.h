// Constants of the registry: result codes, value types, access rights and the predefined
// roots. The numbers are the ones the suite's components expect from a registry call.
#pragma once

#include <cstdint>

namespace zel {

// Result codes (a registry call returns one of these; 0 is success).
inline constexpr long ERROR_SUCCESS = 0;
inline constexpr long ERROR_FILE_NOT_FOUND = 2;
inline constexpr long ERROR_ACCESS_DENIED = 5;
inline constexpr long ERROR_INVALID_HANDLE = 6;
inline constexpr long ERROR_OUTOFMEMORY = 14;
inline constexpr long ERROR_WRITE_FAULT = 29;
inline constexpr long ERROR_INVALID_PARAMETER = 87;
inline constexpr long ERROR_DISK_FULL = 112;
inline constexpr long ERROR_BAD_PATHNAME = 161;
inline constexpr long ERROR_MORE_DATA = 234;
inline constexpr long ERROR_NO_MORE_ITEMS = 259;
inline constexpr long ERROR_REGISTRY_CORRUPT = 1015;
inline constexpr long ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr long ERROR_KEY_DELETED = 1018;

// Value types.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_DWORD_LITTLE_ENDIAN = 4;
inline constexpr uint32_t REG_DWORD_BIG_ENDIAN = 5;
inline constexpr uint32_t REG_LINK = 6;
inline constexpr uint32_t REG_MULTI_SZ = 7;

// Access rights of an open key.
inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr uint32_t KEY_NOTIFY = 0x0010;
inline constexpr uint32_t KEY_CREATE_LINK = 0x0020;
inline constexpr uint32_t KEY_DELETE = 0x00010000;
inline constexpr uint32_t KEY_READ_CONTROL = 0x00020000;
inline constexpr uint32_t KEY_WRITE_DAC = 0x00040000;
inline constexpr uint32_t KEY_WRITE_OWNER = 0x00080000;
inline constexpr uint32_t KEY_READ = 0x00020019;
inline constexpr uint32_t KEY_WRITE = 0x00020006;
inline constexpr uint32_t KEY_EXECUTE = 0x00020019;
inline constexpr uint32_t KEY_ALL_ACCESS = 0x000F003F;
// Rights that a read-only key refuses.
inline constexpr uint32_t KEY_MODIFYING_RIGHTS = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK |
                                                 KEY_DELETE | KEY_WRITE_DAC | KEY_WRITE_OWNER;

// Limits, in characters.
inline constexpr uint32_t REG_MAX_KEY_NAME = 255;
inline constexpr uint32_t REG_MAX_VALUE_NAME = 16383;
// The most data a value may hold, in bytes. A larger one (only a damaged or hostile store has
// one) is never read: asked for, it gives ERROR_OUTOFMEMORY, as a program that would allocate
// its size would end; setting one gives ERROR_INVALID_PARAMETER.
inline constexpr uint32_t REG_MAX_VALUE_BYTES = 16u << 20;

// The predefined roots (hives).
enum class RegRoot : int {
    ClassesRoot = 1,
    CurrentUser = 2,
    LocalMachine = 3,
    Users = 4,
};
inline constexpr RegRoot HKEY_CLASSES_ROOT = RegRoot::ClassesRoot;
inline constexpr RegRoot HKEY_CURRENT_USER = RegRoot::CurrentUser;
inline constexpr RegRoot HKEY_LOCAL_MACHINE = RegRoot::LocalMachine;
inline constexpr RegRoot HKEY_USERS = RegRoot::Users;

// What RegKey::Create did.
enum class RegDisposition { CreatedNewKey = 1, OpenedExistingKey = 2 };

}  // namespace zel
