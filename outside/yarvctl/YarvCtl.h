#pragma once
// The maker's older USB camera control YarvCtl, as a stand-in of our own over the camera
// layer's manager CYarvSdk: every member addresses one camera by number (as the manager's
// discovery numbers them), failures of the camera layer are raised as error records whose
// number is the camera layer's error code, and reading a picture fires Progress(camera,
// percent) to the connected sinks, on the caller's thread, inside GetPicture.
//
// - The camera id (PropConnectCamera) is the first word of the camera's INQUIRY product
//   identification; the tag record (GetPicTagProp) is the camera's data register 74.
// - Dates are automation dates; the camera counts seconds since 1970 of its own wall clock
//   (no time-zone shift either way).
// - Connect and Disconnect answer 0 or the manager's status.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "CYarvSdk.h"
#include "YARVCTLLib.h"
#include "automation/DispatchTable.h"
#include "automation/ErrorRecord.h"
#include "automation/Variant.h"
#include "com/ComObject.h"
#include "com/ConnectionPoint.h"
#include "com/IConnectionPointContainer.h"

class YarvError;

namespace YARVCTLLib {

class YarvCtl : public zel::ComObject<YarvCtl, _DYarvCtl, zel::IConnectionPointContainer> {
public:
    // The devices of this machine and the default registry.
    YarvCtl();
    // Other devices and registry (tests).
    YarvCtl(std::shared_ptr<YarvDeviceSource> devices, std::shared_ptr<zel::Registry> registry);
    ~YarvCtl() override;

    static const zel::DispatchTable& Table();

    zel::HRESULT GetIDsOfNames(std::string_view name, zel::DispId* id) override;
    zel::HRESULT Invoke(zel::DispId id, zel::DispatchKind kind, std::span<zel::Variant> args, zel::Variant* result,
                        zel::ErrorRecord* error, std::uint32_t* argError) override;
    const zel::DispatchTable* GetTypeInfo() const override { return &Table(); }
    zel::HRESULT FindConnectionPoint(const zel::Guid& eventIid, zel::IConnectionPoint** point) override;

    // Camera seconds and automation dates.
    static double DateOfSeconds(std::int32_t seconds);
    static bool SecondsOfDate(double date, std::int32_t& seconds);

    // --- members ---
    int get_PropCameraCount();
    void Capture(int nCamNo);
    int Connect(int nCamNo);
    int Disconnect(int nCamNo);
    void EraseLast(int nCamNo);
    void ErasePicture(int nCamNo);
    void SetLcdMode(int nCamNo, int nLcdMode);
    int InitControl();
    void GetPicture(int nCamNo, int nBufferSize, zel::Variant& varBuffer);
    void GetPicTagProp(int nCamNo, zel::Variant& varBuffer);
    void GetExposurePropVB(int nCamNo, int& lpMode, int& lpAperture, int& lpExposureTime);
    void SetExposurePropVB(int nCamNo, int nMode, int nAperture, int nExposureTime);
    std::string get_PropCameraID(int nCamNo);
    void put_PropCameraID(int nCamNo, std::string id);
    void put_PropExpoBias(int nCamNo, int v);
    int get_PropFlash(int nCamNo);
    void put_PropFlash(int nCamNo, int v);
    int get_PropFocusMode(int nCamNo);
    void put_PropFocusMode(int nCamNo, int v);
    void put_PropIsoSpeed(int nCamNo, int v);
    int get_PropOpticalZoom(int nCamNo);
    void put_PropOpticalZoom(int nCamNo, int v);
    std::string get_PropFileName(int nCamNo);
    int get_PropPicCount(int nCamNo);
    int get_PropPicSize(int nCamNo);
    int get_PropRemainCount(int nCamNo);
    void put_PropCurrentPicture(int nCamNo, int v);
    std::string get_PropConnectCamera(int nCamNo);
    int get_PropFocusPosition(int nCamNo);
    void put_PropFocusPosition(int nCamNo, int v);
    void put_PropCancel(int nCamNo, bool cancel);
    double get_PropCameraTime(int nCamNo);
    void put_PropCameraTime(int nCamNo, double date);
    int get_PropResolution(int nCamNo);
    void put_PropResolution(int nCamNo, int v);
    int get_PropElectricZoom(int nCamNo);
    void put_PropElectricZoom(int nCamNo, int v);
    int get_PropLCDBrightness(int nCamNo);
    void put_PropLCDBrightness(int nCamNo, int v);
    void put_PropMetering(int nCamNo, int v);
    void put_PropWhiteBalance(int nCamNo, int v);
    int get_PropBattery(int nCamNo);

    // The manager, for inspection by tests.
    CYarvSdk& Sdk() { return *m_sdk; }

private:
    // The description of a camera-layer error's record: the layer's words for what kept the
    // camera (another program, a file the system refused), else the error's name.
    static std::string DescriptionOf(const YarvError& error);
    template <class F>
    auto Run(F&& operation) -> decltype(operation());
    static void OnProgress(std::int32_t cameraNumber, CYarvCameraNode* node, std::uintptr_t self);

    zel::ConnectionPoint m_events;
    std::unique_ptr<CYarvSdk> m_sdk;
    // The picture read now: its size for the percentage, the last percentage fired.
    std::uint32_t m_readSize = 0;
    int m_lastPercent = -1;
};

}  // namespace YARVCTLLib
