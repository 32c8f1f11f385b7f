#pragma once
// The model classes of the module, in the order they are registered. Adding a model is a
// data header (its ModelData) and one line here.

#include "Istrel.h"
#include "Kivren.h"
#include "Marvik.h"
#include "ModelData.h"
#include "Zorvel.h"

namespace KorV2 {

inline constexpr const ModelData* kModels[] = {
    &Marvik,
    &Istrel,
    &Zorvel,
    &Kivren,
};

}  // namespace KorV2
