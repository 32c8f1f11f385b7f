#pragma once
// The model classes of the module, in the order they are registered. Adding a model is a
// data header (its ModelData) and one line here; the frame, the server's class list, the type
// library and the host's model table entries follow from this table.

#include "Alvane.h"
#include "BrannocRS.h"
#include "Brisel.h"
#include "Fennor.h"
#include "Gorwin.h"
#include "Halvik.h"
#include "Lomarr.h"
#include "ModelData.h"
#include "Norlen.h"
#include "Quarnel.h"
#include "Rostane.h"
#include "Tamric.h"
#include "Ulvane.h"
#include "Varnel.h"

namespace KorV33 {

inline constexpr const ModelData* kModels[] = {
    &Gorwin,
    &Alvane,
    &Ulvane,
    &Fennor,
    &Brisel,
    &Halvik,
    &Norlen,
    &Lomarr,
    &Quarnel,
    &Rostane,
    &Tamric,
    &BrannocRS,
    &Varnel,
};

}  // namespace KorV33
