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

#include "automation/DispatchTable.h"
#include "com/ComObject.h"
#include "settings/ZelRegTypes.h"
#include "registry/RegKey.h"
#include "settings/CUserErr.h"
#include "settings/_Settings.h"

namespace zel {

class Settings final : public ComObject<Settings, _Settings> {
public:
    static constexpr Guid clsid = zelreg::kSettingsClassId;

    Settings() = default;
    ~Settings() override = default;

    // IDispatch, over the member table of _Settings.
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

    // The member table of _Settings (late binding and the type library). Besides the members
    // of the interface it has a let of the default member: a dispatch caller that assigns
    // through DISPID 0 with a name sets the Value of Item(name).
    static const DispatchTable& Table();

private:
    // Dispatch forms of the members: every parameter of _Settings is passed by reference.
    ComPtr<IDispatch> dispAdd(std::string& RootKey, std::string& SubKey, std::string& Name, Variant& Value);
    ComPtr<IDispatch> dispItem(Variant& vntIndexKey, Variant& vntDefaultValue);
    void dispLetItem(Variant& vntIndexKey, Variant& value);
    void dispRemove(Variant& vntIndexKey) { Remove(vntIndexKey); }
    std::int32_t dispLoad(std::string& RootKey, std::string& SubKey) { return Load(RootKey, SubKey); }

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

    std::unique_ptr<zelreg::CUserErr> err_;
    std::vector<Entry> items_;
    std::string root_;
    std::string path_;
};

}  // namespace zel
