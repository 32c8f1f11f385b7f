/*
 * Builds the snap-in interface's descriptions and dispatch table from the same list, so names, ids
 * and order agree, and wraps late-bound snap-ins in a forwarding proxy.
 */
#include "FWK_SnapIn.h"

#include "FWK_SnapInProxy.h"

namespace FWKCam2 {

ZEL_DEFINE_MEMBERS(FWK_SnapIn){
#define ZEL_SELF FWK_SnapIn
#include "com/DescribeTable.h"
#include "FWK_SnapIn.members"
#include "com/DescribeEnd.h"
} ZEL_END_MEMBERS

}  // namespace FWKCam2

namespace FWKCam2 {

ZEL_DEFINE_DISPATCH_TABLE(FWK_SnapIn){
#define ZEL_SELF FWK_SnapIn
#include "com/DescribeRows.h"
#include "FWK_SnapIn.members"
#include "com/DescribeEnd.h"
} ZEL_END_DISPATCH_TABLE(FWK_SnapIn)

}  // namespace FWKCam2

zel::ComPtr<FWKCam2::FWK_SnapIn> zel::ProxyFactory<FWKCam2::FWK_SnapIn>::wrap(const ComPtr<IDispatch>& object)
{
    // No object gives no proxy, and the caller sees an empty pointer.
    if (!object)
        return {};
    return ComPtr<FWKCam2::FWK_SnapIn>(FWKCam2::FWK_SnapInProxy::create(object).get());
}
