// One setting of a Settings collection: a value name, the root and key it is written to, and
// the registry type it is written under. Created only by Settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "automation/DispatchTable.h"
#include "com/ComObject.h"
#include "settings/ZelRegTypes.h"
#include "settings/_Setting.h"

namespace zel {

class Setting final : public ComObject<Setting, _Setting> {
public:
    static constexpr Guid clsid = zelreg::kSettingClassId;

    Setting() = default;
    ~Setting() override = default;

    // IDispatch, over the member table of _Setting.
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

    // The member table of _Setting (late binding and the type library).
    static const DispatchTable& Table();

private:
    // The let of Value takes its VARIANT by reference.
    void letValue(Variant& value) { put_Value(value); }

    std::string rootKey_;
    std::string subKey_;
    std::string name_;
    std::int32_t valueType_ = 0;
    Variant value_;
};

}  // namespace zel
