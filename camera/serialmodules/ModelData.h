#pragma once
// What sets one camera model class of the module apart: its identity, its name and type, its
// zoom range and its fourteen option lists. The one model-class frame (CModel) answers every
// member of FWK_Camera3 from such a record and the module's generic camera; a model is a record
// and a line of the model table (ModelTable.h), nothing more.

#include <cstdint>
#include <string_view>

#include "OptionLists.h"
#include "automation/Guid.h"

namespace KorV2 {

struct ModelData {
    // Class name ("Marvik"): the coclass, the front of every error label, "_" + it the
    // default interface.
    std::string_view className;
    std::string_view progId;  // "KorV212.Marvik"
    zel::Guid clsid;
    zel::Guid iid;  // of the default interface "_Marvik", which has no members of its own
    std::string_view cameraName;  // "Korvath MarvikZoom": also the model's name in the host's model table
    std::string_view cameraType;  // "MarvikZ"
    std::int32_t zoomMin = 0;
    std::int32_t zoomMax = 0;
    // The lists of the fourteen fillers, in the interface's order.
    OptionList apertures;
    OptionList bias;
    OptionList captureModes;
    OptionList externalFlashModes;
    OptionList flashModes;
    OptionList focusModes;
    OptionList isos;
    OptionList meteringModes;
    OptionList ports;
    OptionList programModes;
    OptionList quality;
    OptionList shutters;
    OptionList speeds;
    OptionList whiteBalance;
    // Exposure members that answer without the generic camera: GetExposureProps gives zeros,
    // SetExposureProps does nothing (a model without manual exposure).
    bool noExposure = false;
};

}  // namespace KorV2
