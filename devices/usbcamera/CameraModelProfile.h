#pragma once
// What sets one camera model apart on the wire: its SCSI identity, zoom range, the quality
// codes it takes, its exposure ranges and the ISO speed of each ISO code.

#include <cstdint>
#include <string>
#include <vector>

namespace korvath::sim {

struct CameraModelProfile {
    std::string name;          // profile name used on the command line ("generic", "gorwin", ...)
    std::string cameraName;    // shown in EXIF Model ("Korvath GorwinUZ")
    std::string vendorId;      // INQUIRY bytes 8..15
    std::string productId;     // INQUIRY bytes 16..31 (padded with blanks)
    std::int32_t zoomMin = 0;  // optical zoom range, tenths of a millimetre
    std::int32_t zoomMax = 1000;
    std::int32_t zoomStep = 1;  // the lens settles on multiples of this above zoomMin
    std::vector<std::int32_t> qualityCodes;  // resolution codes the camera accepts
    std::int32_t defaultQuality = 1;
    std::int32_t apertureMin = 18;  // f-number times 10
    std::int32_t apertureMax = 110;
    std::int32_t shutterMin = 100;  // microseconds
    std::int32_t shutterMax = 32000000;
    // The speed (ISO units) of each ISO code the camera takes, by code: 0 auto (pictures say
    // 100), 1 100, 2 200, 3 400, 4 the model's further speed.
    std::vector<std::int32_t> isoSpeeds = {100, 100, 200, 400, 800};
    // The metering codes (3 spot, 5 pattern; 2 centre-weighted on models that have it) and the
    // white-balance codes the camera takes.
    std::vector<std::int32_t> meteringCodes = {3, 5};
    std::vector<std::int32_t> whiteBalanceCodes = {0, 1, 2, 3, 4, 5, 6, 255};
    std::int32_t burstMax = 10;     // most pictures of one burst
    std::int32_t burstMinTime = 200;  // shortest time between burst pictures, ms

    bool AcceptsQuality(std::int32_t code) const;
    bool AcceptsMetering(std::int32_t code) const;
    bool AcceptsWhiteBalance(std::int32_t code) const;
    bool AcceptsIso(std::int32_t code) const
    {
        return code >= 0 && code < static_cast<std::int32_t>(isoSpeeds.size());
    }
    // The speed of an ISO code; 100 for a code the camera does not take.
    std::int32_t IsoSpeed(std::int32_t code) const
    {
        return AcceptsIso(code) ? isoSpeeds[static_cast<std::size_t>(code)] : 100;
    }

    static const std::vector<CameraModelProfile>& All();
    // The profile of that name (case-insensitive), or nullptr.
    static const CameraModelProfile* Find(const std::string& name);
};

}  // namespace korvath::sim
