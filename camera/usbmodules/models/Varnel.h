#pragma once
// The camera model Varnel ("Korvath VarnelZ"): its identity, name, zoom range and option
// lists. Bias, capture, flash, focus and program modes are the module's shared lists;
// its ISO, metering, white-balance and quality codes are the camera's own and pass unchanged.

#include "ModelData.h"

namespace KorV33 {

namespace VarnelModel {

// F-number times 10.
inline constexpr OptionRow kApertures[] = {
    {"f2.4", 24}, {"f2.5", 25}, {"f2.8", 28}, {"f3.2", 32}, {"f3.5", 35}, {"f4", 40},
    {"f4.5", 45}, {"f5.0", 50}, {"f5.6", 56}, {"f6.3", 63}, {"f7.1", 71}, {"f8", 80},
};
// The camera's own ISO codes, beyond the control's table: eleven speeds, 50 last with code 10.
// The two-digit speeds keep a leading blank so that every speed text has three characters.
inline constexpr OptionRow kISOs[] = {
    {"Auto", 0}, {" 64", 1}, {" 80", 2}, {"100", 3}, {"125", 4}, {"160", 5},
    {"200", 6},  {"250", 7}, {"320", 8}, {"400", 9}, {" 50", 10},
};
// The metering-mode codes of the picture tags, which the camera takes as they are.
inline constexpr OptionRow kMetering[] = {{"Pattern", 5}, {"CenterWeightedAverage", 2}, {"Spot", 3}};
// The camera's own resolution codes in ascending order. 48 is a TIFF although the generic rule
// names pictures from 48 on raw: the row's kind names the picture.
inline constexpr OptionRow kQuality[] = {
    {"JPEG  640x480 Compression=2 to 1", 1, kJpeg},
    {"JPEG 2048x1536 Compression=2 to 1", 2, kJpeg},
    {"JPEG 2048x1536 Compression=5 to 1", 3, kJpeg},
    {"JPEG  640x480 Compression=5 to 1", 4, kJpeg},
    {"JPEG 1024x768 Compression=2 to 1", 5, kJpeg},
    {"JPEG 1024x768 Compression=6 to 1", 6, kJpeg},
    {"JPEG 1280x960 Compression=2 to 1", 7, kJpeg},
    {"JPEG 1280x960 Compression=5 to 1", 8, kJpeg},
    {"JPEG 1600x1200 Compression=2 to 1", 9, kJpeg},
    {"JPEG 1600x1200 Compression=5 to 1", 10, kJpeg},
    {"JPEG 2288x1712 Compression=2 to 1", 13, kJpeg},
    {"JPEG 2288x1712 Compression=5 to 1", 14, kJpeg},
    {"JPEG 2592x1944 Compression=2 to 1", 15, kJpeg},
    {"JPEG 2592x1944 Compression=5 to 1", 16, kJpeg},
    {"JPEG 3264x2176 Compression=2 to 1", 17, kJpeg},
    {"JPEG 3264x2176 Compression=4 to 1", 18, kJpeg},
    {"JPEG 3264x2448 Compression=2 to 1", 19, kJpeg},
    {"JPEG 3264x2448 Compression=4 to 1", 20, kJpeg},
    {"TIFF  640x480", 33, kTiff},
    {"TIFF 1024x768", 34, kTiff},
    {"TIFF 1280x960", 35, kTiff},
    {"TIFF 1600x1200", 36, kTiff},
    {"TIFF 2048x1536", 37, kTiff},
    {"TIFF 2288x1712", 38, kTiff},
    {"TIFF 2592x1944", 39, kTiff},
    {"TIFF 3264x2176", 41, kTiff},
    {"TIFF 3264x2448", 48, kTiff},
    {"RAW 3280x2453", 49, kRaw},
};
// Longest first; every seconds text puts the mark after the number (3.2" is 3.2 s).
// Fractions hold the whole part of 1,000,000 / d.
inline constexpr OptionRow kShutters[] = {
    {"15\"", 15000000}, {"13\"", 13000000}, {"10\"", 10000000}, {"8\"", 8000000}, {"6\"", 6000000}, {"5\"", 5000000},
    {"4\"", 4000000}, {"3.2\"", 3200000}, {"2.5\"", 2500000}, {"2\"", 2000000}, {"1.6\"", 1600000},
    {"1.3\"", 1300000}, {"1\"", 1000000}, {"1/1.3", 769230}, {"1/1.6", 625000}, {"1/2", 500000}, {"1/2.5", 400000},
    {"1/3", 333333}, {"1/4", 250000}, {"1/5", 200000}, {"1/6", 166666}, {"1/8", 125000}, {"1/10", 100000},
    {"1/13", 76923}, {"1/15", 66666}, {"1/20", 50000}, {"1/25", 40000}, {"1/30", 33333}, {"1/40", 25000},
    {"1/50", 20000}, {"1/60", 16666}, {"1/80", 12500}, {"1/100", 10000}, {"1/125", 8000}, {"1/160", 6250},
    {"1/200", 5000}, {"1/250", 4000}, {"1/320", 3125}, {"1/400", 2500}, {"1/500", 2000}, {"1/640", 1562},
    {"1/800", 1250}, {"1/1000", 1000}, {"1/1250", 800}, {"1/1600", 625}, {"1/2000", 500}, {"1/2500", 400},
    {"1/3200", 312}, {"1/4000", 250},
};
// The camera's own white-balance codes; no 2, and "Cloudy Weather" carries 255, not 11.
inline constexpr OptionRow kWhiteBalance[] = {
    {"Auto", 0},
    {"Fine Weather", 1},
    {"Tungsten", 3},
    {"Daylight Fluorescent (D 5700-7100K)", 4},
    {"Day White Fluorescent (D 4600-5400K)", 5},
    {"Cool White Fluorescent (D 3900-4500K)", 6},
    {"White Fluorescent (D 3200-3700K)", 7},
    {"Shade", 8},
    {"Other", 9},
    {"Unknown", 10},
    {"Cloudy Weather", 255},
};

inline constexpr ModelData Varnel{
    .className = "Varnel",
    .progId = "KorV331.Varnel",
    .clsid = zel::Guid::parse("{F2083B3D-3C7D-4C7B-A455-83295A7E1A20}"),
    .iid = zel::Guid::parse("{6C6FA0C4-1633-47B5-9C0E-34346BC8668C}"),
    .cameraName = "Korvath VarnelZ",
    .cameraType = "VarnelZ",
    .zoomMin = 71,
    .zoomMax = 356,
    .apertures = kApertures,
    .bias = SharedLists::Bias,
    .captureModes = SharedLists::CaptureModes,
    .externalFlashModes = SharedLists::ExternalFlashModes,
    .flashModes = SharedLists::FlashModes,
    .focusModes = SharedLists::FocusModes,
    .isos = kISOs,
    .meteringModes = kMetering,
    .programModes = SharedLists::ProgramModes,
    .quality = kQuality,
    .shutters = kShutters,
    .whiteBalance = kWhiteBalance,
};

}  // namespace VarnelModel

using VarnelModel::Varnel;

}  // namespace KorV33
