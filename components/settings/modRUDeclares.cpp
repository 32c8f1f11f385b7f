/*
 * Chooses the registry type for a VARIANT type code through one switch: VT_BOOL gives conRU_Sz,
 * VT_R8 gives conRU_DWord, and a code in neither group raises an error that quotes the code in
 * decimal.
 */
#include "settings/modRUDeclares.h"

#include "settings/CUserErr.h"
#include "settings/ZelRegTypes.h"

namespace zel::zelreg {

std::int32_t modRUDeclares::ConvertType(VARTYPE vt) {
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_CY:
    case VT_BSTR:
    case VT_BOOL:
        return conRU_Sz;
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
    case VT_UI1:
        return conRU_DWord;
    default:
        CUserErr().Raise(kUnsupportedTypeNumber, "Settings.ConvertType!ZelReg",
                         CUserErr::Format(ERROR_UNSUPPORTEDTYPE, {std::to_string(vt)}), "", 0);
    }
}

}  // namespace zel::zelreg
