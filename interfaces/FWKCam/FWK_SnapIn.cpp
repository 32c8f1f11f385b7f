#include "FWK_SnapIn.h"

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
