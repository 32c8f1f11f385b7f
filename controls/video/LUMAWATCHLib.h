#pragma once
// What the type library LUMAWATCHLib 1.0 gives the video control's clients: identities,
// ProgIDs, dispatch ids of _DLumawatch and _DLumawatchEvents, the enumerations and the error
// numbers. Windows create the control by ProgID, site it through IContainedControl, call it
// by dispatch id and take its events through a connection point.

#include <cstdint>

#include "automation/Guid.h"
#include "automation/IDispatch.h"

namespace LUMAWATCHLib {

inline constexpr zel::Guid LIBID_LUMAWATCHLib = zel::Guid::parse("{158DE0B3-944B-48AB-A1AA-99BFDA238C09}");
inline constexpr zel::Guid CLSID_Lumawatch = zel::Guid::parse("{ED996E16-2450-492E-A7C7-5FBFB6C44B66}");
inline constexpr zel::Guid DIID__DLumawatch = zel::Guid::parse("{81AAC50A-C42C-479F-BAE4-358A130526E8}");
inline constexpr zel::Guid DIID__DLumawatchEvents = zel::Guid::parse("{070CEE87-EF5B-4F45-B491-B870DFB3F1A3}");
inline constexpr zel::Guid DIID_IDetectionRegionDoc = zel::Guid::parse("{17DF0284-6304-4107-AFCA-7D67766146D2}");
inline constexpr zel::Guid CLSID_DetectionRegionDoc = zel::Guid::parse("{8A8BAC70-4D1A-490C-965E-798148265199}");
inline constexpr zel::Guid CLSID_LumawatchPropPage = zel::Guid::parse("{DB15EF64-1FFF-46F1-B2F0-D809EFF0EB0D}");
inline constexpr const char* kProgId = "LUMAWATCH.LumawatchCtrl.1";
inline constexpr const char* kVersionIndependentProgId = "LUMAWATCH.LumawatchCtrl";
inline constexpr const char* kPropPageProgId = "LUMAWATCH.LumawatchPropPage.1";

enum DrawModeConstants : std::int32_t { dmOverlay = 1, dmPreview = 2 };
enum DetectionAlgorythmConstants : std::int32_t { daColorPart = 1, daOverall = 2, daAdaptive = 3 };

// _DLumawatch
enum : std::int32_t {
    DISPID_DeviceIndex = 1, DISPID_DeviceList, DISPID_DrawMode, DISPID_HasOverlayMode, DISPID_HasVideoDisplayDlg,
    DISPID_HasVideoFormatDlg, DISPID_HasVideoSourceDlg, DISPID_ImageWidth, DISPID_ImageHeight,
    DISPID_NumVideoDevices, DISPID_PreviewFrameRate, DISPID_StreamConnected, DISPID_StreamStarted,
    DISPID_SnapshotFilePath, DISPID_CaptureFilePath, DISPID_ColorThreshold, DISPID_RegionFilePath,
    DISPID_TrackRegionStats, DISPID_MotionThreshold, DISPID_DetectionAlgorythm, DISPID_MotionFPS,
    DISPID_MotionEnabled, DISPID_AdaptiveReferenceFrames, DISPID_SpriteEdgeTolerance,
    DISPID_ShowVideoSourceDlg, DISPID_ShowVideoDisplayDlg, DISPID_ShowVideoFormatDlg, DISPID_StartStream,
    DISPID_StopStream, DISPID_ConnectStream, DISPID_DisconnectStream, DISPID_TakeSnapshot, DISPID_TakeCapture,
    DISPID_InitRegions, DISPID_ShowRegions, DISPID_AddRegion, DISPID_ClearRegions, DISPID_LoadRegions,
    DISPID_SaveRegions, DISPID_GetRegionInfo, DISPID_SelectSprite, DISPID_GetSpriteRect, DISPID_ShowSprite,
    DISPID_HWND = -515,
};

// _DLumawatchEvents
enum : std::int32_t {
    DISPID_CaptureComplete = 1, DISPID_SnapshotComplete, DISPID_StatusUpdate, DISPID_AfterMotionCheck,
    DISPID_MotionMonitorChanged, DISPID_MotionDetected, DISPID_OnKeyPress,
};

// Errors: the number is also the string-table entry of the text and the help id.
enum : std::int32_t {
    kErrStreamStarted = 7100, kErrDeviceInUse, kErrInvalidValue, kErrNotConnected, kErrNotImplemented,
    kErrInvalidFile, kErrNoStream, kErrCaptureFile,
};

class _DLumawatch : public zel::IDispatch {
public:
    static constexpr zel::Guid iid = DIID__DLumawatch;
    using Base = zel::IDispatch;
};

}  // namespace LUMAWATCHLib
