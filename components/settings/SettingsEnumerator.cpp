/*
 * Walks its own list of settings with one cursor, pos_, which Next and Skip advance, Reset rewinds
 * and Clone copies along with the list.
 */
#include "settings/SettingsEnumerator.h"

namespace zel::zelreg {

HRESULT SettingsEnumerator::Next(std::uint32_t count, Variant* items, std::uint32_t* fetched) {
    if (!items && count) return E_POINTER;
    std::uint32_t n = 0;
    while (n < count && pos_ < items_.size()) items[n++] = Variant(items_[pos_++]);
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
}

HRESULT SettingsEnumerator::Skip(std::uint32_t count) {
    // With 5 settings and pos_ at 3, Skip(2) reaches the end with S_OK, while Skip(3) stops there
    // with S_FALSE.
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
    auto copy = create(items_);
    copy->pos_ = pos_;
    *out = copy.detach();
    return S_OK;
}

}  // namespace zel::zelreg
