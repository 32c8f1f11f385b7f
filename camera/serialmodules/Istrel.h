#pragma once
// The serial camera model Istrel ("Korvath IstrelUltraZoom"): apertures from f2.8, a third
// metering mode, its own quality list (two economy codes first, no HQ, XHQ or largest TIFF),
// shutters from 16 seconds to 1/800, white balance without "Tungsten".

#include "ModelData.h"

namespace KorV2 {

namespace IstrelModel {

using namespace GenericLists;

inline constexpr std::array<OptionRow, 1> kCenterWeighted = {{{"Center-Weighted", 2}}};
inline constexpr std::array<OptionRow, 2> kEconomy = {{{"Economy", 17}, {"Standard", 18}}};

inline constexpr auto kApertures = Rows<2, 15>(GenericLists::kApertures);
inline constexpr auto kMeteringModes = Join(Rows<0, 2>(GenericLists::kMeteringModes), kCenterWeighted);
// Economy and standard, the JPEG sizes, the TIFF sizes up to 1600x1200.
inline constexpr auto kQuality =
    Join(Join(kEconomy, Rows<0, 8>(GenericLists::kQuality)), Rows<10, 14>(GenericLists::kQuality));
// The generic shutters without 32 seconds and without 1/1000 and shorter.
inline constexpr auto kShutters = Rows<1, 43>(GenericLists::kShutters);

inline constexpr ModelData Istrel{
    .className = "Istrel",
    .progId = "KorV212.Istrel",
    .clsid = zel::Guid::parse("{95C030EC-0B8B-4A2C-A47E-BD9424791DA4}"),
    .iid = zel::Guid::parse("{112DE4E8-6A06-45F0-BB3D-CDB64F094952}"),
    .cameraName = "Korvath IstrelUltraZoom",
    .cameraType = "IstrelUZ",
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
    .quality = kQuality,
    .shutters = kShutters,
    .speeds = kSpeeds,
    .whiteBalance = kWhiteBalanceNoTungsten,
};

}  // namespace IstrelModel

using IstrelModel::Istrel;

}  // namespace KorV2
