#pragma once
// The camera model Fennor ("Korvath FennorUZ"): its identity, name, zoom range and option
// lists. Bias, capture, flash, focus and program modes, ISO speeds, metering and quality are the
// module's shared lists; Brisel and Halvik take the lists of Fennor that they share with it
// from here.

#include "ModelData.h"

namespace KorV33 {

namespace FennorModel {

// F-number times 10; whole f-numbers without a decimal point.
inline constexpr OptionRow kApertures[] = {
    {"f2.8", 28}, {"f3.2", 32}, {"f3.5", 35}, {"f3.7", 37}, {"f4", 40}, {"f4.5", 45}, {"f5", 50},
    {"f5.6", 56}, {"f6.3", 63}, {"f7", 70}, {"f8", 80},
};
// Longest first; the decimal seconds put the mark between seconds and tenths (3"2 is
// 3.2 s). Fractions hold the whole part of 1,000,000 / d.
inline constexpr OptionRow kShutters[] = {
    {"16\"", 16000000}, {"13\"", 13000000}, {"10\"", 10000000}, {"8\"", 8000000}, {"6\"", 6000000},
    {"5\"", 5000000}, {"4\"", 4000000}, {"3\"2", 3200000}, {"2\"5", 2500000}, {"2\"", 2000000},
    {"1\"6", 1600000}, {"1\"3", 1300000}, {"1\"", 1000000}, {"1/1.3", 769230}, {"1/1.6", 625000},
    {"1/2", 500000}, {"1/2.5", 400000}, {"1/3", 333333}, {"1/4", 250000}, {"1/5", 200000}, {"1/6", 166666},
    {"1/8", 125000}, {"1/10", 100000}, {"1/13", 76923}, {"1/15", 66666}, {"1/20", 50000}, {"1/25", 40000},
    {"1/30", 33333}, {"1/40", 25000}, {"1/50", 20000}, {"1/60", 16666}, {"1/80", 12500}, {"1/100", 10000},
    {"1/125", 8000}, {"1/160", 6250}, {"1/200", 5000}, {"1/250", 4000}, {"1/320", 3125}, {"1/400", 2500},
    {"1/500", 2000}, {"1/650", 1538}, {"1/800", 1250}, {"1/1000", 1000},
};
// The control's white-balance codes; no plain fluorescent row (2).
inline constexpr OptionRow kWhiteBalance[] = {
    {"Auto", 0},
    {"Cloudy", 255},
    {"Daylight", 1},
    {"Fluorescent (Daylight)", 4},
    {"Fluorescent (Cool White)", 6},
    {"Fluorescent (Day White)", 5},
    {"Tungsten", 3},
};

inline constexpr ModelData Fennor{
    .className = "Fennor",
    .progId = "KorV331.Fennor",
    .clsid = zel::Guid::parse("{EB60E03E-AECF-47E8-842A-B2BC88A4BF64}"),
    .iid = zel::Guid::parse("{91E6ACFE-36C7-4B57-BC0D-B9F7CA68CDFA}"),
    .cameraName = "Korvath FennorUZ",
    .cameraType = "FennorUZ",
    .zoomMin = 63,
    .zoomMax = 630,
    .apertures = kApertures,
    .bias = SharedLists::Bias,
    .captureModes = SharedLists::CaptureModes,
    .externalFlashModes = SharedLists::ExternalFlashModes,
    .flashModes = SharedLists::FlashModes,
    .focusModes = SharedLists::FocusModes,
    .isos = SharedLists::StandardISOs,
    .meteringModes = SharedLists::StandardMetering,
    .programModes = SharedLists::ProgramModes,
    .quality = SharedLists::StandardQuality,
    .shutters = kShutters,
    .whiteBalance = kWhiteBalance,
};

}  // namespace FennorModel

using FennorModel::Fennor;

}  // namespace KorV33
