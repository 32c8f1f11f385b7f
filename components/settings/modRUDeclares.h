// Helpers of the settings component shared by its two classes.
#pragma once

#include <cstdint>

#include "automation/Variant.h"

namespace zel::zelreg {

class modRUDeclares {
public:
    // The registry type under which a value of VARIANT type `vt` is written: text (1) for
    // empty, null, currency, text and Boolean; a 32-bit number (4) for 16- and 32-bit
    // integers, single, double, date and byte. Any other type raises 0x80041B58 with text
    // 7000 and the source "Settings.ConvertType!ZelReg".
    static std::int32_t ConvertType(VARTYPE vt);
};

}  // namespace zel::zelreg
