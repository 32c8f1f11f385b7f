#pragma once
// The camera model Halvik ("Korvath HalvikZ"): its identity, name, zoom range and option
// lists. Apertures, picture quality, shutter speeds and white balance are its own; the other
// eight lists are Fennor's.

#include "Fennor.h"
#include "ModelData.h"

namespace KorV33 {

namespace HalvikModel {

// F-number times 10; of the whole f-numbers only f2.0 has a decimal.
inline constexpr OptionRow kApertures[] = {
    {"f1.8", 18}, {"f2.0", 20}, {"f2.8", 28}, {"f3.2", 32}, {"f3.5", 35}, {"f4", 40}, {"f4.5", 45},
    {"f4.8", 48}, {"f5.6", 56}, {"f6.3", 63}, {"f7.1", 71}, {"f8", 80}, {"f9", 90}, {"f10", 100},
};
// The standard quality list up to 1600x1200, in the same order.
inline constexpr OptionRow kQuality[] = {
    {"640x480 Normal Quality", 1, kJpeg},
    {"640x480 High Quality", 4, kJpeg},
    {"1024x768 Normal Quality", 5, kJpeg},
    {"1024x768 High Quality", 6, kJpeg},
    {"1280x960 Normal Quality", 7, kJpeg},
    {"1280x960 High Quality", 8, kJpeg},
    {"1600x1200 Normal Quality", 9, kJpeg},
    {"1600x1200 High Quality", 10, kJpeg},
    {"TIFF 640x480", 33, kTiff},
    {"TIFF 1024x768", 34, kTiff},
    {"TIFF 1280x960", 35, kTiff},
    {"TIFF 1600x1200", 36, kTiff},
};
// Longest first; every seconds text puts the mark after the number (3.2" is 3.2 s).
// Fractions hold the whole part of 1,000,000 / d; the list ends at 1/800.
inline constexpr OptionRow kShutters[] = {
    {"16\"", 16000000}, {"13\"", 13000000}, {"10\"", 10000000}, {"8\"", 8000000}, {"6\"", 6000000},
    {"5\"", 5000000}, {"4\"", 4000000}, {"3.2\"", 3200000}, {"2.5\"", 2500000}, {"2\"", 2000000},
    {"1.6\"", 1600000}, {"1.3\"", 1300000}, {"1\"", 1000000}, {"1/1.3", 769230}, {"1/1.6", 625000},
    {"1/2", 500000}, {"1/2.5", 400000}, {"1/3", 333333}, {"1/4", 250000}, {"1/5", 200000}, {"1/6", 166666},
    {"1/8", 125000}, {"1/10", 100000}, {"1/13", 76923}, {"1/15", 66666}, {"1/20", 50000}, {"1/25", 40000},
    {"1/30", 33333}, {"1/40", 25000}, {"1/50", 20000}, {"1/60", 16666}, {"1/80", 12500}, {"1/100", 10000},
    {"1/125", 8000}, {"1/160", 6250}, {"1/200", 5000}, {"1/250", 4000}, {"1/320", 3125}, {"1/400", 2500},
    {"1/500", 2000}, {"1/640", 1562}, {"1/800", 1250},
};
// The control's white-balance codes: one plain fluorescent row.
inline constexpr OptionRow kWhiteBalance[] = {
    {"Auto", 0}, {"Cloudy", 255}, {"Daylight", 1}, {"Fluorescent", 2}, {"Tungsten", 3},
};

inline constexpr ModelData Halvik{
    .className = "Halvik",
    .progId = "KorV331.Halvik",
    .clsid = zel::Guid::parse("{569B55FE-4E00-4D11-8E61-CFFDF61C025D}"),
    .iid = zel::Guid::parse("{AFB38B37-ECF9-4867-82C4-6F6B0153BAD4}"),
    .cameraName = "Korvath HalvikZ",
    .cameraType = "HalvikZ",
    .zoomMin = 71,
    .zoomMax = 213,
    .apertures = kApertures,
    .bias = Fennor.bias,
    .captureModes = Fennor.captureModes,
    .externalFlashModes = Fennor.externalFlashModes,
    .flashModes = Fennor.flashModes,
    .focusModes = Fennor.focusModes,
    .isos = Fennor.isos,
    .meteringModes = Fennor.meteringModes,
    .programModes = Fennor.programModes,
    .quality = kQuality,
    .shutters = kShutters,
    .whiteBalance = kWhiteBalance,
};

}  // namespace HalvikModel

using HalvikModel::Halvik;

}  // namespace KorV33
