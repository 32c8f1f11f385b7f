#pragma once
// The camera model Ulvane ("Korvath UlvaneWZ"): its identity, name, zoom range and option
// lists. Bias, capture, flash, focus and program modes, metering and quality are the module's
// shared lists.

#include "ModelData.h"

namespace KorV33 {

namespace UlvaneModel {

// F-number times 10.
inline constexpr OptionRow kApertures[] = {
    {"f2.8", 28}, {"f3.2", 32}, {"f3.5", 35}, {"f4", 40}, {"f4.5", 45}, {"f4.8", 48}, {"f5.6", 56},
    {"f6.3", 63}, {"f7.1", 71}, {"f8", 80},
};
// The camera's ISO codes; the model's fourth speed, 80, is code 4.
inline constexpr OptionRow kISOs[] = {{"Auto", 0}, {"80", 4}, {"100", 1}, {"200", 2}, {"400", 3}};
// Longest first; every seconds text puts the mark after the number (3.2" is 3.2 s).
// Fractions hold the whole part of 1,000,000 / d.
inline constexpr OptionRow kShutters[] = {
    {"15\"", 15000000}, {"13\"", 13000000}, {"10\"", 10000000}, {"8\"", 8000000}, {"6\"", 6000000},
    {"5\"", 5000000}, {"4\"", 4000000}, {"3.2\"", 3200000}, {"2.5\"", 2500000}, {"2\"", 2000000},
    {"1.6\"", 1600000}, {"1.3\"", 1300000}, {"1\"", 1000000}, {"1/1.3", 769230}, {"1/1.6", 625000},
    {"1/2", 500000}, {"1/2.5", 400000}, {"1/3", 333333}, {"1/4", 250000}, {"1/5", 200000}, {"1/6", 166666},
    {"1/8", 125000}, {"1/10", 100000}, {"1/13", 76923}, {"1/15", 66666}, {"1/20", 50000}, {"1/25", 40000},
    {"1/30", 33333}, {"1/40", 25000}, {"1/50", 20000}, {"1/60", 16666}, {"1/80", 12500}, {"1/100", 10000},
    {"1/125", 8000}, {"1/160", 6250}, {"1/200", 5000}, {"1/250", 4000}, {"1/320", 3125}, {"1/400", 2500},
    {"1/500", 2000}, {"1/640", 1562}, {"1/800", 1250}, {"1/1000", 1000}, {"1/1250", 800}, {"1/1600", 625},
    {"1/2000", 500}, {"1/2500", 400}, {"1/3200", 312}, {"1/4000", 250},
};
// The control's white-balance codes.
inline constexpr OptionRow kWhiteBalance[] = {
    {"Auto", 0},
    {"Cloudy", 255},
    {"Daylight", 1},
    {"Fluorescent", 2},
    {"Fluorescent (Daylight)", 4},
    {"Fluorescent (Cool White)", 6},
    {"Fluorescent (Day White)", 5},
    {"Tungsten", 3},
};

inline constexpr ModelData Ulvane{
    .className = "Ulvane",
    .progId = "KorV331.Ulvane",
    .clsid = zel::Guid::parse("{C0AE3215-7A93-4D2D-81D6-7F97BBF27AED}"),
    .iid = zel::Guid::parse("{58A6790B-C113-49C4-A7EC-A397D270E51A}"),
    .cameraName = "Korvath UlvaneWZ",
    .cameraType = "UlvaneWZ",
    .zoomMin = 63,
    .zoomMax = 630,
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

}  // namespace UlvaneModel

using UlvaneModel::Ulvane;

}  // namespace KorV33
