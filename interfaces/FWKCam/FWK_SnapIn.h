#pragma once

#include "automation/IDispatch.h"
#include "com/Describe.h"
#include "FWKCam2Enums.h"
#include "FWK_Command.h"

namespace FWKCam2 {

// The snap-in interface (_FWK_SnapIn, dual): the host's before/after events, menu items and
// the snap-in's life cycle.
class FWK_SnapIn : public zel::IDispatch {
public:
    static constexpr const char* typeName = "_FWK_SnapIn";
    static constexpr zel::Guid iid = zel::Guid::parse("{27FCD384-0454-41D3-B157-969E9E6CEAB6}");
    using Base = zel::IDispatch;

#include "com/DescribeAbstract.h"
#include "FWK_SnapIn.members"
#include "com/DescribeEnd.h"

    ZEL_DISPATCH_INTERFACE(FWK_SnapIn)
};

}  // namespace FWKCam2

// Objects of the interface known only late-bound are used through FWK_SnapInProxy.
namespace zel {
template <>
struct ProxyFactory<FWKCam2::FWK_SnapIn> {
    static ComPtr<FWKCam2::FWK_SnapIn> wrap(const ComPtr<IDispatch>& object);
};
}  // namespace zel
