#pragma once
// The hidden window of one CBase: caption "Form1", never shown, no behaviour of its own; it
// carries the serial camera control `cam` (TRESSELLib.Tressel, created by class id) and the
// calls to it by dispatch id. Since it is never shown, no window is made for it.

#include <functional>
#include <string>
#include <vector>

#include "automation/ComPtr.h"
#include "automation/IDispatch.h"
#include "automation/Variant.h"

namespace KorV2 {

class frmCamHolder {
public:
    // Creates the control (by default the registered class of TRESSELLib.Tressel).
    using ControlFactory = std::function<zel::ComPtr<zel::IDispatch>()>;

    explicit frmCamHolder(const ControlFactory& factory);
    frmCamHolder(const frmCamHolder&) = delete;
    frmCamHolder& operator=(const frmCamHolder&) = delete;

    static zel::ComPtr<zel::IDispatch> CreateTresselControl();

    const std::string& Caption() const { return m_caption; }
    zel::IDispatch* cam() const { return m_cam.get(); }

    // One late-bound call to the control: the control's own error comes back as it raised
    // it, a failed call without error information as the runtime's error for the status.
    zel::Variant Call(zel::DispId id, zel::DispatchKind kind, std::vector<zel::Variant> args = {}) const;

private:
    std::string m_caption = "Form1";
    zel::ComPtr<zel::IDispatch> m_cam;
};

}  // namespace KorV2
