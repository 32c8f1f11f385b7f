#pragma once
// The camera model Brisel ("Korvath BriselUZ"): its identity, name, zoom range and option
// lists. Every list but picture quality is Fennor's.

#include "Fennor.h"
#include "ModelData.h"

namespace KorV33 {

namespace BriselModel {

// The standard quality list without its six rows of 2288-pixel sizes, in the same order.
inline constexpr OptionRow kQuality[] = {
    {"640x480 Normal Quality", 1, kJpeg},
    {"640x480 High Quality", 4, kJpeg},
    {"1024x768 Normal Quality", 5, kJpeg},
    {"1024x768 High Quality", 6, kJpeg},
    {"1280x960 Normal Quality", 7, kJpeg},
    {"1280x960 High Quality", 8, kJpeg},
    {"1600x1200 Normal Quality", 9, kJpeg},
    {"1600x1200 High Quality", 10, kJpeg},
    {"2048x1536 Normal Quality", 2, kJpeg},
    {"2048x1536 High Quality", 3, kJpeg},
    {"3200x2400 (HQ) Normal Quality", 20, kJpeg},
    {"3200x2400 (XHQ) High Quality", 21, kJpeg},
    {"TIFF 640x480", 33, kTiff},
    {"TIFF 1024x768", 34, kTiff},
    {"TIFF 1280x960", 35, kTiff},
    {"TIFF 1600x1200", 36, kTiff},
    {"TIFF 2048x1536", 37, kTiff},
};

inline constexpr ModelData Brisel{
    .className = "Brisel",
    .progId = "KorV331.Brisel",
    .clsid = zel::Guid::parse("{2F7CB7A5-522E-47C8-8B11-8E95CF3F29EB}"),
    .iid = zel::Guid::parse("{CCFA7CB7-8823-40B8-9648-C537A1D5EB90}"),
    .cameraName = "Korvath BriselUZ",
    .cameraType = "BriselUZ",
    .zoomMin = 59,
    .zoomMax = 590,
    .apertures = Fennor.apertures,
    .bias = Fennor.bias,
    .captureModes = Fennor.captureModes,
    .externalFlashModes = Fennor.externalFlashModes,
    .flashModes = Fennor.flashModes,
    .focusModes = Fennor.focusModes,
    .isos = Fennor.isos,
    .meteringModes = Fennor.meteringModes,
    .programModes = Fennor.programModes,
    .quality = kQuality,
    .shutters = Fennor.shutters,
    .whiteBalance = Fennor.whiteBalance,
};

}  // namespace BriselModel

using BriselModel::Brisel;

}  // namespace KorV33
