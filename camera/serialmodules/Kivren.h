#pragma once
// The serial camera model Kivren ("Korvath KivrenZoom"): apertures from f2.8 written with one
// decimal ("f4.0"), Istrel's shutters (16 seconds to 1/800), white balance without
// "Tungsten"; every other list is the generic one.

#include "Istrel.h"
#include "ModelData.h"

namespace KorV2 {

namespace KivrenModel {

using namespace GenericLists;

inline constexpr OptionRow kApertures[] = {
    {"f2.8", 28, I2}, {"f3.2", 32, I2}, {"f3.6", 36, I2}, {"f4.0", 40, I2},   {"f4.5", 45, I2},
    {"f5.0", 50, I2}, {"f5.6", 56, I2}, {"f6.3", 63, I2}, {"f7.0", 70, I2},   {"f8.0", 80, I2},
    {"f9.0", 90, I2}, {"f10.0", 100, I2}, {"f11.0", 110, I2},
};

inline constexpr ModelData Kivren{
    .className = "Kivren",
    .progId = "KorV212.Kivren",
    .clsid = zel::Guid::parse("{D48006D4-8BC9-41F7-BA3D-A4F210E2E830}"),
    .iid = zel::Guid::parse("{174AF542-E592-491D-87B2-764D73E41CC0}"),
    .cameraName = "Korvath KivrenZoom",
    .cameraType = "KivrenZ",
    .zoomMin = 65,
    .zoomMax = 195,
    .apertures = kApertures,
    .bias = kBias,
    .captureModes = kCaptureModes,
    .externalFlashModes = kExternalFlashModes,
    .flashModes = kFlashModes,
    .focusModes = kFocusModes,
    .isos = kISOs,
    .meteringModes = kMeteringModes,
    .ports = kPorts,
    .programModes = kProgramModes,
    .quality = kQuality,
    .shutters = IstrelModel::kShutters,
    .speeds = kSpeeds,
    .whiteBalance = kWhiteBalanceNoTungsten,
};

}  // namespace KivrenModel

using KivrenModel::Kivren;

}  // namespace KorV2
