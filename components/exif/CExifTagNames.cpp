/*
 * Translates a 16-bit tag number into a display name through one sorted table built at compile
 * time. Find does a binary search and returns a view, and GetTagName builds on it, copying the
 * name or falling back to decimal digits. The search depends on the order of the rows, so static
 * assertions check row count and order during the build. The number alone decides the name; the
 * directory a tag came from plays no part.
 */
#include "CExifTagNames.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>

namespace zel {

namespace {

// The views point at string literals, so a name returned by Find stays valid for the whole run of
// the program.
struct TagName {
  std::uint16_t tag;
  std::string_view name;
};

// Sorted by tag number for the binary search.
constexpr TagName kNames[] = {
    // GPS directory
    {0, "GPSVersionID"}, {1, "GPSLatitudeRef"}, {2, "GPSLatitude"}, {3, "GPSLongitudeRef"},
    {4, "GPSLongitude"}, {5, "GPSAltitudeRef"}, {6, "GPSAltitude"}, {7, "GPSTimeStamp"},
    {8, "GPSSatellites"}, {9, "GPSStatus"}, {10, "GPSMeasureMode"}, {11, "GPSDOP"},
    {12, "GPSSpeedRef"}, {13, "GPSSpeed"}, {14, "GPSTrackRef"}, {15, "GPSTrack"},
    {16, "GPSImgDirectionRef"}, {17, "GPSImgDirection"}, {18, "GPSMapDatum"},
    {19, "GPSDestLatitudeRef"}, {20, "GPSDestLatitude"}, {21, "GPSDestLongitudeRef"},
    {22, "GPSDestLongitude"}, {23, "GPSDestBearingRef"}, {24, "GPSDestBearing"},
    {25, "GPSDestDistanceRef"}, {26, "GPSDestDistance"},
    // TIFF
    {254, "IFDType"}, {255, "IFDSubType"}, {256, "ImageWidth"}, {257, "ImageHeight"},
    {258, "BitsPerSample"}, {259, "Compression"}, {262, "PhotometricInterpretation"},
    {263, "Thresholding"}, {264, "DitheringCellWidth"}, {265, "DitheringCellHeight"},
    {266, "ByteOrder"}, {269, "DocumentName"}, {270, "ImageDescription"}, {271, "Make"},
    {272, "Model"}, {273, "StripOffsets"}, {274, "Orientation"}, {277, "SamplesPerPixel"},
    {278, "RowsPerStrip"}, {279, "StripByteCounts"}, {280, "MinSampleLevel"},
    {281, "MaxSampleLevel"}, {282, "XResolution"}, {283, "YResolution"},
    {284, "PlanarConfiguration"}, {285, "PageName"}, {286, "XPosition"}, {287, "YPosition"},
    {288, "FreeBlockOffset"}, {289, "FreeBlockCounts"}, {290, "GreyResponseUnit"},
    {291, "GreyResponseCurve"}, {292, "T4Options"}, {293, "T6Options"},
    {296, "ResolutionUnit"}, {297, "PageNumber"}, {300, "ColorResponseUnit"},
    {301, "TransferFunction"}, {305, "Software"}, {306, "DateTime"}, {315, "Artist"},
    {316, "HostComputer"}, {317, "Predictor"}, {318, "WhitePoint"},
    {319, "PrimaryChromaticities"}, {320, "ColorMap"}, {321, "HalfToneHints"},
    {322, "TileWidth"}, {323, "TileHeight"}, {324, "TileOffsets"}, {325, "TileByteCounts"},
    {326, "BadFaxLines"}, {327, "CleanFaxData"}, {328, "ConsecutiveBadFaxLines"},
    {330, "SubIFD"}, {332, "Inkset"}, {333, "InkNames"}, {334, "NumberOfInks"},
    {336, "DotRange"}, {337, "TargetPrinter"}, {338, "ExtraSamples"}, {339, "SampleFormat"},
    {340, "SMinSampleValue"}, {341, "SMaxSampleValue"}, {347, "JPEGTables"},
    // JPEG and YCbCr
    {512, "JPEGProcess"}, {513, "JPEGInterchangeFormat"}, {514, "JPEGInterchangeFormatLength"},
    {515, "JPEGRestartInterval"}, {517, "JPEGLosslessPredictors"}, {518, "JPEGPointTransform"},
    {519, "JPEGQTables"}, {520, "JPEGDCTables"}, {521, "JPEGACTables"},
    {529, "YCbCrCoefficients"}, {530, "YCbCrSubSampling"}, {531, "YCbCrPositioning"},
    {532, "ReferenceBlackWhite"},
    // EXIF
    {33432, "Copyright"}, {33434, "ExposureTime"}, {33437, "FNumber"},
    {34665, "ExifIFDPointer"}, {34850, "ExposureProgram"}, {34852, "SpectralSensitivity"},
    {34853, "GPSInfoIFDPointer"}, {34855, "ISOSpeedRatings"}, {34856, "OECF"},
    {36864, "ExifVersion"}, {36867, "DateTimeOriginal"}, {36868, "DateTimeDigitized"},
    {37121, "ComponentsConfiguration"}, {37122, "CompressedBitsPerPixel"},
    {37377, "ShutterSpeedValue"}, {37378, "ApertureValue"}, {37379, "BrightnessValue"},
    {37380, "ExposureBiasValue"}, {37381, "MaxApertureValue"}, {37382, "SubjectDistance"},
    {37383, "MeteringMode"}, {37384, "LightSource"}, {37385, "Flash"}, {37386, "FocalLength"},
    {37396, "SubjectArea"}, {37500, "MakerNote"}, {37510, "UserComment"},
    {37520, "SubSecTime"}, {37521, "SubSecTimeOriginal"}, {37522, "SubSecTimeDigitized"},
    {40960, "FlashPixVersion"}, {40961, "ColorSpace"}, {40962, "PixelXDimension"},
    {40963, "PixelYDimension"}, {40964, "RelatedSoundFile"},
    {40965, "InteroperabilityIFDPointer"}, {41483, "FlashEnergy"},
    {41484, "SpatialFrequencyResponse"}, {41486, "FocalPlaneXResolution"},
    {41487, "FocalPlaneYResolution"}, {41488, "FocalPlaneResolutionUnit"},
    {41492, "SubjectLocation"}, {41493, "ExposureIndex"}, {41495, "SensingMethod"},
    {41728, "FileSource"}, {41729, "SceneType"}, {41730, "CFAPattern"},
    {41985, "CustomRendered"}, {41986, "ExposureMode"}, {41987, "WhiteBalance"},
    {41988, "DigitalZoomRatio"}, {41989, "FocalLengthIn35mmFilm"},
    {41990, "SceneCaptureType"}, {41991, "GainControl"}, {41992, "Contrast"},
    {41993, "Saturation"}, {41994, "Sharpness"}, {41995, "DeviceSettingDescription"},
    {41996, "SubjectDistanceRange"}, {42016, "ImageUniqueID"},
};

// The array takes its size from the initialisers, so this count must change together with any row
// added or removed. It catches a row dropped or inserted by accident, which the order check alone
// would accept.
static_assert(std::size(kNames) == 165, "the name table has 165 rows");

// Compares each row with the one before it, hence the start at 1. The test is >=, so a repeated
// tag fails as well as a misplaced one; with duplicates the search would reach just the first of
// them.
constexpr bool SortedByTag() {
  for (std::size_t i = 1; i < std::size(kNames); ++i)
    if (kNames[i - 1].tag >= kNames[i].tag)
      return false;
  return true;
}
static_assert(SortedByTag(), "the name table is sorted by tag");

} // namespace

// The search finds the first row whose tag is not below the wanted one, which takes about eight
// comparisons for 165 rows. That row may belong to a higher tag: 260 is not listed and lands on
// 262, so the result must still be compared with the request.
std::string_view CExifTagNames::Find(std::uint16_t tag) {
  const auto* end = std::end(kNames);
  // The comparison takes a row on the left and a bare number on the right, so no dummy TagName has
  // to be built for the search.
  const auto* it = std::lower_bound(std::begin(kNames), end, tag,
                                    [](const TagName& n, std::uint16_t t) { return n.tag < t; });
  // The end test has to come first: a tag above the last row, 42016, leaves the iterator at the
  // end, where there is nothing to read.
  if (it != end && it->tag == tag)
    return it->name;
  return {};
}

std::string CExifTagNames::GetTagName(std::uint16_t tag) {
  // An empty view is the sign for "not found", so a row with an empty name would be shown by its
  // digits.
  if (auto name = Find(tag); !name.empty())
    return std::string(name);
  // The largest tag, 65535, needs five characters, so the conversion cannot run out of room and
  // its error code can be ignored.
  char digits[8];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, unsigned(tag));
  (void)ec;
  // to_chars writes no terminating zero, so the string is built from the two ends of the digits.
  return std::string(digits, end);
}

} // namespace zel
