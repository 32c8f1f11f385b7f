#pragma once
// The one class behind every camera model of the module (KorV212.Marvik, KorV212.Istrel, ...):
// the camera modules' shared model frame over this module's description. A model's data record
// (ModelData) gives its identity, names, zoom range and all fourteen option lists; every other
// member of FWK_Camera3 is handed to the object's own generic camera CBase as the
// delegated-member table (ModelMembers.h) says.
//
// Errors: twelve list fillers put "<Class>.FWK_Camera3_<filler>!" in front (directly), the
// capture and external flash mode fillers none; the delegated members as their rows say.

#include <string_view>

#include "CModelFrame.h"
#include "ModelData.h"
#include "ModelMembers.h"
#include "automation/ComPtr.h"
#include "automation/ErrorRecord.h"

namespace KorV2 {

struct SerialModelModule {
    using Data = ModelData;
    static constexpr const auto& kMembers = kDelegatedMembers;
    static constexpr bool kOwnPortsAndSpeeds = true;
    static void InitErrorObject();
    static zel::ComPtr<FWKCam2::FWK_Camera3> NewBase(const ModelData& model);
    [[noreturn]] static void RaisePlain(std::string_view label, const zel::ErrorRecord& err);
    // The capture and external flash mode fillers let an error through untouched.
    static constexpr bool PrefixesFiller(std::string_view filler)
    {
        return filler != "LoadComboWithCaptureModes" && filler != "LoadComboWithExternalFlashModes";
    }
    static void Fill(std::string_view label, zel::ComPtr<zel::IDispatch>& cmb, OptionList rows);
    static bool NoExposure(const ModelData& model) { return model.noExposure; }
};

using CModel = CameraModels::CModelFrame<SerialModelModule>;

}  // namespace KorV2
