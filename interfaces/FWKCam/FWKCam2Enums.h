#pragma once
// The enumerations of the type library FWKCam2: camera status bits, capture, focus and LCD
// modes, the error numbers of the contract and of the host's command object, the camera
// settings a snap-in reaches, preview sizes and the host's numbering of snap-in events.

#include <cstdint>

#include "com/Describe.h"

namespace FWKCam2 {

ZEL_ENUM(FWK_CameraStatus3, "{66E8C019-A424-49B3-8EA8-2311AE386D54}",
         (csDisconnected, 1), (csConnected, 2), (csFound, 4), (csNotFound, 8))

ZEL_ENUM(FWK_CaptureMode3, "{C630B8BD-2902-42A4-80E0-1784C430831C}",
         (cmSingle, 0), (cmBuffer, 1), (cmBurst, 2))

ZEL_ENUM(FWK_FocusMode3, "{98D203B0-17FD-432E-AED7-33F2E81621E4}",
         (fmNotSupported, 0), (fmAuto, 1), (fmMacro, 2), (fmManual, 3))

ZEL_ENUM(FWK_LCDMode3, "{9A0F571B-C88F-4F14-9569-54101516CBA6}",
         (lcdOff, 0), (lcdMonitor, 1))

ZEL_ENUM(FWK_Errors3, "{DF280F28-7977-4D4A-B2B9-4C56B8E18867}",
         (ERROR_SUCCESS, 0), (ERROR_NOT_SUPPORTED_BY_CAMERA, 2100), (ERROR_NO_CAMERA, 2101),
         (ERROR_MIN, 2100), (ERROR_MAX, 2110))

ZEL_ENUM(FWK_COMMAND_ERRORS, "{F286185E-0856-4C9F-97BA-4FFA50988BEE}",
         (ERROR_ATTEMPTTOSETREADONLYPROP, 5500), (ERROR_INVALIDSETTING, 5501))

ZEL_ENUM(FWKCameraSettings, "{4D65AF4D-68D4-46BD-BA36-D1D67D79A25A}",
         (fwksBatteryStatus, 0), (fwksBias, 1), (fwksBurstMaxPics, 2), (fwksCameraID, 3),
         (fwksCameraName, 4), (fwksCameraStatus, 5), (fwksCameraTime, 6),
         (fwksCameraTimeout, 7), (fwksCameraTimeoutHost, 8), (fwksCameraTimeoutLCD, 9),
         (fwksCameraType, 10), (fwksCaptureMode, 11), (fwksExternalFlashMode, 12),
         (fwksFlashMode, 13), (fwksFocalLength, 14), (fwksFocusMode, 15), (fwksISO, 16),
         (fwksLCDBrightness, 17), (fwksLCDState, 18), (fwksMeteringMode, 19),
         (fwksNumberOfPics, 20), (fwksRemainingPics, 21), (fwksWhiteBalance, 22),
         (fwksZoom, 23))

ZEL_ENUM(FWKPreviewTypes, "{F71586A5-871E-4B4A-84B1-FE48A23AB08C}",
         (fwkptSmall, 0), (fwkptBig, 1))

ZEL_ENUM(SnapInEvents, "{C4E49FAF-1286-41FF-9A96-5B302A426151}",
         (sieAfterCapture, 0), (sieAfterDownloadAll, 1), (sieAfterDownloadPic, 2),
         (sieAfterFileSave, 3), (sieAfterMotionDetected, 4), (sieAfterMotionDetectionStart, 5),
         (sieAfterMotionDetectionStop, 6), (sieAfterTimelapseInterval, 7),
         (sieAfterTimelapseStart, 8), (sieAfterTimelapseStop, 9), (sieAfterUpdatePreview, 10),
         (sieBeforeCapture, 11), (sieBeforeDownloadAll, 12), (sieBeforeDownloadPic, 13),
         (sieBeforeFileSave, 14), (sieBeforeMotionDetected, 15),
         (sieBeforeMotionDetectionStart, 16), (sieBeforeMotionDetectionStop, 17),
         (sieBeforeTimelapseInterval, 18), (sieBeforeTimelapseStart, 19),
         (sieBeforeTimelapseStop, 20), (sieBeforeUpdatePreview, 21))

}  // namespace FWKCam2

namespace zel::dt {

// The settings collection of the settings component (interface _Settings of ZelReg1),
// reached late-bound.
struct Settings {
    using type = ComPtr<IDispatch>;
    static TypeLibrary::TypeRef ref() { return {VT_DISPATCH, "_Settings"}; }
};

}  // namespace zel::dt
