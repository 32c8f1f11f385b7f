#pragma once

#include "automation/IDispatch.h"
#include "com/Describe.h"
#include "FWKCam2Enums.h"
#include "FWK_Camera3.h"

namespace FWKCam2 {

// The host's command interface (_FWK_Command, dual), handed to every snap-in: capture,
// camera settings, configuration, timelapse, motion detection, preview, window handles and
// the camera module.
class FWK_Command : public zel::IDispatch {
public:
    static constexpr const char* typeName = "_FWK_Command";
    static constexpr zel::Guid iid = zel::Guid::parse("{A0971540-6B5B-4A05-9E49-B31C5D3F7502}");
    // Versions 1.0, 1.1 and 1.2 of the interface, which it still answers to.
    static constexpr zel::Guid earlierIids[] = {
        zel::Guid::parse("{9AF4DF8B-8BB2-493B-A84C-3436E832E930}"),
        zel::Guid::parse("{FDE8A8F9-339E-4DBC-A5E8-585B86F3A688}"),
        zel::Guid::parse("{8B685782-1589-45D4-8B17-48645F061643}"),
    };
    using Base = zel::IDispatch;

#include "com/DescribeAbstract.h"
#include "FWK_Command.members"
#include "com/DescribeEnd.h"

    ZEL_DISPATCH_INTERFACE(FWK_Command)
};

}  // namespace FWKCam2

// Objects of the interface known only late-bound are used through FWK_CommandProxy.
namespace zel {
template <>
struct ProxyFactory<FWKCam2::FWK_Command> {
    static ComPtr<FWKCam2::FWK_Command> wrap(const ComPtr<IDispatch>& object);
};
}  // namespace zel
