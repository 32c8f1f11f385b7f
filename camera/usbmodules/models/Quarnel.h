#pragma once
// The camera model Quarnel ("Korvath QuarnelZ"): its identity, name, zoom range and option
// lists. Apertures, shutter speeds and white balance are its own; picture quality is the
// module's standard list, the other eight its shared lists. The class and interface ids were
// minted for this module and never change.

#include "ModelData.h"

namespace KorV33 {

namespace QuarnelModel {

// F-number times 10, but for "f3.5", which carries 36: the value the camera is sent and
// reports back (3.6), so that the row and a stored exposure of 3.6 find each other.
inline constexpr OptionRow kApertures[] = {
    {"f2.8", 28}, {"f3.2", 32}, {"f3.5", 36}, {"f4", 40}, {"f4.5", 45}, {"f5.0", 50}, {"f5.6", 56},
    {"f6.3", 63}, {"f7", 70}, {"f8", 80}, {"f9", 90}, {"f10", 100}, {"f11", 110},
};
// Longest first; every seconds text puts the mark after the number (3.2" is 3.2 s).
// Fractions hold the whole part of 1,000,000 / d.
inline constexpr OptionRow kShutters[] = {
    {"16\"", 16000000}, {"13\"", 13000000}, {"10\"", 10000000}, {"8\"", 8000000}, {"6\"", 6000000},
    {"5\"", 5000000}, {"4\"", 4000000}, {"3.2\"", 3200000}, {"2.5\"", 2500000}, {"2\"", 2000000},
    {"1.6\"", 1600000}, {"1.3\"", 1300000}, {"1\"", 1000000}, {"1/1.3", 769230}, {"1/1.6", 625000},
    {"1/2", 500000}, {"1/2.5", 400000}, {"1/3", 333333}, {"1/4", 250000}, {"1/5", 200000}, {"1/6", 166666},
    {"1/8", 125000}, {"1/10", 100000}, {"1/13", 76923}, {"1/15", 66666}, {"1/20", 50000}, {"1/25", 40000},
    {"1/30", 33333}, {"1/40", 25000}, {"1/50", 20000}, {"1/60", 16666}, {"1/80", 12500}, {"1/100", 10000},
    {"1/125", 8000}, {"1/160", 6250}, {"1/200", 5000}, {"1/250", 4000}, {"1/320", 3125}, {"1/400", 2500},
    {"1/500", 2000}, {"1/640", 1562}, {"1/800", 1250}, {"1/1000", 1000},
};
// The control's white-balance codes, with the kind of fluorescent light first; no plain
// fluorescent row (2).
inline constexpr OptionRow kWhiteBalance[] = {
    {"Auto", 0},
    {"Cloudy", 255},
    {"Daylight", 1},
    {"Cool White Fluorescent", 6},
    {"Day White Fluorescent", 5},
    {"Daylight Fluorescent", 4},
    {"Tungsten", 3},
};

inline constexpr ModelData Quarnel{
    .className = "Quarnel",
    .progId = "KorV331.Quarnel",
    .clsid = zel::Guid::parse("{DAE0141A-A56B-43EE-A50D-2F5BF65B11D5}"),
    .iid = zel::Guid::parse("{E29F80B3-19B9-43AB-8477-D360EE13CDC9}"),
    .cameraName = "Korvath QuarnelZ",
    .cameraType = "QuarnelZ",
    .zoomMin = 65,
    .zoomMax = 195,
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

}  // namespace QuarnelModel

using QuarnelModel::Quarnel;

}  // namespace KorV33
