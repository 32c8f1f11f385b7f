#pragma once

#include "com/ComObject.h"
#include "FWK_Camera3.h"

namespace FWKCam2 {

// The placeholder camera module class FWK_Camera3: every member succeeds and does nothing
// (results are the empty value of their type, arguments stay as they came). Nothing in the
// suite creates it; it exists so that the class is creatable by anyone, as the library
// promises.
class FWK_Camera3Placeholder : public zel::ComObject<FWK_Camera3Placeholder, FWK_Camera3> {
public:
#include "com/DescribeEmpty.h"
#include "FWK_Camera3.members"
#include "com/DescribeEnd.h"
};

}  // namespace FWKCam2
