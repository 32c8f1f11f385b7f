#pragma once
// The camera model Tamric ("Korvath TamricZ"): its identity, name, zoom range and option
// lists. Bias, capture, flash, focus and program modes and metering are the module's shared
// lists.

#include "ModelData.h"

namespace KorV33 {

namespace TamricModel {

// F-number times 10, but "f3.5" carries 36: the value the camera receives and the value stored
// settings hold for that stop.
inline constexpr OptionRow kApertures[] = {
    {"f1.8", 18}, {"f2.0", 20}, {"f2.8", 28}, {"f3.2", 32}, {"f3.5", 36}, {"f4", 40}, {"f4.5", 45},
    {"f5.0", 50}, {"f5.6", 56}, {"f6.3", 63}, {"f7", 70}, {"f8", 80}, {"f9", 90}, {"f10", 100},
};
// The camera's ISO codes.
inline constexpr OptionRow kISOs[] = {{"Auto", 0}, {"100", 1}, {"200", 2}, {"400", 3}};
// The control's resolution codes in the list's own order: the shared quality list and
// "TIFF 2560x1920", to which the control gives 39 as to "TIFF 2288x1520". Both rows stay; a
// lookup by the camera's value finds the earlier one.
inline constexpr OptionRow kQuality[] = {
    {"640x480 Normal Quality", 1, kJpeg},
    {"640x480 High Quality", 4, kJpeg},
    {"1024x768 Normal Quality", 5, kJpeg},
    {"1024x768 High Quality", 6, kJpeg},
    {"1280x960 Normal Quality", 7, kJpeg},
    {"1280x960 High Quality", 8, kJpeg},
    {"1600x1200 Normal Quality", 9, kJpeg},
    {"1600x1200 High Quality", 10, kJpeg},
    {"2048x1536 Normal Quality", 2, kJpeg},
    {"2048x1536 High Quality", 3, kJpeg},
    {"2288x1512 (HQ) Normal Quality", 15, kJpeg},
    {"2288x1512 (XHQ) High Quality", 16, kJpeg},
    {"2288x1712 (HQ) Normal Quality", 13, kJpeg},
    {"2288x1712 (XHQ) High Quality", 14, kJpeg},
    {"3200x2400 (HQ) Normal Quality", 20, kJpeg},
    {"3200x2400 (XHQ) High Quality", 21, kJpeg},
    {"TIFF 640x480", 33, kTiff},
    {"TIFF 1024x768", 34, kTiff},
    {"TIFF 1280x960", 35, kTiff},
    {"TIFF 1600x1200", 36, kTiff},
    {"TIFF 2048x1536", 37, kTiff},
    {"TIFF 2288x1520", 39, kTiff},
    {"TIFF 2288x1712", 38, kTiff},
    {"TIFF 2560x1920", 39, kTiff},
};
// Longest first; every seconds text puts the mark after the number (3.2" is 3.2 s).
// Fractions hold the whole part of 1,000,000 / d.
inline constexpr OptionRow kShutters[] = {
    {"16\"", 16000000}, {"13\"", 13000000}, {"10\"", 10000000}, {"8\"", 8000000}, {"6\"", 6000000}, {"5\"", 5000000},
    {"4\"", 4000000}, {"3.2\"", 3200000}, {"2.5\"", 2500000}, {"2\"", 2000000}, {"1.6\"", 1600000},
    {"1.3\"", 1300000}, {"1\"", 1000000}, {"1/1.3", 769230}, {"1/1.6", 625000}, {"1/2", 500000}, {"1/2.5", 400000},
    {"1/3", 333333}, {"1/4", 250000}, {"1/5", 200000}, {"1/6", 166666}, {"1/8", 125000}, {"1/10", 100000},
    {"1/13", 76923}, {"1/15", 66666}, {"1/20", 50000}, {"1/25", 40000}, {"1/30", 33333}, {"1/40", 25000},
    {"1/50", 20000}, {"1/60", 16666}, {"1/80", 12500}, {"1/100", 10000}, {"1/125", 8000}, {"1/160", 6250},
    {"1/200", 5000}, {"1/250", 4000}, {"1/320", 3125}, {"1/400", 2500}, {"1/500", 2000}, {"1/640", 1562},
    {"1/800", 1250}, {"1/1000", 1000},
};
// The control's white-balance codes; "Cloudy" second.
inline constexpr OptionRow kWhiteBalance[] = {
    {"Auto", 0}, {"Cloudy", 255}, {"Daylight", 1}, {"Fluorescent", 2}, {"Tungsten", 3},
};

inline constexpr ModelData Tamric{
    .className = "Tamric",
    .progId = "KorV331.Tamric",
    .clsid = zel::Guid::parse("{EF5AFF6C-0863-445A-A853-DFF6265939B9}"),
    .iid = zel::Guid::parse("{F63F24A7-9FF9-4BB0-B9B5-331BDD8324E5}"),
    .cameraName = "Korvath TamricZ",
    .cameraType = "TamricZ",
    .zoomMin = 71,
    .zoomMax = 213,
    .apertures = kApertures,
    .bias = SharedLists::Bias,
    .captureModes = SharedLists::CaptureModes,
    .externalFlashModes = SharedLists::ExternalFlashModes,
    .flashModes = SharedLists::FlashModes,
    .focusModes = SharedLists::FocusModes,
    .isos = kISOs,
    .meteringModes = SharedLists::StandardMetering,
    .programModes = SharedLists::ProgramModes,
    .quality = kQuality,
    .shutters = kShutters,
    .whiteBalance = kWhiteBalance,
};

}  // namespace TamricModel

using TamricModel::Tamric;

}  // namespace KorV33
