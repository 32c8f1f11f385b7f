/*
 * Opens the camera tool dialogs for the view's commands, each over the camera passed in. A null
 * camera ends every one of these commands with the same message before a dialog is built. All but
 * Capture Properties run modally and are destroyed on return; that one stays open beside the view,
 * in a pointer the caller keeps.
 */
#include "app/DravikCameraToolDialogs.h"

#include "FormsRuntime.h"
#include "app/CCameraInfoDlg.h"
#include "app/CCameraTestCenter.h"
#include "app/CDetectCapabilitiesDlg.h"
#include "app/CCapturePropertiesDlg.h"
#include "app/CFocusAdjustmentDlg.h"
#include "app/CLcdBrightnessDlg.h"
#include "app/COpticalZoomDlg.h"
#include "app/CameraToolView.h"

namespace dravik {

void ShowMissingCameraMessage(ICameraToolView& view) {
    zel::forms::messageBox(
        QStringLiteral("Camera type is not known.\nPlease connect camera to the computer and select its type."),
        QStringLiteral("Dravik"), 48, view.Window());
}

int RunAdjustFocus(CCamera* camera, ICameraToolView& view) {
    // The comma operator shows the message first and then yields -1 as the result.
    if (!camera) return ShowMissingCameraMessage(view), -1;
    // A named object, since the resolution is read from it after exec() has returned.
    CFocusAdjustmentDlg dialog(camera, &view, view.Window());
    dialog.exec();
    return dialog.GetSavedResolution();
}

void RunOpticalZoom(CCamera* camera, ICameraToolView& view) {
    if (!camera) return ShowMissingCameraMessage(view);
    COpticalZoomDlg(camera, &view, view.Window()).exec();
}

void RunLcdBrightness(CCamera* camera, ICameraToolView& view) {
    if (!camera) return ShowMissingCameraMessage(view);
    CLcdBrightnessDlg(camera, &view, view.Window()).exec();
}

void RunCameraInfo(CCamera* camera, ICameraToolView& view) {
    if (!camera) return ShowMissingCameraMessage(view);
    CCameraInfoDlg(camera, &view, view.Window()).exec();
}

void ShowCaptureProperties(CCamera* camera, ICameraToolView& view, std::unique_ptr<CCapturePropertiesDlg>& dialog) {
    if (!camera) return ShowMissingCameraMessage(view);
    // The pointer alone tells whether a dialog exists. While it is set, that window is reused and
    // the camera passed now does not reach it, so the caller has to reset the pointer before a
    // dialog for another camera can be made.
    if (!dialog) dialog = std::make_unique<CCapturePropertiesDlg>(camera, &view, view.Window());
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void RunDetectCapabilities(CCamera* camera, ICameraToolView& view) {
    if (!camera) return ShowMissingCameraMessage(view);
    CDetectCapabilitiesDlg(camera, &view, view.Window()).exec();
}

void RunTestCenter(CCamera* camera, ICameraToolView& view) {
    if (!camera) return ShowMissingCameraMessage(view);
    CCameraTestCenter(camera, &view, view.Window()).exec();
}

}  // namespace dravik
