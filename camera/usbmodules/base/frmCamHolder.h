#pragma once
// The hidden holder of the USB camera control of one CBase: it brings the control into being
// when it is created ("loaded") and lets it go when it is destroyed ("unloaded"). It is
// never shown and has no behaviour of its own, so no window is made for it; it only carries
// the control `cam` and the calls to it by dispatch id.

#include <functional>
#include <string>
#include <vector>

#include "automation/ComPtr.h"
#include "automation/IDispatch.h"
#include "automation/Variant.h"

namespace KorV33 {

class frmCamHolder {
public:
    // Creates the control (by default the registered class YarvNV.YarvNVControl).
    using ControlFactory = std::function<zel::ComPtr<zel::IDispatch>()>;

    explicit frmCamHolder(const ControlFactory& factory);
    frmCamHolder(const frmCamHolder&) = delete;
    frmCamHolder& operator=(const frmCamHolder&) = delete;

    static zel::ComPtr<zel::IDispatch> CreateYarvNVControl();

    const std::string& Caption() const { return m_caption; }
    zel::IDispatch* cam() const { return m_cam.get(); }

    // One late-bound call to the control: the control's own error comes back as it raised
    // it, a failed call without error information as the runtime's error for the status.
    zel::Variant Call(zel::DispId id, zel::DispatchKind kind, std::vector<zel::Variant> args = {}) const;

private:
    std::string m_caption = "Form1";
    zel::ComPtr<zel::IDispatch> m_cam;
};

}  // namespace KorV33
