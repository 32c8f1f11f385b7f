#pragma once
// The camera model BrannocRS ("Korvath BrannocRS"): its identity, name, zoom range and option
// lists. Bias, capture, flash, focus and program modes and metering are the module's shared
// lists.

#include "ModelData.h"

namespace KorV33 {

namespace BrannocRSModel {

// F-number times 10.
inline constexpr OptionRow kApertures[] = {
    {"f2.8", 28}, {"f3.2", 32}, {"f3.5", 35}, {"f3.8", 38}, {"f4", 40}, {"f4.5", 45}, {"f5.0", 50},
    {"f5.6", 56}, {"f6.3", 63}, {"f7", 70}, {"f8", 80},
};
// The camera's ISO codes.
inline constexpr OptionRow kISOs[] = {{"Auto", 0}, {"100", 1}, {"200", 2}, {"400", 3}};
// Four sizes in JPEG at normal and high quality, then the same four in TIFF.
inline constexpr OptionRow kQuality[] = {
    {"640x480 Normal Quality", 1, kJpeg},   {"640x480 High Quality", 4, kJpeg},
    {"1024x768 Normal Quality", 5, kJpeg},  {"1024x768 High Quality", 6, kJpeg},
    {"1280x960 Normal Quality", 7, kJpeg},  {"1280x960 High Quality", 8, kJpeg},
    {"1368x1024 Normal Quality", 11, kJpeg}, {"1368x1024 High Quality", 12, kJpeg},
    {"TIFF 640x480", 33, kTiff},            {"TIFF 1024x768", 34, kTiff},
    {"TIFF 1280x960", 35, kTiff},           {"TIFF 1368x1024", 38, kTiff},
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
    {"1/800", 1250}, {"1/1000", 1000}, {"1/1250", 800}, {"1/1600", 625}, {"1/2000", 500}, {"1/2500", 400},
    {"1/3200", 312}, {"1/4000", 250}, {"1/5000", 200}, {"1/6400", 156}, {"1/8000", 125}, {"1/10000", 100},
};
// The control's white-balance codes; "Cloudy" second.
inline constexpr OptionRow kWhiteBalance[] = {
    {"Auto", 0}, {"Cloudy", 255}, {"Daylight", 1}, {"Fluorescent", 2}, {"Tungsten", 3},
};

inline constexpr ModelData BrannocRS{
    .className = "BrannocRS",
    .progId = "KorV331.BrannocRS",
    .clsid = zel::Guid::parse("{1834385B-E4BB-4E52-9393-03AF6612C51D}"),
    .iid = zel::Guid::parse("{00A266C8-82A9-492D-8EBE-78907F222492}"),
    .cameraName = "Korvath BrannocRS",
    .cameraType = "BrannocRS",
    .zoomMin = 70,
    .zoomMax = 700,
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

}  // namespace BrannocRSModel

using BrannocRSModel::BrannocRS;

}  // namespace KorV33
