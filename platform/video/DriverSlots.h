#pragma once
// The ten driver slots 0 to 9. Slot n is /dev/video<n> when that is a V4L2 capture device
// (its description is the card name, at most 79 characters); empty slots stay empty.
//
// ZEL_VIDEO_SLOTS replaces the whole table (for tests and demonstrations):
//   "0=synthetic:/path/scene.txt;2=files:/path/to/pictures"
// entries separated by ";", each <slot 0-9>=<kind>:<argument>, kind synthetic (a scene file,
// see SyntheticDriver), files (a folder of numbered pictures) or v4l2 (a device path).
// A malformed value is refused as a whole (parse() throws std::invalid_argument naming it).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CaptureDriver.h"

namespace zel::video {

struct DriverSlot {
    int index = 0;
    std::string kind;        // "synthetic", "files", "v4l2"
    std::string argument;    // scene file, folder or device path
    std::string description; // at most 79 characters
};

class DriverSlots {
public:
    static constexpr int kSlotCount = 10;

    // Parses a ZEL_VIDEO_SLOTS value strictly.
    static std::vector<DriverSlot> parse(std::string_view text);
    // The slots of this process: ZEL_VIDEO_SLOTS when set, else the V4L2 devices.
    static std::vector<DriverSlot> discover();
    // A driver for the slot (not yet connected).
    static std::unique_ptr<CaptureDriver> open(const DriverSlot& slot);
};

}  // namespace zel::video
