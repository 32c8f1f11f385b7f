// One setting of a Settings collection: a value name, the root and key it is written to, and
// the registry type it is written under. Created only by Settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "settings/_Setting.h"

namespace zel {

class Setting final : public _Setting {
public:
    static constexpr Guid clsid = Guid::parse("{5083832D-DAE0-4DAF-B554-3C0D58378F75}");

    Setting() = default;

    // IUnknown
    HRESULT QueryInterface(const Guid& interfaceId, void** object) override;
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override;

    // IDispatch
    HRESULT GetIDsOfNames(std::string_view name, DispId* id) override;
    HRESULT Invoke(DispId id, DispatchKind kind, std::span<Variant> args, Variant* result, ErrorRecord* error,
                   std::uint32_t* argError) override;
    const DispatchTable* GetTypeInfo() const override;

    // _Setting. RootKey, SubKey and Name are stored without checks.
    std::string get_RootKey() const override { return rootKey_; }
    void put_RootKey(const std::string& value) override { rootKey_ = value; }
    std::string get_SubKey() const override { return subKey_; }
    void put_SubKey(const std::string& value) override { subKey_ = value; }
    std::string get_Name() const override { return name_; }
    void put_Name(const std::string& value) override { name_ = value; }
    std::int32_t get_ValueType() const override { return valueType_; }
    void put_ValueType(std::int32_t value) override { valueType_ = value; }
    Variant get_Value() const override { return value_; }
    // Stores the value (an object stands for its default value) and sets ValueType from its
    // kind; a kind that cannot be stored raises 0x80041B58 after the value is stored, and
    // ValueType keeps its previous value.
    void put_Value(const Variant& value) override;

private:
    ~Setting() override = default;

    std::atomic<std::uint32_t> refs_{1};
    std::string rootKey_;
    std::string subKey_;
    std::string name_;
    std::int32_t valueType_ = 0;
    Variant value_;
};

}  // namespace zel
