#pragma once
// The one class behind every camera model of the module (KorV331.Gorwin, KorV331.Alvane, ...):
// the camera modules' shared model frame over this module's description. A model's data record
// (ModelData) gives its identity, names, zoom range and its twelve own option lists; every
// other member of FWK_Camera3 (the port and speed lists among them) is handed to the object's
// own generic camera CBase as the delegated-member table (ModelMembers.h) says.
//
// Errors: every own list filler puts "<Class>.FWK_Camera3_<filler>!" in front (directly); the
// delegated members as their rows say.

#include <string_view>

#include "CModelFrame.h"
#include "ModelData.h"
#include "ModelMembers.h"
#include "automation/ComPtr.h"
#include "automation/ErrorRecord.h"

namespace KorV33 {

struct UsbModelModule {
    using Data = ModelData;
    static constexpr const auto& kMembers = kDelegatedMembers;
    static constexpr bool kOwnPortsAndSpeeds = false;
    static void InitErrorObject();
    // The generic camera names pictures by the kinds of the model's quality rows.
    static zel::ComPtr<FWKCam2::FWK_Camera3> NewBase(const ModelData& model);
    [[noreturn]] static void RaisePlain(std::string_view label, const zel::ErrorRecord& err);
    static constexpr bool PrefixesFiller(std::string_view) { return true; }
    static void Fill(std::string_view label, zel::ComPtr<zel::IDispatch>& cmb, OptionList rows);
    static constexpr bool NoExposure(const ModelData&) { return false; }
};

using CModel = CameraModels::CModelFrame<UsbModelModule>;

}  // namespace KorV33
