#pragma once
// The control's default interface: a dual interface whose members are reached by dispatch
// id through the control's member table (CYarvNVControl::dispatchTable). Clients never
// call its members directly; they hold it as an IDispatch.

#include "YARVNVLib.h"
#include "automation/IDispatch.h"

class IYarvNVControl : public zel::IDispatch {
public:
    static constexpr zel::Guid iid = YARVNVLib::IID_IYarvNVControl;
    using Base = zel::IDispatch;
};
