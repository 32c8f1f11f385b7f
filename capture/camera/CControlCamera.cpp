#include "camera/CControlCamera.h"

#include <memory>

#include "app/CSeriesPicture.h"
#include "automation/ErrorRecord.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"
#include "pictures/CPictureInfo.h"

namespace dravik {

void CCaptureSettings::Apply(CCamera& camera) const {
    // Copies first: each setter stores its value in this record again.
    const CCaptureSettings s = *this;
    if (s.m_biasSet) camera.SetExposureBias(s.m_bias);
    if (s.m_whiteBalanceSet) camera.SetWhiteBalance(s.m_whiteBalance);
    if (s.m_meteringSet) camera.SetMetering(s.m_metering);
    if (s.m_isoSet) camera.SetIsoSpeed(s.m_iso);
}

CControlCamera::CControlCamera(zel::ComPtr<zel::IDispatch> control, int initialMetering)
    : m_control(std::move(control)), m_settings(initialMetering) {}

// The control's disconnect is virtual and cannot be reached from here: each camera class's
// destructor calls Disconnect once.
CControlCamera::~CControlCamera() = default;

int CControlCamera::Connect() {
    if (m_connections > 0) return ++m_connections;
    int result = ControlConnect();
    if (result != 0) ThrowCameraError(static_cast<std::uint32_t>(result), "Cannot connect to camera.");
    m_connections = 1;
    return m_connections;
}

int CControlCamera::Disconnect() {
    if (m_connections == 0) return 0;
    if (--m_connections == 0 && ControlDisconnect() != 0) m_connections = 1;
    return m_connections;
}

zel::Variant CControlCamera::Call(zel::DispId id, zel::DispatchKind kind, std::vector<zel::Variant> args,
                                  const char* context) {
    CCameraConnection connection(*this);
    std::uint32_t code = 0;
    try {
        return zel::LateBinding::invoke(m_control.get(), id, kind, args);
    } catch (const zel::ErrorRecord& e) {
        (void)ControlDisconnect();
        m_connections = 0;
        code = static_cast<std::uint32_t>(e.number()) & 0xFFFFu;
    }
    OnControlError(code, context);
    ThrowCameraError(code, std::string());
}

void CControlCamera::SetWhiteBalance(int v) {
    m_settings.SetWhiteBalance(v);
    ControlSetWhiteBalance(v);
}

void CControlCamera::SetExposureBias(int v) {
    m_settings.SetExposureBias(v);
    ControlSetExposureBias(v);
}

void CControlCamera::SetMetering(int v) {
    m_settings.SetMetering(v);
    ControlSetMetering(v);
}

void CControlCamera::SetIsoSpeed(int v) {
    m_settings.SetIsoSpeed(v);
    ControlSetIsoSpeed(v);
}

void CControlCamera::Capture() {
    m_settings.Apply(*this);
    ControlCapture();
}

void CControlCamera::LcdOn() {
    ControlSetLcdMode(2);
    m_lcdMode = 2;
}

void CControlCamera::LcdOff() {
    ControlSetLcdMode(1);
    m_lcdMode = 1;
}

void CControlCamera::DownloadLastPicture(CSeriesPicture& item) {
    int n = GetPictureCount();
    SetCurrentPicture(n);
    zel::Variant tagVariant = ControlGetTagRecord();
    std::vector<std::uint8_t> tag = tagVariant.toArray().bytes();
    int size = GetPictureSize();
    zel::Variant bytes(zel::SafeArray::fromBytes(std::vector<std::uint8_t>(size > 0 ? size : 0)));
    GetPicture(size, bytes);
    std::vector<std::uint8_t> data = bytes.toArray().bytes();
    std::unique_ptr<CPictureInfo> info(
        MakePictureInfo(tag, 0, 0, size, GetWhiteBalance(), GetIsoSpeed(), GetResolution()));
    item.SetPicture(data.data(), static_cast<std::uint32_t>(data.size()), info.get());
    EraseLast();
}

}  // namespace dravik
