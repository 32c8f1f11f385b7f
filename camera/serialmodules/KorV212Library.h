#pragma once
// The module's classes as the server publishes them: the generic camera CBase and every model
// of the model table, each creatable by its ProgID, and the type library KorV212 that
// describes them.

#include <span>

#include "com/CoClassEntry.h"
#include "com/TypeLibrary.h"

namespace KorV2 {

// CBase first, then the models in the model table's order.
std::span<const zel::CoClassEntry> KorV212Classes();

// "KorV212" {45BED91F-A923-47F4-ADB9-38306C39B971} 1.0, "Vellmar Korvath V2.12 CSMs": the
// default interfaces (no members of their own) and a coclass per class, each also implementing
// _FWK_Camera3 of FWKCam2.
const zel::TypeLibrary& KorV212TypeLibrary();

}  // namespace KorV2
