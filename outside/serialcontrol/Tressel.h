#pragma once
// The serial camera control TRESSELLib.Tressel: one serial camera reached over a port of
// the port table (platform/serial) through the maker's block protocol (TresselLink).
//
// Connect makes the connection one step per call and answers 255 until it is up (the
// caller runs its event loop between calls), then 0; any other answer is a failure code,
// and the port is let go at once. The steps: open the port (code 0 tries 160, then 1-4) and
// wake the camera; take its answer and move the line to the speed (0: the fastest the
// camera takes); read the camera's type; answer 0. A camera that asks for more time keeps
// Connect at 255. CameraReady asks the camera at once. Every other camera member needs the
// connection (else failure 4). Failures are raised as errors whose number is the failure
// code and whose text is the control's (TresselError).
//
// When TRESSEL_CALL_LOG names a file, every call is appended to it as one line
// ("Connect -> 255", "PropPort = 3", "CameraReady -> True"), so tests can see what a client
// asked of the control.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "TRESSELLib.h"
#include "automation/DispatchTable.h"
#include "automation/SafeArray.h"
#include "automation/Variant.h"
#include "com/ComObject.h"
#include "com/ConnectionPoint.h"
#include "com/IConnectionPointContainer.h"

namespace TRESSELLib {

class TresselLink;

class Tressel : public zel::ComObject<Tressel, _DTressel, zel::IConnectionPointContainer> {
public:
    Tressel();
    ~Tressel() override;

    static const zel::DispatchTable& Table();

    zel::HRESULT GetIDsOfNames(std::string_view name, zel::DispId* id) override;
    zel::HRESULT Invoke(zel::DispId id, zel::DispatchKind kind, std::span<zel::Variant> args, zel::Variant* result,
                        zel::ErrorRecord* error, std::uint32_t* argError) override;
    const zel::DispatchTable* GetTypeInfo() const override { return &Table(); }
    zel::HRESULT FindConnectionPoint(const zel::Guid& eventIid, zel::IConnectionPoint** point) override;

    // --- port and connection ---
    int get_PropSpeed();
    void put_PropSpeed(int code);
    int get_PropPort();
    void put_PropPort(int code);
    void put_PropCancel(int flag);
    int Connect();
    int DisConnect();
    bool get_CameraReady();

    // --- values ---
    int get_PropOpticalZoom();
    void put_PropOpticalZoom(int v);
    int get_PropDigitalZoom();
    void put_PropDigitalZoom(int v);
    int get_PropFlash();
    void put_PropFlash(int v);
    int get_PropResolution();
    void put_PropResolution(int v);
    std::string get_PropCameraID();
    void put_PropCameraID(std::string id);
    double get_PropCameraTime();
    void put_PropCameraTime(double date);
    int get_PropLCDBrightness();
    void put_PropLCDBrightness(int v);
    std::string get_PropCameraName();
    std::string get_PropFileName();
    int get_PropPicCount();
    int get_PropPicSize();
    int get_PropPowerSaveCamera();
    void put_PropPowerSaveCamera(int v);
    int get_PropPowerSaveHost();
    void put_PropPowerSaveHost(int v);
    int get_PropPowerSaveLCD();
    void put_PropPowerSaveLCD(int v);
    void put_PropCurrentPicture(int number);
    int get_PropWhiteBalance();
    void put_PropWhiteBalance(int v);
    int get_PropExpoBias();
    void put_PropExpoBias(int v);
    int get_PropMetering();
    void put_PropMetering(int v);
    int get_PropIsoSpeed();
    void put_PropIsoSpeed(int v);
    int get_PropFocusMode();
    void put_PropFocusMode(int v);
    int get_PropFocusPosition();
    void put_PropFocusPosition(int v);

    // --- methods ---
    void Capture();
    void SetLcdMode(int mode);
    void EraseLast();
    void GetPicTagProp(zel::Variant& record);
    void GetPicture(int& size, zel::Variant& buffer);
    void SetCaptureMode(int& flag, int& count, int unused);
    void SetExposure(int& program, int aperture, int shutter);
    void GetExposure(int& program, int& aperture, int& shutter);
    void GetCameraStatus(int& first, int& second, int& third, int& remaining, int& battery);
    void Preview();
    void ErasePicture();

    // The 19 numbers of the camera's tag record as the 76-byte tag record of the USB
    // control's layout (orientation, exposure time, F-number, date text, bias, metering,
    // light source, flash, focal length).
    static std::vector<std::uint8_t> TagRecordBytes(const std::vector<std::uint8_t>& numbers);

private:
    TresselLink& Link();
    int GetItem(int code);
    void SetItem(int code, int value);
    void Record(const std::string& line) const;
    void ReleasePort();
    int ConnectStep();

    int m_portCode = 0;
    int m_speedCode = 0;
    int m_portInUse = 0;
    int m_speedInUse = 0;
    int m_currentPicture = 0;
    bool m_cancel = false;
    // Connection steps: 0 idle, 1 woken (awaiting the answer), 2 at speed, 3 connected.
    int m_step = 0;
    int m_wakeTries = 0;
    std::size_t m_candidate = 0;
    int m_lastFailure = 0;
    std::unique_ptr<TresselLink> m_link;
    zel::ConnectionPoint m_events{identity(), DIID__DTresselEvents};
    std::string m_type;
};

}  // namespace TRESSELLib
