/*
 * Builds the class list at compile time and the type library on first use, both from the same
 * model table, so a model added there appears in both.
 */
#include "KorV212Library.h"

#include "CBase.h"
#include "CModel.h"
#include "ModelServer.h"
#include "ModelTable.h"
#include "_CBase.h"

namespace KorV2 {

namespace {

constexpr auto kClasses = CameraModels::ClassEntries<CBase, CModel, kModels>();

}  // namespace

std::span<const zel::CoClassEntry> KorV212Classes() { return kClasses; }

const zel::TypeLibrary& KorV212TypeLibrary()
{
    // Built once; the reference returned stays valid for later callers.
    static const zel::TypeLibrary lib = CameraModels::BuildTypeLibrary<CBase, _CBase>(
        {"KorV212", zel::Guid::parse("{45BED91F-A923-47F4-ADB9-38306C39B971}"), 1, 0, "Vellmar Korvath V2.12 CSMs"},
        kModels);
    return lib;
}

}  // namespace KorV2
