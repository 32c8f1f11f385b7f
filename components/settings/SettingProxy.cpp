/*
 * Lets callers use a setting through the typed interface when only its IDispatch is at hand. Typed
 * members become calls with the dispatch ids that Setting's own table uses, while late-bound calls
 * pass to the target unchanged.
 */
#include "settings/SettingProxy.h"

#include "com/DispatchProxy.h"
#include "settings/Setting.h"
#include "settings/ZelRegTypes.h"

namespace zel {

ComPtr<_Setting> SettingProxy::wrap(const ComPtr<IUnknown>& object) {
    // Asking for the interface first spares an object that has it the detour through late binding.
    if (auto direct = object.as<_Setting>()) return direct;
    if (auto dispatch = object.as<IDispatch>()) return ComPtr<_Setting>(create(std::move(dispatch)).get());
    return {};
}

HRESULT SettingProxy::GetIDsOfNames(std::string_view name, DispId* id) {
    if (!target_) return E_POINTER;
    // The name is resolved by the target itself, so the id returned is one that the target knows
    // when it comes back through Invoke.
    return target_->GetIDsOfNames(name, id);
}

HRESULT SettingProxy::Invoke(DispId id, DispatchKind kind, std::span<Variant> args, Variant* result,
                             ErrorRecord* error, std::uint32_t* argError) {
    if (!target_) return E_POINTER;
    return target_->Invoke(id, kind, args, result, error, argError);
}

// The description comes from the local table without asking the target, so it holds for targets
// that keep the same members and ids as Setting.
const DispatchTable* SettingProxy::GetTypeInfo() const { return &Setting::Table(); }

namespace {
constexpr auto Get = DispatchKind::Get;
constexpr auto Let = DispatchKind::Let;
}  // namespace

std::string SettingProxy::get_RootKey() const { return proxyCall<std::string>(target(), zelreg::kDispRootKey, Get); }
void SettingProxy::put_RootKey(const std::string& value) {
    proxyCall<void>(target(), zelreg::kDispRootKey, Let, proxyIn(value));
}
std::string SettingProxy::get_SubKey() const { return proxyCall<std::string>(target(), zelreg::kDispSubKey, Get); }
void SettingProxy::put_SubKey(const std::string& value) {
    proxyCall<void>(target(), zelreg::kDispSubKey, Let, proxyIn(value));
}
std::string SettingProxy::get_Name() const { return proxyCall<std::string>(target(), zelreg::kDispName, Get); }
void SettingProxy::put_Name(const std::string& value) { proxyCall<void>(target(), zelreg::kDispName, Let, proxyIn(value)); }
std::int32_t SettingProxy::get_ValueType() const {
    return proxyCall<std::int32_t>(target(), zelreg::kDispValueType, Get);
}
void SettingProxy::put_ValueType(std::int32_t value) {
    proxyCall<void>(target(), zelreg::kDispValueType, Let, proxyIn(value));
}
Variant SettingProxy::get_Value() const { return proxyCall<Variant>(target(), DISPID_VALUE, Get); }
// The parameter is const but the call needs a variant it may write to; whatever the target changes
// lands in the copy, and the caller's value stays as it was.
void SettingProxy::put_Value(const Variant& value) {
    // The collection's own let takes the value by reference.
    Variant copy = value;
    proxyCall<void>(target(), DISPID_VALUE, Let, proxyRef(copy));
}

}  // namespace zel
