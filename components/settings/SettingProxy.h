// _Setting over a setting known only late-bound (its IDispatch), for SettingsProxy and for
// callers that hold a Setting of another process. Every member is forwarded by dispatch id.
#pragma once

#include "automation/ComPtr.h"
#include "automation/IDispatch.h"
#include "com/ComObject.h"
#include "com/IForwardingProxy.h"
#include "settings/_Setting.h"

namespace zel {

class SettingProxy final : public ComObject<SettingProxy, _Setting, IForwardingProxy> {
public:
    explicit SettingProxy(ComPtr<IDispatch> target) : target_(std::move(target)) {}

    // The object as _Setting: itself when it implements the interface, otherwise a proxy
    // over its IDispatch; empty when it has neither.
    static ComPtr<_Setting> wrap(const ComPtr<IUnknown>& object);

    HRESULT GetIDsOfNames(std::string_view name, DispId* id) override;
    HRESULT Invoke(DispId id, DispatchKind kind, std::span<Variant> args, Variant* result, ErrorRecord* error,
                   std::uint32_t* argError) override;
    const DispatchTable* GetTypeInfo() const override;

    std::string get_RootKey() const override;
    void put_RootKey(const std::string& value) override;
    std::string get_SubKey() const override;
    void put_SubKey(const std::string& value) override;
    std::string get_Name() const override;
    void put_Name(const std::string& value) override;
    std::int32_t get_ValueType() const override;
    void put_ValueType(std::int32_t value) override;
    Variant get_Value() const override;
    void put_Value(const Variant& value) override;

    IDispatch* target() const { return target_.get(); }
    IDispatch* forwardTarget() const override { return target_.get(); }

private:
    ComPtr<IDispatch> target_;
};

}  // namespace zel
