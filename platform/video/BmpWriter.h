#pragma once
// Writes a frame as a bottom-up 24-bit device-independent bitmap file. The bytes go to a
// temporary file beside the target, which is renamed over the target only when complete, so
// a failed write never leaves a partial picture under the target's name.

#include <string>

#include "CaptureDriver.h"
#include "files/WholeFile.h"

namespace zel::video {

// The whole file as bytes.
std::vector<std::uint8_t> encodeBmp(const Frame& frame);
// The whole-file writer's result: a refusal (and nothing new under `path`) says why the file
// cannot be written.
zel::files::FileWriteResult writeBmpFile(const std::string& path, const Frame& frame);

}  // namespace zel::video
