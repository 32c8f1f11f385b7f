#pragma once
// Conversion of camera frame formats to 32-bit B,G,R,X frames.
//   YUYV (4:2:2, Y0 U Y1 V per two pixels; BT.601 limited range, integer arithmetic)
//   MJPEG (one JPEG picture per frame, through libjpeg-turbo)
// Both refuse input of the wrong size or content with false and leave `out` empty. `out`'s
// buffer is reused from call to call; the X byte of a pixel is 255.

#include <cstdint>
#include <span>

#include "CaptureDriver.h"

namespace zel::video {

bool convertYuyv(std::span<const std::uint8_t> in, int width, int height, Frame& out);
bool convertMjpeg(std::span<const std::uint8_t> in, int width, int height, Frame& out);

}  // namespace zel::video
