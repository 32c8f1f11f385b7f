#pragma once
// A failure of the TIFF reader: a code (87 wrong type, TYPE_E_OUTOFBOUNDS index beyond the
// IFD or array, 0 not a TIFF) and what was wrong.

#include "errors/_kor_take_error.h"

namespace dravik {

class _TIFF_Error : public _kor_take_error {
public:
    explicit _TIFF_Error(std::uint32_t code, const std::string& context = std::string());
    // A failure with a text of its own (a layout the picture cannot show).
    _TIFF_Error(std::uint32_t code, const std::string& name, const std::string& context);
    // The name given, else "Error 0x<code>": the reader gives no name of its own.
    std::string GetName() override;
    bool HasCode() override;
};

}  // namespace dravik
