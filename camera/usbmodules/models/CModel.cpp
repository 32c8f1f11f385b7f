/*
 * Gives the shared model frame its module-specific steps: error setup, the generic camera behind a
 * model, re-raised errors and list filling.
 */
#include "CModel.h"

#include "CBase.h"
#include "KorV33Errors.h"

namespace KorV33 {

void UsbModelModule::InitErrorObject() { g_oErr().Init(ModuleFile(), 2100, 2500); }

zel::ComPtr<FWKCam2::FWK_Camera3> UsbModelModule::NewBase(const ModelData& model)
{
    zel::ComPtr<CBase> base = CBase::create();
    // Set before the camera is handed out, so it starts with the model's rows.
    base->SetOwnerQuality(model.quality);
    return zel::ComPtr<FWKCam2::FWK_Camera3>(base.get());
}

void UsbModelModule::RaisePlain(std::string_view label, const zel::ErrorRecord& err)
{
    RaiseAgain(label, err, false);
}

void UsbModelModule::Fill(std::string_view label, zel::ComPtr<zel::IDispatch>& cmb, OptionList rows)
{
    FillOptionList(label, cmb, rows);
}

}  // namespace KorV33
