// The enumerator that Settings.NewEnum returns: a snapshot of the collection's settings in
// collection order, so that changes to the collection do not disturb a running loop.
#pragma once

#include <atomic>
#include <vector>

#include "settings/IEnumVARIANT.h"
#include "settings/_Setting.h"

namespace zel::zelreg {

class SettingsEnumerator final : public IEnumVARIANT {
public:
    explicit SettingsEnumerator(std::vector<ComPtr<_Setting>> items) : items_(std::move(items)) {}

    HRESULT QueryInterface(const Guid& interfaceId, void** object) override;
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override;

    HRESULT Next(std::uint32_t count, Variant* items, std::uint32_t* fetched) override;
    HRESULT Skip(std::uint32_t count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumVARIANT** out) override;

private:
    std::atomic<std::uint32_t> refs_{1};
    std::vector<ComPtr<_Setting>> items_;
    size_t pos_ = 0;
};

}  // namespace zel::zelreg
