/*
 * Turns option rows into late-bound calls on a list control. The public routine only decides how
 * an error leaves; the private fill does the work in one pass.
 */
#include "OptionLists.h"

#include <string>

#include "automation/ErrorRecord.h"
#include "automation/LateBinding.h"

namespace KorV2 {

using zel::LateBinding;
using zel::Variant;

namespace {

// I4 breaks to the last return, so a value outside the enum also becomes 32-bit.
Variant ValueOf(const OptionRow& row)
{
    switch (row.type) {
    case ItemType::I2: return Variant(static_cast<short>(row.data));
    case ItemType::R8: return Variant(static_cast<double>(row.data));
    case ItemType::I4: break;
    }
    return Variant(row.data);
}

void Fill(zel::ComPtr<zel::IDispatch>& cmb, OptionList rows)
{
    zel::IDispatch* box = cmb.get();
    // Raised inside the labelled try, so a missing box carries the caller's label too.
    if (box == nullptr)
        throw zel::ErrorRecord::objectNotSet();
    LateBinding::call(box, "Clear");
    for (const OptionRow& row : rows) {
        LateBinding::call(box, "AddItem", {Variant(std::string(row.text))});
        const Variant index = LateBinding::get(box, "NewIndex");
        LateBinding::let(box, "ItemData", ValueOf(row), {index});
    }
}

}  // namespace

void FillOptionList(std::string_view label, zel::ComPtr<zel::IDispatch>& cmb, OptionList rows)
{
    if (label.empty()) {
        Fill(cmb, rows);
        return;
    }
    try {
        Fill(cmb, rows);
    } catch (const zel::ErrorRecord& e) {
        // A new record is thrown because the source changes; exceptions of other types pass
        // without a label.
        throw zel::ErrorRecord(e.number(), std::string(label) + e.source(), e.description(), e.helpFile(),
                               e.helpContext());
    }
}

}  // namespace KorV2
