#pragma once
// The control's stored properties and their byte form: version 0x00010000, the extent (width,
// height in HIMETRIC), the stock-property mask (0), then 13 values in a fixed order, longs as
// 4 bytes little-endian, truth values as one byte, the threshold as an 8-byte IEEE double and
// strings as archive strings (a one-byte length below 255, else 255 and a 16-bit length, and
// for 65535 characters or more 255, 0xFFFF and a 32-bit length). With empty strings the form
// is 57 bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumawatch {

struct StoredProperties {
    std::uint32_t version = 0x00010000;
    std::int32_t extentWidth = 8467;   // 320 pixels at 96 dots per inch
    std::int32_t extentHeight = 6350;  // 240 pixels
    std::uint32_t stockMask = 0;
    std::string captureFilePath;
    std::int32_t colorThreshold = 20;
    std::int32_t detectionAlgorithm = 1;
    std::int32_t deviceIndex = 0;
    std::int32_t drawMode = 1;
    std::int32_t spriteEdgeTolerance = 50;
    bool motionEnabled = false;
    std::int32_t motionInterval = 500;  // stored under the name "MotionFPS"
    double motionThreshold = 50.0;
    std::int32_t previewFrameRate = 15;
    std::string regionFilePath;
    std::string snapshotFilePath;
    bool trackRegionStats = true;

    bool operator==(const StoredProperties&) const = default;
};

std::vector<std::uint8_t> encode(const StoredProperties& p);
// Nothing when the bytes are not a whole stored form of major version 1 (every length is
// checked; no byte may follow). An interval of 0 or below loads as 500.
std::optional<StoredProperties> decode(std::span<const std::uint8_t> bytes);

}  // namespace lumawatch
