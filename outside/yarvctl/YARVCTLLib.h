#pragma once
// What clients know of the maker's older USB camera control YarvCtl without linking it: its
// class id, ProgID, interfaces and the dispatch ids of its members and its event. Clients
// call it late-bound only.

#include "automation/Guid.h"
#include "automation/IDispatch.h"

namespace YARVCTLLib {

constexpr zel::Guid CLSID_YarvCtl = zel::Guid::parse("{FB491ECD-CF7A-45CB-8A13-8C68E0D74B59}");
constexpr zel::Guid IID__DYarvCtl = zel::Guid::parse("{5D2A8E41-7C3B-4F19-A6E2-0B9D4C7F1A36}");
constexpr zel::Guid DIID__DYarvCtlEvents = zel::Guid::parse("{5D2A8E42-7C3B-4F19-A6E2-0B9D4C7F1A36}");
constexpr zel::Guid LIBID_YARVCTLLib = zel::Guid::parse("{5D2A8E40-7C3B-4F19-A6E2-0B9D4C7F1A36}");
constexpr const char* kProgId = "YARVCTL.YarvCtrl.1";
constexpr const char* kVersionIndependentProgId = "YARVCTL.YarvCtrl";

// The default interface; its members are the control's table (YarvCtl::Table()).
class _DYarvCtl : public zel::IDispatch {
public:
    static constexpr const char* typeName = "_DYarvCtl";
    static constexpr zel::Guid iid = IID__DYarvCtl;
    using Base = zel::IDispatch;
};

enum DispId : zel::DispId {
    DISPID_PropCameraCount = 1,
    DISPID_Capture = 2,
    DISPID_Connect = 3,
    DISPID_Disconnect = 4,
    DISPID_EraseLast = 6,
    DISPID_ErasePicture = 7,
    DISPID_SetLcdMode = 13,
    DISPID_InitControl = 14,
    DISPID_GetPicture = 15,
    DISPID_GetPicTagProp = 18,
    DISPID_GetExposurePropVB = 26,
    DISPID_SetExposurePropVB = 32,
    DISPID_PropCameraID = 38,
    DISPID_PropExpoBias = 39,
    DISPID_PropFlash = 40,
    DISPID_PropFocusMode = 41,
    DISPID_PropIsoSpeed = 42,
    DISPID_PropOpticalZoom = 43,
    DISPID_PropFileName = 44,
    DISPID_PropPicCount = 46,
    DISPID_PropPicSize = 47,
    DISPID_PropRemainCount = 48,
    DISPID_PropCurrentPicture = 49,
    DISPID_PropConnectCamera = 52,
    DISPID_PropFocusPosition = 53,
    DISPID_PropCancel = 54,
    DISPID_PropCameraTime = 55,
    DISPID_PropResolution = 58,
    DISPID_PropElectricZoom = 65,
    DISPID_PropLCDBrightness = 66,
    DISPID_PropMetering = 67,
    DISPID_PropWhiteBalance = 68,
    DISPID_PropBattery = 69,
};

// The event: Progress(I4 camera, I2 percent), fired while a picture is read.
inline constexpr zel::DispId DISPID_Progress = 1;

// The tag record GetPicTagProp fills.
inline constexpr int kTagRecordBytes = 76;

}  // namespace YARVCTLLib
