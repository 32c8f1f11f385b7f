#pragma once
// The camera settings a picture is taken with, as the camera codes them.

#include <cstdint>
#include <string>

namespace korvath::sim {

struct CaptureSettings {
    std::int32_t quality = 1;        // resolution code
    std::int32_t isoCode = 0;        // the model's ISO code (0 auto; see CameraModelProfile::isoSpeeds)
    std::int32_t isoSpeed = 100;     // the speed in ISO units
    std::int32_t metering = 5;       // 2 centre-weighted, 3 spot, 5 pattern
    std::int32_t whiteBalance = 0;   // camera code
    std::int32_t flash = 0;          // camera code
    std::int32_t programMode = 2;    // 1 manual, 2 auto, 3 aperture, 4 shutter priority
    std::int32_t aperture = 28;      // f-number times 10
    std::int32_t shutterUs = 1250;   // exposure time, microseconds
    std::int32_t biasTenths = 0;     // exposure compensation, tenths of an EV
    std::int32_t zoom = 0;           // focal length, tenths of a millimetre
    std::int32_t focusPosition = 0;
    std::int32_t takeMode = 0;       // 0 normal, 1 continuous, 2 buffer
    std::int64_t cameraTime = 0;     // seconds since 1970 of the camera's wall clock
    std::string cameraName;          // EXIF Model
};

}  // namespace korvath::sim
