/*
 * Fills a caller's list control from constant rows by late-bound calls, and turns a quality code
 * into a picture kind and a kind into a file extension. Nothing here keeps state, so a result
 * depends on the arguments alone.
 */
#include "OptionLists.h"

#include <string>

#include "KorV33Errors.h"
#include "automation/ErrorRecord.h"
#include "automation/LateBinding.h"

namespace KorV33 {

using zel::LateBinding;
using zel::Variant;

void FillOptionList(std::string_view label, zel::ComPtr<zel::IDispatch>& cmb, OptionList rows)
{
    GuardDirect(label, [&] {
        zel::IDispatch* box = cmb.get();
        // Raised inside the guard, so that an empty pointer's error 91 also carries the label in
        // its source.
        if (box == nullptr)
            throw zel::ErrorRecord::objectNotSet();
        LateBinding::call(box, "Clear");
        for (const OptionRow& row : rows) {
            LateBinding::call(box, "AddItem", {Variant(std::string(row.text))});
            const Variant index = LateBinding::get(box, "NewIndex");
            LateBinding::let(box, "ItemData", Variant(row.data), {index});
        }
    });
}

std::string_view ExtensionOf(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Jpeg: return "jpg";
    case PictureKind::Tiff: return "tif";
    case PictureKind::Raw: return "raw";
    case PictureKind::Unstated: break;
    }
    return "";
}

// With the standard list, code 33 gives Tiff and code 4 gives Jpeg.
PictureKind KindOfQuality(OptionList rows, std::int32_t code)
{
    for (const OptionRow& row : rows)
        if (row.data == code && row.kind != PictureKind::Unstated)
            return row.kind;
    return PictureKind::Unstated;
}

}  // namespace KorV33
