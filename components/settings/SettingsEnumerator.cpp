#include "settings/SettingsEnumerator.h"

namespace zel::zelreg {

HRESULT SettingsEnumerator::QueryInterface(const Guid& interfaceId, void** object) {
    if (!object) return E_POINTER;
    if (interfaceId == IUnknown::iid || interfaceId == IEnumVARIANT::iid) {
        AddRef();
        *object = static_cast<IEnumVARIANT*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

std::uint32_t SettingsEnumerator::Release() {
    std::uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
}

HRESULT SettingsEnumerator::Next(std::uint32_t count, Variant* items, std::uint32_t* fetched) {
    if (!items && count) return E_POINTER;
    std::uint32_t n = 0;
    while (n < count && pos_ < items_.size()) items[n++] = Variant(items_[pos_++]);
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
}

HRESULT SettingsEnumerator::Skip(std::uint32_t count) {
    size_t left = items_.size() - pos_;
    if (count > left) {
        pos_ = items_.size();
        return S_FALSE;
    }
    pos_ += count;
    return S_OK;
}

HRESULT SettingsEnumerator::Reset() {
    pos_ = 0;
    return S_OK;
}

HRESULT SettingsEnumerator::Clone(IEnumVARIANT** out) {
    if (!out) return E_POINTER;
    auto* copy = new SettingsEnumerator(items_);
    copy->pos_ = pos_;
    *out = copy;
    return S_OK;
}

}  // namespace zel::zelreg
