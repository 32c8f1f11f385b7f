#pragma once
// The camera model Rostane ("Korvath RostaneZ"): its identity, name, zoom range and option
// lists. Bias, capture, flash, focus and program modes, metering and quality are the module's
// shared lists.

#include "ModelData.h"

namespace KorV33 {

namespace RostaneModel {

// F-number times 10, but "f3.5" carries 36: the value the camera receives and the value stored
// settings hold for that stop.
inline constexpr OptionRow kApertures[] = {
    {"f1.8", 18}, {"f2.0", 20}, {"f2.8", 28}, {"f3.2", 32}, {"f3.5", 36}, {"f4", 40}, {"f4.5", 45},
    {"f5.0", 50}, {"f5.6", 56}, {"f6.3", 63}, {"f7", 70}, {"f8", 80}, {"f9", 90}, {"f10", 100},
};
// The camera's ISO codes.
inline constexpr OptionRow kISOs[] = {{"Auto", 0}, {"100", 1}, {"200", 2}, {"400", 3}};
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
    {"1/800", 1250},
};
// The control's white-balance codes; "Cloudy" second.
inline constexpr OptionRow kWhiteBalance[] = {
    {"Auto", 0}, {"Cloudy", 255}, {"Daylight", 1}, {"Fluorescent", 2}, {"Tungsten", 3},
};

inline constexpr ModelData Rostane{
    .className = "Rostane",
    .progId = "KorV331.Rostane",
    .clsid = zel::Guid::parse("{3B1732EC-88F7-4248-A22C-112881660F32}"),
    .iid = zel::Guid::parse("{DDC62235-2CA3-46BF-99FC-07D23C755A77}"),
    .cameraName = "Korvath RostaneZ",
    .cameraType = "RostaneZ",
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
    .quality = SharedLists::StandardQuality,
    .shutters = kShutters,
    .whiteBalance = kWhiteBalance,
};

}  // namespace RostaneModel

using RostaneModel::Rostane;

}  // namespace KorV33
