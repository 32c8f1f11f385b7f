#pragma once

#include "com/ComObject.h"
#include "FWK_SnapIn.h"

namespace FWKCam2 {

// The placeholder snap-in class FWK_SnapIn: every member succeeds and does nothing
// (results are the empty value of their type, arguments stay as they came). Nothing in the
// suite creates it; it exists so that the class is creatable by anyone, as the library
// promises.
class FWK_SnapInPlaceholder : public zel::ComObject<FWK_SnapInPlaceholder, FWK_SnapIn> {
public:
#include "com/DescribeEmpty.h"
#include "FWK_SnapIn.members"
#include "com/DescribeEnd.h"
};

}  // namespace FWKCam2
