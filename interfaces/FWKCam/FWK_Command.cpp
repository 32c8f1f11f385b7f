/*
 * Turns the command interface's single member list into both its descriptions and its dispatch
 * table, and gives objects known only by IDispatch a proxy that implements the interface.
 */
#include "FWK_Command.h"

#include "FWK_CommandProxy.h"

namespace FWKCam2 {

ZEL_DEFINE_MEMBERS(FWK_Command){
#define ZEL_SELF FWK_Command
#include "com/DescribeTable.h"
#include "FWK_Command.members"
#include "com/DescribeEnd.h"
} ZEL_END_MEMBERS

}  // namespace FWKCam2

namespace FWKCam2 {

ZEL_DEFINE_DISPATCH_TABLE(FWK_Command){
#define ZEL_SELF FWK_Command
#include "com/DescribeRows.h"
#include "FWK_Command.members"
#include "com/DescribeEnd.h"
} ZEL_END_DISPATCH_TABLE(FWK_Command)

}  // namespace FWKCam2

zel::ComPtr<FWKCam2::FWK_Command> zel::ProxyFactory<FWKCam2::FWK_Command>::wrap(const ComPtr<IDispatch>& object)
{
    // Checked first because the proxy would otherwise have no target to forward to.
    if (!object)
        return {};
    return ComPtr<FWKCam2::FWK_Command>(FWKCam2::FWK_CommandProxy::create(object).get());
}
