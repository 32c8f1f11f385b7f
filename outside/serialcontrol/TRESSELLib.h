#pragma once
// What clients know of the serial camera control TRESSELLib.Tressel without linking it: its
// class id, ProgID, default interface and the dispatch ids of its members. Clients call it
// late-bound only.

#include "automation/Guid.h"
#include "automation/IDispatch.h"

namespace TRESSELLib {

constexpr zel::Guid CLSID_Tressel = zel::Guid::parse("{F35F4755-BE01-441F-ACF7-A7A2F62E0D5E}");
constexpr zel::Guid IID__DTressel = zel::Guid::parse("{3C5B7E1D-92A4-4F0B-8D61-5E2F7A9C4B18}");
constexpr zel::Guid DIID__DTresselEvents = zel::Guid::parse("{3C5B7E1E-92A4-4F0B-8D61-5E2F7A9C4B18}");
constexpr zel::Guid LIBID_TRESSELLib = zel::Guid::parse("{A7D3E915-4C28-4B6E-9F07-1B8C2D5E6F30}");
constexpr const char* kProgId = "TRESSELLib.Tressel";

// The default interface; its members are the control's table (Tressel::Table()).
class _DTressel : public zel::IDispatch {
public:
    static constexpr const char* typeName = "_DTressel";
    static constexpr zel::Guid iid = IID__DTressel;
    using Base = zel::IDispatch;
};

enum DispId : zel::DispId {
    DISPID_PropSpeed = 1,
    DISPID_PropPort = 2,
    DISPID_PropCancel = 3,
    DISPID_PropOpticalZoom = 4,
    DISPID_PropDigitalZoom = 5,
    DISPID_PropFlash = 6,
    DISPID_PropResolution = 7,
    DISPID_PropCameraID = 9,
    DISPID_PropCameraTime = 10,
    DISPID_PropLCDBrightness = 12,
    DISPID_PropCameraName = 13,
    DISPID_PropFileName = 14,
    DISPID_PropPicCount = 18,
    DISPID_PropPicSize = 19,
    DISPID_PropPowerSaveCamera = 20,
    DISPID_PropPowerSaveHost = 21,
    DISPID_PropPowerSaveLCD = 22,
    DISPID_CameraReady = 26,
    DISPID_PropCurrentPicture = 27,
    DISPID_PropWhiteBalance = 29,
    DISPID_PropExpoBias = 30,
    DISPID_PropMetering = 31,
    DISPID_PropIsoSpeed = 32,
    DISPID_PropFocusMode = 33,
    DISPID_PropFocusPosition = 34,
    DISPID_Connect = 35,
    DISPID_DisConnect = 36,
    DISPID_Capture = 37,
    DISPID_SetLcdMode = 38,
    DISPID_EraseLast = 40,
    DISPID_GetPicTagProp = 44,
    DISPID_GetPicture = 46,
    DISPID_SetCaptureMode = 51,
    DISPID_SetExposure = 55,
    DISPID_GetExposure = 57,
    DISPID_GetCameraStatus = 59,
    DISPID_Preview = 61,
    DISPID_ErasePicture = 63,
};

// The event: Progress(I2 percent), fired while a picture is read.
constexpr zel::DispId DISPID_Progress = 1;

// Connect's answer while the connection is being made.
constexpr int kConnecting = 255;

}  // namespace TRESSELLib
