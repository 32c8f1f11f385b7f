#pragma once
// The default interface of the class CBase. It has no members of its own; a late-bound call
// through it reaches the camera members.

#include "automation/Guid.h"
#include "automation/IDispatch.h"

namespace KorV33 {

class _CBase : public zel::IDispatch {
public:
    static constexpr const char* typeName = "_CBase";
    static constexpr zel::Guid iid = zel::Guid::parse("{78FA6AC5-21F8-41A2-AAF1-B08BCE21ADD8}");
    using Base = zel::IDispatch;
};

}  // namespace KorV33
