#pragma once
// The camera tool dialogs as the capture view's commands run them, one function per command:
// 32778 Adjust Focus, 32791 Adjust Optical Zoom, 32821 LCD Brightness, 32780 Camera Info,
// 32781 Capture Properties (modeless), 32822 Detect Camera Capabilities, 32820 the test center
// (Alt+?). Each takes the document's camera and the view; without a camera the missing-camera
// message is shown and nothing else happens.

#include <memory>

namespace dravik {

class CCamera;
class CCapturePropertiesDlg;
class ICameraToolView;

// "Camera type is not known.\nPlease connect camera to the computer and select its type."
void ShowMissingCameraMessage(ICameraToolView& view);

// 32778: Adjust Focus, modal. Returns the resolution the camera had at opening (the view keeps
// it as the user's resolution), or -1 without a camera.
int RunAdjustFocus(CCamera* camera, ICameraToolView& view);
// 32791: Adjust Optical Zoom, modal (it opens the zoom range dialog itself).
void RunOpticalZoom(CCamera* camera, ICameraToolView& view);
// 32821: LCD Brightness, modal.
void RunLcdBrightness(CCamera* camera, ICameraToolView& view);
// 32780: Camera Info, modal.
void RunCameraInfo(CCamera* camera, ICameraToolView& view);
// 32781: Capture Properties. Shows the view's open dialog in front, or makes a new one (the
// view keeps it in `dialog` and deletes it on ICameraToolView::CapturePropertiesClosed, which the
// dialog posts on Close and Escape).
void ShowCaptureProperties(CCamera* camera, ICameraToolView& view, std::unique_ptr<CCapturePropertiesDlg>& dialog);

// 32822: Detect Camera Capabilities, modal.
void RunDetectCapabilities(CCamera* camera, ICameraToolView& view);
// 32820 (Alt+?): the Camera Test Center, modal.
void RunTestCenter(CCamera* camera, ICameraToolView& view);

}  // namespace dravik
