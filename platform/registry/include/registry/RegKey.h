// An open registry key: the handle through which values and subkeys are read and changed.
// The calls follow the Windows registry functions and return their result codes
// (RegTypes.h): ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (2), ERROR_ACCESS_DENIED (5),
// ERROR_MORE_DATA (234), ERROR_NO_MORE_ITEMS (259), ...
//
//   zel::RegKey key;
//   if (key.Create(zel::RegKey::Root(zel::HKEY_CURRENT_USER), "Software\\Vellmar\\X") == 0)
//       key.SetString("Name", "text");
//
// Key paths use "\" between names; one leading and one trailing "\" are allowed. Names
// compare without regard to case and keep the case they were created with. Subkeys
// enumerate in name order (case-insensitive), values in the order they were first set.
// A RegKey is movable, not copyable; it closes itself when destroyed. One RegKey should be
// used by one thread at a time; different RegKeys may be used concurrently.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "registry/RegKeyInfo.h"
#include "registry/RegTypes.h"
#include "registry/RegValue.h"
#include "registry/Registry.h"

namespace zel {

class RegKey {
public:
    RegKey() = default;
    RegKey(RegKey&& other) noexcept;
    RegKey& operator=(RegKey&& other) noexcept;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    ~RegKey() = default;

    // A predefined root of the default store (Registry::Default()), or of a given store.
    // When the default store cannot be opened, the returned key is not open and every call
    // on it fails with ERROR_REGISTRY_IO_FAILED.
    static RegKey Root(RegRoot root);
    static RegKey Root(std::shared_ptr<Registry> registry, RegRoot root);

    // Opens an existing key below `parent` (an empty path opens `parent` again). 2 when
    // missing, 5 when `access` asks to modify a read-only key.
    long Open(const RegKey& parent, std::string_view subKey, uint32_t access = KEY_READ);
    long Open(RegRoot root, std::string_view subKey, uint32_t access = KEY_READ);
    // Opens the key, creating it and any missing key above it. 5 when a key must be created
    // under a read-only key, or when `access` asks to modify a read-only key.
    long Create(const RegKey& parent, std::string_view subKey, uint32_t access = KEY_ALL_ACCESS,
                RegDisposition* disposition = nullptr);
    long Create(RegRoot root, std::string_view subKey, uint32_t access = KEY_ALL_ACCESS,
                RegDisposition* disposition = nullptr);
    void Close();
    bool IsOpen() const { return registry_ != nullptr && id_ != 0; }
    uint32_t Access() const { return access_; }
    const std::shared_ptr<Registry>& Store() const { return registry_; }

    // Values. An empty name is the key's unnamed (default) value.
    long QueryValue(std::string_view name, RegValue& out) const;
    // The Windows form: `size` in = capacity of `data` in bytes, out = bytes of the value;
    // ERROR_MORE_DATA when `data` is too small (size then tells what is needed). `data` may
    // be null to ask only for the type and size. Either out-pointer may be null.
    long QueryValue(std::string_view name, uint32_t* type, uint8_t* data, uint32_t* size) const;
    long SetValue(std::string_view name, const RegValue& value);
    long SetValue(std::string_view name, uint32_t type, const uint8_t* data, size_t size);
    long DeleteValue(std::string_view name);

    // Typed shortcuts. GetString accepts the three text types and drops the terminating NUL;
    // a value of another type gives ERROR_INVALID_PARAMETER (87).
    long SetString(std::string_view name, std::string_view text, uint32_t type = REG_SZ);
    long SetDWord(std::string_view name, uint32_t value);
    long SetMultiString(std::string_view name, const std::vector<std::string>& strings);
    long SetBinary(std::string_view name, const std::vector<uint8_t>& bytes);
    long GetString(std::string_view name, std::string& out) const;
    long GetDWord(std::string_view name, uint32_t& out) const;

    // Enumeration from index 0 upward until ERROR_NO_MORE_ITEMS.
    // EnumValue: `nameChars` (optional) in = the name buffer's size in characters including
    // its terminator, out = the name's length; a name that does not fit gives
    // ERROR_MORE_DATA. `value` may be null.
    long EnumValue(uint32_t index, std::string& name, uint32_t* nameChars = nullptr,
                   RegValue* value = nullptr) const;
    long EnumKey(uint32_t index, std::string& name) const;
    // The same enumerations whole, each read at once (one query however many there are, where
    // the calls above cost a step over every earlier item each): the values in their order
    // with their data, the subkeys' names in theirs.
    long AllValues(std::vector<std::pair<std::string, RegValue>>& values) const;
    // The values in their order one at a time, each with a reader of its data in pieces, so
    // that a value of any size is passed on without being held whole (Registry::EachValue).
    long EachValue(const std::function<long(const Registry::ValueData&)>& each) const;
    long AllSubKeys(std::vector<std::string>& names) const;

    // Deletes a subkey that has no subkeys of its own (5 when it has some, as Windows does).
    long DeleteKey(std::string_view subKey);
    // Deletes a subkey with everything below it; an empty path deletes everything below this
    // key (its values and subkeys) and keeps the key. All or nothing.
    long DeleteTree(std::string_view subKey);

    long QueryInfo(RegKeyInfo& info) const;
    // The full path, hive name first, in stored case ("HKEY_CURRENT_USER\Software\...").
    long Path(std::string& out) const;

    // A name folded the way the store compares names (Unicode case folding), for callers
    // that keep names of their own, such as a settings collection.
    static std::string FoldName(std::string_view name);

    // Names of the hives.
    static const char* RootName(RegRoot root);
    // Parses a hive name ("HKEY_CURRENT_USER", any case; also the short forms HKCU, HKLM,
    // HKCR, HKU); false when it names none.
    static bool ParseRoot(std::string_view name, RegRoot& root);
    // Splits "HKEY_CURRENT_USER\Software\X" into its hive and the path below it.
    static bool SplitFullPath(std::string_view full, RegRoot& root, std::string_view& path);

private:
    long check(uint32_t right) const;

    std::shared_ptr<Registry> registry_;
    int64_t id_ = 0;
    uint32_t access_ = 0;
};

}  // namespace zel
