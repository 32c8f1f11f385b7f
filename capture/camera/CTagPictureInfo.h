#pragma once
// Picture information made from a camera control's 76-byte tag record (little-endian):
// orientation, exposure time, F-number, date text (20 bytes), exposure bias, metering, light
// source, flash used and focal length, with the camera's white-balance setting, ISO code and
// resolution code beside it. The USB and serial cameras differ in their value lists and in how
// the flash field is read.

#include <array>
#include <cstdint>
#include <vector>

#include "camera/ValueList.h"
#include "pictures/CPictureInfo.h"

namespace dravik {

class CTagPictureInfo : public CPictureInfo {
public:
    static constexpr std::size_t kTagBytes = 76;

    // A record shorter than 76 bytes reads as zeros beyond its end.
    CTagPictureInfo(const std::vector<std::uint8_t>& tag, int width, int height, int size, int whiteBalance,
                    int isoSpeed, int resolution);

    std::string GetOrientation() override;
    std::string GetExposureTime() override;
    std::string GetAperture() override;
    std::string GetDate() override;
    std::string GetExposureBias() override;
    std::string GetMeteringMode() override;
    std::string GetLightSource() override;
    std::string GetWhiteBalanceSetting() override;
    std::string GetWhiteBalance() override;
    std::string GetFlash() override;
    std::string GetIsoSpeed() override;
    std::string GetFocalLength() override;
    std::string GetDimensions(const char* format) override;
    std::string GetSize(const char* format) override;
    void SetDimensions(int width, int height) override {
        m_width = width;
        m_height = height;
    }
    int GetResolution() override { return m_resolution; }
    // The ISO speed the picture's own EXIF block records (0: none); when there is one, the ISO
    // text is that value instead of the text of the camera's ISO code (but for code 0, "Auto").
    void SetExifIsoSpeed(int iso) { m_exifIso = iso; }

protected:
    // The class's built-in lists: metering, white balance, ISO.
    virtual const ValueText* MeteringList() const = 0;
    virtual const ValueText* WhiteBalanceList() const = 0;
    virtual const ValueText* IsoList() const = 0;
    // The flash-used code as the class reads the field.
    virtual std::int32_t FlashCode() const = 0;

    std::uint32_t U32(std::size_t offset) const;
    std::int32_t S32(std::size_t offset) const { return static_cast<std::int32_t>(U32(offset)); }
    static std::string ListText(const ValueText* list, int value);

    std::array<std::uint8_t, kTagBytes> m_tag{};
    int m_width, m_height, m_size, m_whiteBalance, m_iso, m_resolution;
    int m_exifIso = 0;
};

class CYarvPictureInfo : public CTagPictureInfo {
public:
    using CTagPictureInfo::CTagPictureInfo;
    CPictureInfo* Clone() override { return new CYarvPictureInfo(*this); }

protected:
    const ValueText* MeteringList() const override;
    const ValueText* WhiteBalanceList() const override;
    const ValueText* IsoList() const override;
    // Only the low byte counts.
    std::int32_t FlashCode() const override { return static_cast<std::int32_t>(U32(64) & 0xFF); }
};

class CTresselPictureInfo : public CTagPictureInfo {
public:
    using CTagPictureInfo::CTagPictureInfo;
    CPictureInfo* Clone() override { return new CTresselPictureInfo(*this); }

protected:
    const ValueText* MeteringList() const override;
    const ValueText* WhiteBalanceList() const override;
    const ValueText* IsoList() const override;
    std::int32_t FlashCode() const override { return S32(64); }
};

}  // namespace dravik
