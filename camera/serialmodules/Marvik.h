#pragma once
// The serial camera model Marvik ("Korvath MarvikZoom"): its identity, name, zoom range and
// option lists. Its shutter list starts with "Auto" and ends at 1/800; its white balance has
// no "Tungsten"; every other list is the generic one.

#include "ModelData.h"

namespace KorV2 {

namespace MarvikModel {

using namespace GenericLists;

inline constexpr std::array<OptionRow, 1> kAuto = {{{"Auto", 0}}};
// "Auto", then the generic rows from 16 seconds to 1/800.
inline constexpr auto kShutters = Join(kAuto, Rows<1, 43>(GenericLists::kShutters));

inline constexpr ModelData Marvik{
    .className = "Marvik",
    .progId = "KorV212.Marvik",
    .clsid = zel::Guid::parse("{E3F717A5-D812-4D79-AF72-1F438546E7A2}"),
    .iid = zel::Guid::parse("{FEA8D4D2-074B-4277-92BC-BE7EF577F760}"),
    .cameraName = "Korvath MarvikZoom",
    .cameraType = "MarvikZ",
    .zoomMin = 66,
    .zoomMax = 191,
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
    .shutters = kShutters,
    .speeds = kSpeeds,
    .whiteBalance = kWhiteBalanceNoTungsten,
};

}  // namespace MarvikModel

using MarvikModel::Marvik;

}  // namespace KorV2
