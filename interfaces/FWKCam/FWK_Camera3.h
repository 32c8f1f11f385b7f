#pragma once

#include "automation/IDispatch.h"
#include "com/Describe.h"
#include "FWKCam2Enums.h"

namespace FWKCam2 {

// The camera module interface (_FWK_Camera3, dual): the one road from the host to a camera.
// Every camera module class implements it beside its own interface; the host creates the
// module by ProgID and calls it through this class. Members throw zel::ErrorRecord on
// failure (2100 not supported by the camera, 2101 no camera, 2111-2500 the module's own).
class FWK_Camera3 : public zel::IDispatch {
public:
    static constexpr const char* typeName = "_FWK_Camera3";
    static constexpr zel::Guid iid = zel::Guid::parse("{05AA353D-115A-4585-8830-BDA671EAFE23}");
    // Versions 1.0 and 1.1 of the interface, which it still answers to.
    static constexpr zel::Guid earlierIids[] = {
        zel::Guid::parse("{355F830C-11AA-4660-AC49-7EF3F85F174B}"),
        zel::Guid::parse("{0949B077-B11A-4A2E-879F-AC2CC1527A94}"),
    };
    using Base = zel::IDispatch;

#include "com/DescribeAbstract.h"
#include "FWK_Camera3.members"
#include "com/DescribeEnd.h"

    ZEL_DISPATCH_INTERFACE(FWK_Camera3)
};

}  // namespace FWKCam2

// Objects of the interface known only late-bound are used through FWK_Camera3Proxy.
namespace zel {
template <>
struct ProxyFactory<FWKCam2::FWK_Camera3> {
    static ComPtr<FWKCam2::FWK_Camera3> wrap(const ComPtr<IDispatch>& object);
};
}  // namespace zel
