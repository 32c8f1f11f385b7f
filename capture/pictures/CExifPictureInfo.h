#pragma once
// Picture information read from a picture's own EXIF block: all twelve texts are made once,
// when the object is built from the parsed block.

#include "pictures/CPictureInfo.h"

namespace dravik {

class CTiffFile;

class CExifPictureInfo : public CPictureInfo {
public:
    // No file: every text empty. Errors of the reader leave the constructor.
    explicit CExifPictureInfo(const CTiffFile* file);

    std::string GetOrientation() override { return m_orientation; }
    std::string GetExposureTime() override { return m_exposureTime; }
    std::string GetAperture() override { return m_aperture; }
    std::string GetDate() override { return m_date; }
    std::string GetExposureBias() override { return m_exposureBias; }
    std::string GetMeteringMode() override { return m_meteringMode; }
    std::string GetLightSource() override { return m_lightSource; }
    std::string GetWhiteBalanceSetting() override { return GetLightSource(); }
    std::string GetWhiteBalance() override { return GetLightSource(); }
    std::string GetFlash() override { return m_flash; }
    std::string GetIsoSpeed() override { return m_isoSpeed; }
    std::string GetFocalLength() override { return m_focalLength; }
    std::string GetDimensions(const char*) override { return m_dimensions; }
    std::string GetSize(const char*) override { return m_size; }
    void SetDimensions(int, int) override {}
    CPictureInfo* Clone() override;
    int GetResolution() override { return 0; }

    // The texts of single values, as the constructor makes them.
    static std::string OrientationText(std::uint32_t value);
    static std::string ExposureTimeText(std::int32_t numerator, std::int32_t denominator);
    static std::string DecimalText(std::int32_t numerator, std::int32_t denominator, const char* unit);
    static std::string MeteringText(std::uint32_t value);
    static std::string LightSourceText(std::uint32_t value);
    static std::string FlashText(std::uint32_t value);

private:
    std::string m_orientation;
    std::string m_exposureTime;
    std::string m_aperture;
    std::string m_date;
    std::string m_exposureBias;
    std::string m_meteringMode;
    std::string m_lightSource;
    std::string m_flash;
    std::string m_isoSpeed;
    std::string m_focalLength;
    std::string m_dimensions;
    std::string m_size;
};

}  // namespace dravik
