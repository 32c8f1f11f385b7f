#pragma once
// The camera model Alvane ("Korvath AlvaneUZ"): its identity, name, zoom range and option
// lists. Bias, capture, flash, focus and program modes, metering and quality are the module's
// shared lists.

#include "ModelData.h"

namespace KorV33 {

namespace AlvaneModel {

// F-number times 10.
inline constexpr OptionRow kApertures[] = {
    {"f2.8", 28}, {"f3.2", 32}, {"f3.5", 35}, {"f4", 40}, {"f4.5", 45}, {"f5", 50}, {"f5.6", 56},
    {"f6.3", 63}, {"f7", 70}, {"f8", 80},
};
// The camera's ISO codes; the model's fourth speed, 800, is code 4.
inline constexpr OptionRow kISOs[] = {{"Auto", 0}, {"100", 1}, {"200", 2}, {"400", 3}, {"800", 4}};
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

inline constexpr ModelData Alvane{
    .className = "Alvane",
    .progId = "KorV331.Alvane",
    .clsid = zel::Guid::parse("{9E2CC66A-A528-4639-AB31-7340F29A469C}"),
    .iid = zel::Guid::parse("{EC5C77B5-2ADE-4F94-8499-5A185C7FA4EA}"),
    .cameraName = "Korvath AlvaneUZ",
    .cameraType = "AlvaneUZ",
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

}  // namespace AlvaneModel

using AlvaneModel::Alvane;

}  // namespace KorV33
