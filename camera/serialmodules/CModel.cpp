/*
 * Ties the shared model frame to this module: a new CBase as the delegate, and the module's own
 * error object and list filler.
 */
#include "CModel.h"

#include "CBase.h"
#include "KorV2Errors.h"

namespace KorV2 {

void SerialModelModule::InitErrorObject() { g_oErr().Init(ModuleFile(), 2100, 2500); }

zel::ComPtr<FWKCam2::FWK_Camera3> SerialModelModule::NewBase(const ModelData&)
{
    return zel::ComPtr<FWKCam2::FWK_Camera3>(CBase::create().get());
}

// The KorV2:: prefix is needed: without it the member would call itself without end.
void SerialModelModule::RaisePlain(std::string_view label, const zel::ErrorRecord& err) { KorV2::RaisePlain(label, err); }

void SerialModelModule::Fill(std::string_view label, zel::ComPtr<zel::IDispatch>& cmb, OptionList rows)
{
    FillOptionList(label, cmb, rows);
}

}  // namespace KorV2
