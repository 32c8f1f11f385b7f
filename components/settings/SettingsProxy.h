// _Settings over a collection known only late-bound (its IDispatch: the host's configuration
// in another process, say), so callers use the same interface in process and out of process.
// Every member is forwarded by dispatch id; the Setting objects it hands out are SettingProxy
// objects over the collection's own; errors are thrown as the ErrorRecord the collection
// raised.
#pragma once

#include "automation/ComPtr.h"
#include "automation/IDispatch.h"
#include "com/ComObject.h"
#include "com/IForwardingProxy.h"
#include "settings/_Settings.h"

namespace zel {

class SettingsProxy final : public ComObject<SettingsProxy, _Settings, IForwardingProxy> {
public:
    explicit SettingsProxy(ComPtr<IDispatch> target) : target_(std::move(target)) {}

    // The object as _Settings: itself when it implements the interface, otherwise a proxy
    // over its IDispatch; empty when it has neither.
    static ComPtr<_Settings> wrap(const ComPtr<IUnknown>& object);

    // IDispatch: forwarded as it comes.
    HRESULT GetIDsOfNames(std::string_view name, DispId* id) override;
    HRESULT Invoke(DispId id, DispatchKind kind, std::span<Variant> args, Variant* result, ErrorRecord* error,
                   std::uint32_t* argError) override;
    const DispatchTable* GetTypeInfo() const override;

    ComPtr<_Setting> Add(const std::string& RootKey, const std::string& SubKey, const std::string& Name,
                         const Variant& Value) override;
    ComPtr<_Setting> get_Item(const Variant& vntIndexKey,
                              const Variant& vntDefaultValue = Variant::missing()) override;
    std::int32_t get_Count() override;
    void Remove(const Variant& vntIndexKey) override;
    // A snapshot of the settings in collection order (the enumerator itself does not cross
    // processes; the items are read one by one through Item).
    ComPtr<IUnknown> get_NewEnum() override;
    std::int32_t Load(const std::string& RootKey, const std::string& SubKey) override;
    void Save() override;

    IDispatch* target() const { return target_.get(); }
    IDispatch* forwardTarget() const override { return target_.get(); }

private:
    ComPtr<IDispatch> target_;
};

}  // namespace zel
