#pragma once
// The module's classes as the server publishes them: the generic camera CBase and every model
// of the model table, each creatable by its ProgID; the type library KorV331 that describes
// them; and the entries of the host's model table that registering the module adds.

#include <span>

#include "com/CoClassEntry.h"
#include "com/TypeLibrary.h"

namespace KorV33 {

// CBase first, then the models in the model table's order.
std::span<const zel::CoClassEntry> KorV331Classes();

// "KorV331" {0653A28D-DFFC-4AA1-99F2-068C01E2AE28} 3.0, "Vellmar Korvath V3.3 CSMs": the default
// interfaces (no members of their own) and a coclass per class, each also implementing
// _FWK_Camera3 of FWKCam2.
const zel::TypeLibrary& KorV331TypeLibrary();

}  // namespace KorV33
