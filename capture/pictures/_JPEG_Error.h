#pragma once
// A failure of the JPEG library: its message code and its formatted message text, and what
// became of the picture where the program says more.

#include "errors/_kor_take_error.h"

namespace dravik {

class _JPEG_Error : public _kor_take_error {
public:
    _JPEG_Error(std::uint32_t code, const std::string& message, const std::string& context = std::string());
    // The library's message, or "Error 0x<code>" when it gave none.
    std::string GetName() override;
    bool HasCode() override;
};

}  // namespace dravik
