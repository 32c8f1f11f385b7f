#include "FWK_Command.h"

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
