/*
 * Answers late-bound reads and assignments from a plain string map, which a test can fill
 * beforehand and inspect afterwards.
 */
#pragma once
// A settings collection reached late-bound, as the window utilities reach the real one:
// the default member Item(key[, default]) reads (adding a missing item) and assigns.
#include "automation/IDispatch.h"

#include <map>
#include <string>

class FakeSettings : public zel::IDispatch {
public:
    std::map<std::string, std::string> items;

    zel::HRESULT QueryInterface(const zel::Guid& iid, void** out) override {
        if (iid == zel::IUnknown::iid || iid == zel::IDispatch::iid) {
            *out = static_cast<zel::IDispatch*>(this);
            AddRef();
            return zel::S_OK;
        }
        *out = nullptr;
        return zel::E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++refs_; }
    // The count reaching 0 deletes nothing, so a test can keep the object on the stack as long as
    // it outlives its callers.
    std::uint32_t Release() override { return --refs_; }
    zel::HRESULT GetIDsOfNames(std::string_view name, zel::DispId* id) override {
        if (name == "Item" || name == "item") { *id = 0; return zel::S_OK; }
        return zel::DISP_E_UNKNOWNNAME;
    }
    zel::HRESULT Invoke(zel::DispId id, zel::DispatchKind kind, std::span<zel::Variant> args, zel::Variant* result,
                   zel::ErrorRecord*, std::uint32_t*) override {
        // Id 0, the default member, is the one member there is, and it needs at least the key.
        if (id != 0 || args.empty()) return zel::DISP_E_MEMBERNOTFOUND;
        std::string key = args[0].toString();
        // An assignment carries the key first and the value second; both must be present.
        if (kind == zel::DispatchKind::Let) {
            items[key] = args[1].toString();
            return zel::S_OK;
        }
        auto it = items.find(key);
        // Reading a missing key stores the default, or an empty string without one, so a test can
        // tell from items that a key was asked for.
        if (it == items.end()) it = items.emplace(key, args.size() > 1 ? args[1].toString() : "").first;
        if (result) *result = zel::Variant(it->second);
        return zel::S_OK;
    }

private:
    std::uint32_t refs_ = 1;
};
