/*
 * Defines the interface's virtual destructor out of line, in one place.
 */
#include "pictures/CPictureInfo.h"

namespace dravik {

CPictureInfo::~CPictureInfo() = default;

}  // namespace dravik
