#pragma once
// The camera model Norlen ("Korvath NorlenZ"): its identity, name, zoom range and option
// lists. Apertures, picture quality, shutter speeds and white balance are its own (Lomarr
// shares its quality and white-balance lists); the other eight are the module's shared lists.
// The class and interface ids were minted for this module and never change.

#include "ModelData.h"

namespace KorV33 {

namespace NorlenModel {

// F-number times 10; every text has one decimal.
inline constexpr OptionRow kApertures[] = {
    {"f1.8", 18}, {"f2.0", 20}, {"f2.3", 23}, {"f2.6", 26}, {"f2.8", 28}, {"f3.2", 32},
    {"f3.6", 36}, {"f4.0", 40}, {"f4.5", 45}, {"f5.0", 50}, {"f5.6", 56}, {"f6.3", 63},
    {"f7.0", 70}, {"f8.0", 80}, {"f9.0", 90}, {"f10.0", 100},
};
// The standard quality list without the sizes above 2048x1536, in the same order.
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
    {"TIFF 640x480", 33, kTiff},
    {"TIFF 1024x768", 34, kTiff},
    {"TIFF 1280x960", 35, kTiff},
    {"TIFF 1600x1200", 36, kTiff},
    {"TIFF 2048x1536", 37, kTiff},
};
// Longest first; every seconds text puts the mark after the number (3.5" is 3.5 s).
// Fractions hold the whole part of 1,000,000 / d; no 1/2.5 row.
inline constexpr OptionRow kShutters[] = {
    {"16\"", 16000000}, {"13\"", 13000000}, {"10\"", 10000000}, {"8\"", 8000000}, {"6\"", 6000000},
    {"5\"", 5000000}, {"4\"", 4000000}, {"3.5\"", 3500000}, {"2.5\"", 2500000}, {"2\"", 2000000},
    {"1.6\"", 1600000}, {"1.3\"", 1300000}, {"1\"", 1000000}, {"1/1.3", 769230}, {"1/1.6", 625000},
    {"1/2", 500000}, {"1/3", 333333}, {"1/4", 250000}, {"1/5", 200000}, {"1/6", 166666}, {"1/8", 125000},
    {"1/10", 100000}, {"1/13", 76923}, {"1/15", 66666}, {"1/20", 50000}, {"1/25", 40000}, {"1/30", 33333},
    {"1/40", 25000}, {"1/50", 20000}, {"1/60", 16666}, {"1/80", 12500}, {"1/100", 10000}, {"1/125", 8000},
    {"1/160", 6250}, {"1/200", 5000}, {"1/250", 4000}, {"1/320", 3125}, {"1/400", 2500}, {"1/500", 2000},
    {"1/650", 1538}, {"1/800", 1250},
};
// The control's white-balance codes: one plain fluorescent row.
inline constexpr OptionRow kWhiteBalance[] = {
    {"Auto", 0}, {"Cloudy", 255}, {"Daylight", 1}, {"Fluorescent", 2}, {"Tungsten", 3},
};

inline constexpr ModelData Norlen{
    .className = "Norlen",
    .progId = "KorV331.Norlen",
    .clsid = zel::Guid::parse("{2C3208EE-B9D6-449C-A48F-DB2C00E2C5F0}"),
    .iid = zel::Guid::parse("{AB06422A-0DBA-443E-B93C-F527E7A9FAED}"),
    .cameraName = "Korvath NorlenZ",
    .cameraType = "NorlenZ",
    .zoomMin = 71,
    .zoomMax = 213,
    .apertures = kApertures,
    .bias = SharedLists::Bias,
    .captureModes = SharedLists::CaptureModes,
    .externalFlashModes = SharedLists::ExternalFlashModes,
    .flashModes = SharedLists::FlashModes,
    .focusModes = SharedLists::FocusModes,
    .isos = SharedLists::StandardISOs,
    .meteringModes = SharedLists::StandardMetering,
    .programModes = SharedLists::ProgramModes,
    .quality = kQuality,
    .shutters = kShutters,
    .whiteBalance = kWhiteBalance,
};

}  // namespace NorlenModel

using NorlenModel::Norlen;

}  // namespace KorV33
