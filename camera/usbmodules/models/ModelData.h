#pragma once
// What sets one camera model class of the module apart: its identity, its name and type, its
// zoom range and its twelve own option lists. The one model-class frame (CModel) answers every
// member of FWK_Camera3 from such a record and the module's generic camera; a model is a record
// and a line of the model table (ModelTable.h), nothing more.

#include <cstdint>
#include <string_view>

#include "OptionLists.h"
#include "automation/Guid.h"

namespace KorV33 {

struct ModelData {
    // Class name ("Gorwin"): the coclass, the front of every error label, "_" + it the
    // default interface.
    std::string_view className;
    std::string_view progId;  // "KorV331.Gorwin"
    zel::Guid clsid;
    zel::Guid iid;  // of the default interface "_Gorwin", which has no members of its own
    std::string_view cameraName;  // "Korvath GorwinUZ": also the model's name in the host's model table
    std::string_view cameraType;  // "GorwinUZ"
    std::int32_t zoomMin = 0;
    std::int32_t zoomMax = 0;
    // The lists of the twelve own fillers, in the interface's order.
    OptionList apertures;
    OptionList bias;
    OptionList captureModes;
    OptionList externalFlashModes;
    OptionList flashModes;
    OptionList focusModes;
    OptionList isos;
    OptionList meteringModes;
    OptionList programModes;
    OptionList quality;
    OptionList shutters;
    OptionList whiteBalance;
};

}  // namespace KorV33
