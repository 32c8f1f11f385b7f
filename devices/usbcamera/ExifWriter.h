#pragma once
// Builds the TIFF structure (little-endian) that carries EXIF data: IFD0 with the picture's
// identity and a pointer to the EXIF directory holding the exposure settings. The same
// structure is the APP1 block of a JPEG picture and the body of a raw picture.

#include <cstdint>
#include <string>
#include <vector>

#include "CaptureSettings.h"

namespace korvath::sim {

class ExifWriter {
public:
    // The TIFF structure alone, starting "II*\0" (or the given 4-byte signature).
    static std::vector<std::uint8_t> Build(const CaptureSettings& settings, std::int32_t pictureNumber,
                                           std::uint32_t width, std::uint32_t height,
                                           const char signature[4] = "II*");
    // "YYYY:MM:DD HH:MM:SS" of a camera time.
    static std::string DateText(std::int64_t cameraTime);
    // EXIF codes of the camera's settings.
    static std::uint16_t LightSource(std::int32_t whiteBalance);
    static std::uint16_t FlashCode(std::int32_t flash);
};

}  // namespace korvath::sim
