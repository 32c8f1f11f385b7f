/*
 * Builds the class table at compile time and the type library on demand, both from the same model
 * table.
 */
#include "KorV331Library.h"

#include "CBase.h"
#include "CModel.h"
#include "ModelServer.h"
#include "ModelTable.h"
#include "_CBase.h"

namespace KorV33 {

namespace {

constexpr auto kClasses = CameraModels::ClassEntries<CBase, CModel, kModels>();

}  // namespace

std::span<const zel::CoClassEntry> KorV331Classes() { return kClasses; }

const zel::TypeLibrary& KorV331TypeLibrary()
{
    // Built once, on the first call; if building throws, the next call tries again.
    static const zel::TypeLibrary lib = CameraModels::BuildTypeLibrary<CBase, _CBase>(
        {"KorV331", zel::Guid::parse("{0653A28D-DFFC-4AA1-99F2-068C01E2AE28}"), 3, 0, "Vellmar Korvath V3.3 CSMs"},
        kModels);
    return lib;
}

}  // namespace KorV33
