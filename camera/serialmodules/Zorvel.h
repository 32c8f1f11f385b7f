#pragma once
// The serial camera model Zorvel ("Korvath Zorvel"): no manual exposure. Aperture, shutter
// and program lists hold one "Auto" row, GetExposureProps answers zeros and SetExposureProps
// does nothing, neither touching the camera. Single capture only, auto and macro focus,
// serial ports without USB, Istrel's quality list, white balance without "Tungsten".

#include "Istrel.h"
#include "ModelData.h"

namespace KorV2 {

namespace ZorvelModel {

using namespace GenericLists;

inline constexpr OptionRow kApertures[] = {{"Auto", 0, ItemType::I2}};
inline constexpr OptionRow kCaptureModes[] = {{"Single", 0}};
inline constexpr auto kFocusModes = Rows<0, 2>(GenericLists::kFocusModes);
inline constexpr auto kPorts = Rows<1, 6>(GenericLists::kPorts);
inline constexpr OptionRow kProgramModes[] = {{"Auto", 2}};
inline constexpr OptionRow kShutters[] = {{"Auto", 0}};

inline constexpr ModelData Zorvel{
    .className = "Zorvel",
    .progId = "KorV212.Zorvel",
    .clsid = zel::Guid::parse("{352630C3-A870-48F1-A4DB-D63556716963}"),
    .iid = zel::Guid::parse("{DA3258EA-0110-4011-A662-DC710F421B32}"),
    .cameraName = "Korvath Zorvel",
    .cameraType = "Zorvel",
    .zoomMin = 70,
    .zoomMax = 700,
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
    .quality = IstrelModel::kQuality,
    .shutters = kShutters,
    .speeds = kSpeeds,
    .whiteBalance = kWhiteBalanceNoTungsten,
    .noExposure = true,
};

}  // namespace ZorvelModel

using ZorvelModel::Zorvel;

}  // namespace KorV2
