#pragma once

#include "com/ComObject.h"
#include "FWK_Command.h"

namespace FWKCam2 {

// The placeholder command class FWK_Command: every member succeeds and does nothing
// (results are the empty value of their type, arguments stay as they came). Nothing in the
// suite creates it; it exists so that the class is creatable by anyone, as the library
// promises.
class FWK_CommandPlaceholder : public zel::ComObject<FWK_CommandPlaceholder, FWK_Command> {
public:
#include "com/DescribeEmpty.h"
#include "FWK_Command.members"
#include "com/DescribeEnd.h"
};

}  // namespace FWKCam2
