#pragma once
// What the type library YARVNVLib gives the control's clients: the identities of the
// library, the class and its two interfaces, the enumerations of the camera's codes, and
// the records that some members exchange. A client includes this header as it would import
// the type library; it calls the control only late-bound, by dispatch id.
//
// A record crosses a dispatch call as a byte array holding exactly the record's bytes:
// its fields little-endian at the offsets declared here, which are the bytes of the
// camera's data register. RecordBytes and RecordFrom convert between the two.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "automation/Guid.h"
#include "automation/SafeArray.h"

namespace YARVNVLib {

inline constexpr zel::Guid LIBID_YARVNVLib = zel::Guid::parse("{91E86EA7-B358-44DB-B236-8D7189A6AD11}");
inline constexpr zel::Guid CLSID_YarvNVControl = zel::Guid::parse("{6C00B660-A540-4D26-83AC-6B1A61796802}");
inline constexpr zel::Guid IID_IYarvNVControl = zel::Guid::parse("{A4DE9844-1EB6-4D56-B22A-8221BF00367F}");
inline constexpr zel::Guid DIID__IYarvNVControlEvents = zel::Guid::parse("{058845C7-4FF8-46B1-9847-C3489C58EBE2}");
inline constexpr const char* kProgId = "YarvNV.YarvNVControl.1";
inline constexpr const char* kVersionIndependentProgId = "YarvNV.YarvNVControl";

// Dispatch ids of the events.
inline constexpr std::int32_t DISPID_FileProgress = 1;
inline constexpr std::int32_t DISPID_CommandDone = 2;

// --- enumerations ---
enum YarvCaptureMode : std::int32_t { YARV_CM_NORMAL = 0, YARV_CM_CONTINUOUS = 1, YARV_CM_BUFFER = 2 };
enum YarvFlash : std::int32_t {
    YARV_FLASH_AUTO = 0,
    YARV_FLASH_ON = 1,
    YARV_FLASH_OFF = 2,
    YARV_FLASH_RED = 3,
    YARV_FLASH_SLOW_SYNC = 4,
};
enum YarvProtect : std::int32_t { PROTECT_OFF = 0, PROTECT_ON = 1 };
enum YarvImageOrientation : std::int32_t {
    YARV_TOP_LEFT = 1,
    YARV_TOP_RIGHT = 2,
    YARV_BOTTOM_RIGHT = 3,
    YARV_BUTTOM_RIGHT = 4,
    YARV_LEFT_TOP = 5,
    YARV_RIGHT_TOP = 6,
    YARV_RIGHT_BUTTOM = 7,
    YARV_LEFT_BUTTOM = 8,
};
enum YarvMetering : std::int32_t { YARV_METERING_SPOT = 3, YARV_METERING_PATTERN = 5 };
enum YarvFlashUsed : std::int32_t { FLASH_NOT_USED = 0, FLASH_USED = 1 };
enum YarvWhiteBalance : std::int32_t {
    YARV_WB_AUTO = 0,
    YARV_WB_DAYLIGHT = 1,
    YARV_WB_FLUORESCENT = 2,
    YARV_WB_TUNGSTEN = 3,
    YARV_WB_DAYLIGHT_FLUORESCENT = 4,
    YARV_WB_DAY_WHITE_FLUORESCENT = 5,
    YARV_WB_COOL_WHITE_FLUORESCENT = 6,
    YARV_WB_CLOUDY = 255,
};
enum YarvCardType : std::int32_t {
    YARV_CARD_NOT_DETECTED = 0,
    YARV_CARD_SMART_MEDIA_OFF = 1,
    YARV_CARD_SMART_MEDIA_ON = 2,
    YARV_CARD_COMPACT_FLASH = 16,
    YARV_CARD_MICRO_DRIVE = 256,
    YARV_CARD_ERROR = 255,
};
enum YarvExposureMode : std::int32_t {
    YARV_EXPOSURE_MANUAL = 1,
    YARV_EXPOSURE_AUTO = 2,
    YARV_EXPOSURE_APERTURE_PRIORITY = 3,
    YARV_EXPOSURE_SHUTTER_PRIORITY = 4,
};
// Picture-quality codes; several names share a value.
enum YarvResolution : std::int32_t {
    YARV_640_480_JPEG_TYPE_N = 1,
    YARV_640_480_JPEG_TYPE_H = 4,
    YARV_1024_768_JPEG_TYPE_N = 5,
    YARV_1024_768_JPEG_TYPE_H = 6,
    YARV_1280_960_JPEG_TYPE_N = 7,
    YARV_1280_960_JPEG_TYPE_H = 8,
    YARV_1368_1024_JPEG_TYPE_N = 11,
    YARV_1368_1024_JPEG_TYPE_H = 12,
    YARV_1600_1200_JPEG_TYPE_N = 9,
    YARV_1600_1200_JPEG_TYPE_H = 10,
    YARV_2048_1536_JPEG_TYPE_N = 2,
    YARV_2048_1536_JPEG_TYPE_H = 3,
    YARV_2272_1704_JPEG_TYPE_N = 13,
    YARV_2272_1704_JPEG_TYPE_H = 14,
    YARV_2288_1712_JPEG_TYPE_N = 13,
    YARV_2288_1712_JPEG_TYPE_H = 14,
    YARV_2288_1520_JPEG_TYPE_N = 15,
    YARV_2288_1520_JPEG_TYPE_H = 16,
    YARV_2560_1920_JPEG_TYPE_N = 15,
    YARV_2560_1920_JPEG_TYPE_H = 16,
    YARV_2816_2112_JPEG_TYPE_N = 17,
    YARV_2560_1696_JPEG_TYPE_N = 17,
    YARV_2560_1696_JPEG_TYPE_H = 18,
    YARV_2816_2112_JPEG_TYPE_H = 19,
    YARV_3200_2400_JPEG_TYPE_N = 20,
    YARV_3200_2400_JPEG_TYPE_H = 21,
    YARV_640_480_TIFF = 33,
    YARV_1024_768_TIFF = 34,
    YARV_1280_960_TIFF = 35,
    YARV_1368_1024_TIFF = 38,
    YARV_1600_1200_TIFF = 36,
    YARV_2048_1536_TIFF = 37,
    YARV_2272_1704_TIFF = 38,
    YARV_2288_1712_TIFF = 38,
    YARV_2288_1520_TIFF = 39,
    YARV_2560_1920_TIFF = 39,
    YARV_2560_1696_TIFF = 40,
    YARV_2560_1920_RAW = 49,
    YARV_1600_1200_TIFF_2 = 32,
    YARV_2048_1536_TIFF_2 = 33,
    YARV_2272_1704_TIFF_2 = 34,
};

// --- records: the byte layouts of the camera's data registers ---
struct YarvSFraction {
    std::int32_t nNumerator;
    std::int32_t nDenominator;
};
struct YarvFraction {
    std::uint32_t nNumerator;
    std::uint32_t nDenominator;
};

// Data register 124.
struct YarvCustomValue {
    std::int32_t nFlashMode;
    std::int32_t nSpotMacro;
    std::int32_t nFocal_length_numerator;
    std::int32_t nFocal_length_denominator;
    std::int32_t nAperture_numerator;
    std::int32_t nAperture_denominator;
    std::int32_t nExposureTime;
    std::int32_t nExpoBias_numerator;
    std::int32_t nExpoBias_denominator;
    std::int32_t nFocusMode;
    std::int32_t nWhiteBalanceMode;
    std::int32_t nIsoMode;
    std::int32_t nEZoom;
    std::int32_t nFunctionMode;
    std::int32_t nResolutionMode;
    std::int32_t nProgramMode;
};

// Data register 87.
struct YarvCaptureProp {
    YarvCaptureMode take_mode;
    std::int32_t continuous_number;
    std::int32_t continuous_time;
    std::int32_t external_flash_mode;
    std::int32_t tp_option_1;
    std::int32_t tp_option_2;
    std::int32_t continuous_max_number;
    std::int32_t continuous_min_time;
};

// Data register 46.
struct YarvCameraProp {
    YarvResolution res_select;
    YarvFlash flash_ctl;
    std::int32_t picture_count;
    std::int32_t remaining_count;
    std::int16_t battery_status;  // followed by 2 bytes of padding
    std::int32_t extnal_picture_count;
    std::int32_t extnal_remaining_count;
    std::int32_t extnal_m_count;
};

// Data register 47.
struct YarvPictureProp {
    std::int32_t picture_size;
    std::int32_t thumbnail_size;
    std::int32_t audio_size;
    YarvResolution res_select;
    YarvProtect protect_mode;
    std::int32_t time_val;  // camera time: seconds since 1970 of the camera's clock
    std::int32_t picture_count;
    YarvCaptureMode taken_mode;
};

// Data register 74.
struct YarvPicTagProp {
    YarvImageOrientation image_orientation;
    YarvSFraction Exposure_Time;
    YarvSFraction F_Number;
    std::uint8_t date_time[20];
    YarvSFraction Exposure_Bias;
    YarvSFraction Subject_Distance;
    YarvMetering metering_mode;
    YarvWhiteBalance light_source;
    YarvFlashUsed FLASH_USED;
    YarvSFraction Focal_Length;
};

// Data register 67.
struct YarvMemoryProp {
    YarvCardType card_type;
    std::uint8_t manufacture_name[32];
    std::uint8_t card_name[32];
    std::int32_t memory_size;
    std::int32_t memory_free;
    std::int32_t mc_option_1;
    std::int32_t mc_option_2;
    std::int32_t mc_option_3;
};

// Data register 91. An 8-character folder name leaves no room for a terminating zero.
struct YarvFolderProp {
    std::uint8_t folder_name[8];
    std::int32_t folder_attribution;
    std::int32_t folder_time_val;
};

// Data register 102.
struct YarvExposureProp {
    YarvExposureMode program_mode;
    std::int32_t aperture_number_numerator;
    std::int32_t aperture_number_denominator;
    std::int32_t Exposure_Time;
    std::int32_t em_option_1;
};

static_assert(std::endian::native == std::endian::little, "records are the camera's little-endian bytes");
static_assert(sizeof(YarvCustomValue) == 64 && sizeof(YarvCaptureProp) == 32 && sizeof(YarvCameraProp) == 32 &&
              sizeof(YarvPictureProp) == 32 && sizeof(YarvPicTagProp) == 76 && sizeof(YarvMemoryProp) == 88 &&
              sizeof(YarvFolderProp) == 16 && sizeof(YarvExposureProp) == 20 && sizeof(YarvSFraction) == 8 &&
              sizeof(YarvFraction) == 8);

// A record as the byte array that carries it through a dispatch call.
template <class Record>
zel::SafeArray RecordBytes(const Record& record)
{
    static_assert(std::is_trivially_copyable_v<Record>);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
    return zel::SafeArray::fromBytes(std::vector<std::uint8_t>(p, p + sizeof(Record)));
}

// An empty (all zero) record's byte array, for a getter to fill.
template <class Record>
zel::SafeArray RecordBuffer()
{
    return zel::SafeArray::fromBytes(std::vector<std::uint8_t>(sizeof(Record), 0));
}

// The record held by a byte array; missing bytes are zero.
template <class Record>
Record RecordFrom(const zel::SafeArray& bytes)
{
    static_assert(std::is_trivially_copyable_v<Record>);
    Record record{};
    const std::vector<std::uint8_t>& b = bytes.bytes();
    std::memcpy(&record, b.data(), std::min(b.size(), sizeof(Record)));
    return record;
}

}  // namespace YARVNVLib
