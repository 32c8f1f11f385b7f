#pragma once
// The camera file-name clean-up lives in the shared file-name library.

#include "SafeFileName.h"

namespace KorV33 {

using CameraFileName = zel::CameraFileName;

}  // namespace KorV33
