#pragma once
// The default interface of the class CBase. It has no members of its own; a late-bound call
// through it reaches the camera members.

#include "automation/Guid.h"
#include "automation/IDispatch.h"

namespace KorV2 {

class _CBase : public zel::IDispatch {
public:
    static constexpr const char* typeName = "_CBase";
    static constexpr zel::Guid iid = zel::Guid::parse("{F97F0287-5623-4A9B-8EDA-2353460C1D43}");
    using Base = zel::IDispatch;
};

}  // namespace KorV2
