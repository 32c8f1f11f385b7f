#include "FWK_Camera3.h"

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
