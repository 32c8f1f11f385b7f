/*
 * Turns calls on _Settings into late-bound calls on a held IDispatch. Arguments are copied into
 * locals, proxyCall sends them under the member's dispatch id, and a returned setting passes
 * through settingOf before the caller gets it. Enumeration is put together here instead, from
 * get_Count and get_Item, and ends in a local SettingsEnumerator.
 */
#include "settings/SettingsProxy.h"

#include <vector>

#include "com/DispatchProxy.h"
#include "settings/SettingProxy.h"
#include "settings/Settings.h"
#include "settings/SettingsEnumerator.h"
#include "settings/ZelRegTypes.h"

namespace zel {

namespace {

constexpr auto Get = DispatchKind::Get;
constexpr auto Method = DispatchKind::Method;

// A Setting handed out by the collection, as _Setting.
ComPtr<_Setting> settingOf(const ComPtr<IDispatch>& d) {
    if (!d) return {};
    return SettingProxy::wrap(ComPtr<IUnknown>(d.get()));
}

}  // namespace

ComPtr<_Settings> SettingsProxy::wrap(const ComPtr<IUnknown>& object) {
    // This test has to come first: _Settings derives from IDispatch, so an object that passes it
    // could pass the next one too and gain a needless proxy.
    if (auto direct = object.as<_Settings>()) return direct;
    if (auto dispatch = object.as<IDispatch>()) return ComPtr<_Settings>(create(std::move(dispatch)).get());
    return {};
}

HRESULT SettingsProxy::GetIDsOfNames(std::string_view name, DispId* id) {
    if (!target_) return E_POINTER;
    return target_->GetIDsOfNames(name, id);
}

HRESULT SettingsProxy::Invoke(DispId id, DispatchKind kind, std::span<Variant> args, Variant* result,
                              ErrorRecord* error, std::uint32_t* argError) {
    if (!target_) return E_POINTER;
    return target_->Invoke(id, kind, args, result, error, argError);
}

// The table is the static one of Settings, not one asked of the target, so it is available even
// when target_ is empty.
const DispatchTable* SettingsProxy::GetTypeInfo() const { return &Settings::Table(); }

// The collection's dispatch members take every parameter by reference; copies are passed.
ComPtr<_Setting> SettingsProxy::Add(const std::string& RootKey, const std::string& SubKey, const std::string& Name,
                                    const Variant& Value) {
    // Whatever the target writes through the references lands in these locals, so the caller's
    // const arguments keep their values.
    std::string root = RootKey, sub = SubKey, name = Name;
    Variant value = Value;
    return settingOf(proxyCall<ComPtr<IDispatch>>(target(), zelreg::kDispAdd, Method, proxyRef(root), proxyRef(sub),
                                                  proxyRef(name), proxyRef(value)));
}

ComPtr<_Setting> SettingsProxy::get_Item(const Variant& vntIndexKey, const Variant& vntDefaultValue) {
    Variant key = vntIndexKey;
    // A missing default is forwarded still marked as missing, which leaves the choice of default
    // to the target.
    Variant fallback = vntDefaultValue;
    return settingOf(
        proxyCall<ComPtr<IDispatch>>(target(), DISPID_VALUE, Get, proxyRef(key), proxyRef(fallback)));
}

std::int32_t SettingsProxy::get_Count() { return proxyCall<std::int32_t>(target(), zelreg::kDispCount, Get); }

void SettingsProxy::Remove(const Variant& vntIndexKey) {
    Variant key = vntIndexKey;
    proxyCall<void>(target(), zelreg::kDispRemove, Method, proxyRef(key));
}

ComPtr<IUnknown> SettingsProxy::get_NewEnum() {
    std::vector<ComPtr<_Setting>> items;
    const std::int32_t n = get_Count();
    // Positions start at 1, so a count of 3 reads items 1, 2 and 3. The key must be numeric,
    // because a text key would be looked up as a name.
    for (std::int32_t i = 1; i <= n; ++i) items.push_back(get_Item(Variant(static_cast<int>(i))));
    auto e = zelreg::SettingsEnumerator::create(std::move(items));
    return ComPtr<IUnknown>(e->identity());
}

std::int32_t SettingsProxy::Load(const std::string& RootKey, const std::string& SubKey) {
    std::string root = RootKey, sub = SubKey;
    return proxyCall<std::int32_t>(target(), zelreg::kDispLoad, Method, proxyRef(root), proxyRef(sub));
}

void SettingsProxy::Save() { proxyCall<void>(target(), zelreg::kDispSave, Method); }

}  // namespace zel
