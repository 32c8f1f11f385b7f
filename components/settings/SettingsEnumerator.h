// The enumerator that Settings.NewEnum returns: a snapshot of the collection's settings in
// collection order, so that changes to the collection do not disturb a running loop.
#pragma once

#include <atomic>
#include <vector>

#include "com/ComObject.h"
#include "settings/IEnumVARIANT.h"
#include "settings/_Setting.h"

namespace zel::zelreg {

class SettingsEnumerator final : public ComObject<SettingsEnumerator, IEnumVARIANT> {
public:
    explicit SettingsEnumerator(std::vector<ComPtr<_Setting>> items) : items_(std::move(items)) {}

    HRESULT Next(std::uint32_t count, Variant* items, std::uint32_t* fetched) override;
    HRESULT Skip(std::uint32_t count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumVARIANT** out) override;

private:
    std::vector<ComPtr<_Setting>> items_;
    size_t pos_ = 0;
};

}  // namespace zel::zelreg
