// Settings: the named values of one registry key as a collection of Setting objects.
//
// Load reads every value of a key (creating the key when it is missing); Item looks a
// setting up by name (any case) or position and adds a missing name with a default; changes
// stay in memory until Save writes every setting back to its own root and key. Remove takes a
// setting out and deletes its registry value at once. Errors are thrown as ErrorRecord with
// the source chain "Settings.<procedure>!...!ZelReg".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "registry/RegKey.h"
#include "settings/CUserErr.h"
#include "settings/_Settings.h"

namespace zel {

class Settings final : public _Settings {
public:
    static constexpr Guid clsid = Guid::parse("{A6976B38-14C7-495E-8808-4109DD2A3050}");

    Settings() = default;

    // IUnknown
    HRESULT QueryInterface(const Guid& interfaceId, void** object) override;
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override;

    // IDispatch
    HRESULT GetIDsOfNames(std::string_view name, DispId* id) override;
    HRESULT Invoke(DispId id, DispatchKind kind, std::span<Variant> args, Variant* result, ErrorRecord* error,
                   std::uint32_t* argError) override;
    const DispatchTable* GetTypeInfo() const override;

    // _Settings
    ComPtr<_Setting> Add(const std::string& RootKey, const std::string& SubKey, const std::string& Name,
                         const Variant& Value) override;
    ComPtr<_Setting> get_Item(const Variant& vntIndexKey,
                              const Variant& vntDefaultValue = Variant::missing()) override;
    std::int32_t get_Count() override { return std::int32_t(items_.size()); }
    void Remove(const Variant& vntIndexKey) override;
    ComPtr<IUnknown> get_NewEnum() override;
    std::int32_t Load(const std::string& RootKey, const std::string& SubKey) override;
    void Save() override;

    // The key path as the collection writes it: one trailing "\" and none in front
    // ("SOFTWARE\A" and "\SOFTWARE\A\" both give "SOFTWARE\A\"; "" stays "").
    static std::string FormatKey(const std::string& path);
    // The root that a root name selects: "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
    // "HKEY_LOCAL_MACHINE" or "HKEY_USERS" in any case, with or without a trailing "\" and
    // one leading "\"; every other name, the empty one included, gives HKEY_LOCAL_MACHINE.
    static RegRoot TranslateRootHandle(const std::string& root);

private:
    ~Settings() override = default;

    struct Entry {
        std::string folded;
        ComPtr<_Setting> setting;
    };

    // Finds a setting by name or position: true and its index, or false for a name that is
    // not present (the collection's error 5); a bad position raises the collection's error 9.
    bool find(const Variant& key, size_t& index) const;
    RegKey OpenKey(const std::string& root, const std::string& path);
    void SaveValue(const std::string& root, const std::string& path, const std::string& name,
                   const Variant& value, std::int32_t type);
    void DeleteValue(const std::string& root, const std::string& path, const std::string& name);
    Variant GetValue(const RegKey& key, const std::string& name, std::int32_t& type);
    void ThrowError(long code);
    const zelreg::CUserErr& err();

    std::atomic<std::uint32_t> refs_{1};
    std::unique_ptr<zelreg::CUserErr> err_;
    std::vector<Entry> items_;
    std::string root_;
    std::string path_;
};

}  // namespace zel
