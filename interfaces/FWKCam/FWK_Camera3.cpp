/*
 * Expands the one member list twice under different macro headers, first into member descriptions,
 * then into dispatch table rows, so a member added to the list reaches both.
 */
#include "FWK_Camera3.h"

#include "FWK_Camera3Proxy.h"

namespace FWKCam2 {

ZEL_DEFINE_MEMBERS(FWK_Camera3){
#define ZEL_SELF FWK_Camera3
#include "com/DescribeTable.h"
#include "FWK_Camera3.members"
#include "com/DescribeEnd.h"
} ZEL_END_MEMBERS

}  // namespace FWKCam2

namespace FWKCam2 {

ZEL_DEFINE_DISPATCH_TABLE(FWK_Camera3){
#define ZEL_SELF FWK_Camera3
#include "com/DescribeRows.h"
#include "FWK_Camera3.members"
#include "com/DescribeEnd.h"
} ZEL_END_DISPATCH_TABLE(FWK_Camera3)

}  // namespace FWKCam2

zel::ComPtr<FWKCam2::FWK_Camera3> zel::ProxyFactory<FWKCam2::FWK_Camera3>::wrap(const ComPtr<IDispatch>& object)
{
    // An empty pointer comes back empty, so no proxy is built over nothing.
    if (!object)
        return {};
    return ComPtr<FWKCam2::FWK_Camera3>(FWKCam2::FWK_Camera3Proxy::create(object).get());
}
