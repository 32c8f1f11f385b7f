#pragma once
// The camera model Lomarr ("Korvath LomarrZ"): its identity, name, zoom range and option
// lists. Apertures and shutter speeds are its own; picture quality and white balance are
// Norlen's, the other eight the module's shared lists. The class and interface ids were
// minted for this module and never change.

#include "ModelData.h"
#include "Norlen.h"

namespace KorV33 {

namespace LomarrModel {

// F-number times 10; f4, f8, f9, f10 and f11 without a decimal.
inline constexpr OptionRow kApertures[] = {
    {"f2.8", 28}, {"f3.2", 32}, {"f3.5", 35}, {"f4", 40}, {"f4.5", 45}, {"f4.8", 48}, {"f5.6", 56},
    {"f6.3", 63}, {"f7.1", 71}, {"f8", 80}, {"f9", 90}, {"f10", 100}, {"f11", 110},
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

inline constexpr ModelData Lomarr{
    .className = "Lomarr",
    .progId = "KorV331.Lomarr",
    .clsid = zel::Guid::parse("{343AD7D3-7553-4714-A752-D7FE5E617B09}"),
    .iid = zel::Guid::parse("{EF41A141-4A56-4954-BB56-BDAD856C8894}"),
    .cameraName = "Korvath LomarrZ",
    .cameraType = "LomarrZ",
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
    .quality = Norlen.quality,
    .shutters = kShutters,
    .whiteBalance = Norlen.whiteBalance,
};

}  // namespace LomarrModel

using LomarrModel::Lomarr;

}  // namespace KorV33
