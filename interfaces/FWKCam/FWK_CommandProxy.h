#pragma once

#include <utility>

#include "automation/ComPtr.h"
#include "automation/IDispatch.h"
#include "com/ComObject.h"
#include "com/DispatchProxy.h"
#include "com/IForwardingProxy.h"
#include "FWK_Command.h"

namespace FWKCam2 {

// FWK_Command over an object known only late-bound (its IDispatch, an object of another process
// for instance): every member is forwarded by dispatch id, by-reference arguments come back,
// errors are thrown as the ErrorRecord the object raised.
class FWK_CommandProxy : public zel::ComObject<FWK_CommandProxy, FWK_Command, zel::IForwardingProxy> {
public:
    explicit FWK_CommandProxy(zel::ComPtr<zel::IDispatch> target) : target_(std::move(target)) {}

    // The object as FWK_Command: the object itself when it implements the interface, otherwise a
    // proxy over its IDispatch; empty when it has neither.
    static zel::ComPtr<FWK_Command> wrap(const zel::ComPtr<zel::IUnknown>& object)
    {
        if (auto direct = object.as<FWK_Command>())
            return direct;
        if (auto dispatch = object.as<zel::IDispatch>())
            return zel::ComPtr<FWK_Command>(create(std::move(dispatch)).get());
        return {};
    }

#include "com/DescribeProxy.h"
#include "FWK_Command.members"
#include "com/DescribeEnd.h"

    zel::IDispatch* forwardTarget() const override { return target_.get(); }

private:
    zel::IDispatch* target() const { return target_.get(); }
    zel::ComPtr<zel::IDispatch> target_;
};

}  // namespace FWKCam2
