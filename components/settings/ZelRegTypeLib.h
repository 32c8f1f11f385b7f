// The type library ZelReg1: its identity, the interfaces _Settings and _Setting (made from the
// classes' member tables, so the description and the calls cannot drift apart), the
// enumerations ValueTypes and Errors, and the classes Settings (creatable) and Setting.
#pragma once

#include "com/TypeLibrary.h"

namespace zel::zelreg {

class ZelRegTypeLib {
public:
    static const TypeLibrary& Get();
};

}  // namespace zel::zelreg
