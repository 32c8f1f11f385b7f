/*
 * Makes the serial control, holds it, and turns a failed dispatch status into a thrown error
 * record, so callers see results or exceptions.
 */
#include "frmCamHolder.h"

#include "TRESSELLib.h"
#include "automation/ErrorRecord.h"
#include "com/ComRuntime.h"

namespace KorV2 {

frmCamHolder::frmCamHolder(const ControlFactory& factory) : m_cam(factory ? factory() : CreateTresselControl())
{
    // Failing here means that a constructed holder has a control for its whole life.
    if (!m_cam)
        throw zel::ErrorRecord::objectNotSet();
}

zel::ComPtr<zel::IDispatch> frmCamHolder::CreateTresselControl()
{
    return zel::ComRuntime::CreateObjectAs<zel::IDispatch>(TRESSELLib::CLSID_Tressel.toString());
}

zel::Variant frmCamHolder::Call(zel::DispId id, zel::DispatchKind kind, std::vector<zel::Variant> args) const
{
    zel::Variant result;
    zel::ErrorRecord error;
    std::uint32_t argError = 0;
    const zel::HRESULT hr = m_cam->Invoke(id, kind, args, &result, &error, &argError);
    // Tested before the general failure check, which would lose the control's own error details.
    if (hr == zel::DISP_E_EXCEPTION)
        throw error;
    if (zel::failed(hr))
        throw zel::ErrorRecord::fromHResult(hr);
    return result;
}

}  // namespace KorV2
