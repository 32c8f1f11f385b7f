// CBase: the fourteen option lists of the generic serial camera. They touch no camera and
// work at any time in the object's life. Twelve put "CBase.FWK_Camera3_<member>!" in front of
// an error's source; the capture and external flash modes pass errors on untouched.
#include "CBase.h"
#include "OptionLists.h"

namespace KorV2 {

// Each method here hands the caller's list object and one table from GenericLists to
// FillOptionList, together with the text for an error's source. The methods differ in nothing but
// that text and that table. They read and write no field of CBase, so they need no order of calls,
// and the choices offered do not depend on the settings Init cached.
void CBase::LoadComboWithApertures(zel::ComPtr<zel::IDispatch>& cmb)
{
    FillOptionList("CBase.FWK_Camera3_LoadComboWithApertures!", cmb, GenericLists::kApertures);
}

void CBase::LoadComboWithBias(zel::ComPtr<zel::IDispatch>& cmb)
{
    FillOptionList("CBase.FWK_Camera3_LoadComboWithBias!", cmb, GenericLists::kBias);
}

void CBase::LoadComboWithCaptureModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    // The empty text must stay empty, since a text here would change the error source that callers
    // see.
    FillOptionList("", cmb, GenericLists::kCaptureModes);
}

void CBase::LoadComboWithExternalFlashModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    FillOptionList("", cmb, GenericLists::kExternalFlashModes);
}

void CBase::LoadComboWithFlashModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    FillOptionList("CBase.FWK_Camera3_LoadComboWithFlashModes!", cmb, GenericLists::kFlashModes);
}

void CBase::LoadComboWithFocusModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    FillOptionList("CBase.FWK_Camera3_LoadComboWithFocusModes!", cmb, GenericLists::kFocusModes);
}

// The cached m_lngISO is not passed along, so the filled list cannot mark the current setting.
void CBase::LoadComboWithISOs(zel::ComPtr<zel::IDispatch>& cmb)
{
    FillOptionList("CBase.FWK_Camera3_LoadComboWithISOs!", cmb, GenericLists::kISOs);
}

void CBase::LoadComboWithMeteringModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    FillOptionList("CBase.FWK_Camera3_LoadComboWithMeteringModes!", cmb, GenericLists::kMeteringModes);
}

// Nothing here asks the machine which ports it has; the choices come from the table.
void CBase::LoadComboWithPorts(zel::ComPtr<zel::IDispatch>& cmb)
{
    FillOptionList("CBase.FWK_Camera3_LoadComboWithPorts!", cmb, GenericLists::kPorts);
}

void CBase::LoadComboWithProgramModes(zel::ComPtr<zel::IDispatch>& cmb)
{
    FillOptionList("CBase.FWK_Camera3_LoadComboWithProgramModes!", cmb, GenericLists::kProgramModes);
}

void CBase::LoadComboWithQuality(zel::ComPtr<zel::IDispatch>& cmb)
{
    FillOptionList("CBase.FWK_Camera3_LoadComboWithQuality!", cmb, GenericLists::kQuality);
}

void CBase::LoadComboWithShutters(zel::ComPtr<zel::IDispatch>& cmb)
{
    FillOptionList("CBase.FWK_Camera3_LoadComboWithShutters!", cmb, GenericLists::kShutters);
}

void CBase::LoadComboWithSpeeds(zel::ComPtr<zel::IDispatch>& cmb)
{
    FillOptionList("CBase.FWK_Camera3_LoadComboWithSpeeds!", cmb, GenericLists::kSpeeds);
}

// The text has to name this very member, as it is how a caller tells which list failed.
void CBase::LoadComboWithWhiteBalance(zel::ComPtr<zel::IDispatch>& cmb)
{
    FillOptionList("CBase.FWK_Camera3_LoadComboWithWhiteBalance!", cmb, GenericLists::kWhiteBalance);
}

}  // namespace KorV2
