// The application's commands that open the camera dialogs: camera settings and shooting.
#include <QApplication>

#include "CCameraSettingsDlg.h"
#include "CProgressDlg.h"
#include "CQLApp.h"
#include "CShootingDlg.h"
#include "Camera/CCamException.h"
#include "ErrorReport.h"
#include "Image/CComException.h"
#include "UQLCamera.h"

namespace {
const char kSource[] = "App\\Win\\QLAppCam";

struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Fits the protocol's callback shape to ProgressCallback: the window's address travels as the long
// given to SetCallbacks, and the result goes back unchanged. UQLCamera::StepProgress takes a
// result of 0 as the user's cancel.
int CamProgress(unsigned long done, unsigned long total, long data)
{
    return ProgressCallback(static_cast<int>(done), static_cast<int>(total), reinterpret_cast<void*>(data));
}
}  // namespace

// Reads the settings and the clock into local copies, then ends the session and the progress
// window before the dialog opens, so no camera link is held while the user edits.
void CQLApp::OnCameraSettings()
{
    CameraSettings record;
    long clock = -1;
    {
        CProgressDlg progress(0x9B);
        WaitCursor wait;
        progress.Create(nullptr);
        progress.SetText(0x2D2);
        progress.SetRange(0, 7);
        try {
            // The callback data is the address of a local window, so both ways out of this block
            // must take the callbacks away before the window goes out of scope.
            UQLCamera::SetCallbacks(nullptr, &CamProgress, reinterpret_cast<long>(&progress));
            // Keeps one session over both reads. GetSetting and GetClockTime have guards of their
            // own, which find it open and leave it open.
            CCamSessionGuard guard(TRUE);
            UQLCamera::GetSetting(record);
            clock = UQLCamera::GetClockTime();
        } catch (...) {
            // The application's exception hook reports it; the dialog does not open.
            UQLCamera::SetCallbacks(nullptr, nullptr, 0);
            throw;
        }
        UQLCamera::SetCallbacks(nullptr, nullptr, 0);
        if (progress.IsWindowCreated())
            progress.DestroyWindow();
    }
    CCameraSettingsDlg dlg(nullptr);
    dlg.SetSettings(record);
    dlg.SetCameraTime(clock);
    dlg.DoModal();
}

// Collects seven camera values in one session, looking for Cancel after each. A failure or a
// cancel is reported here, and the shooting dialog does not open.
void CQLApp::OnShooting()
{
    bool ok = true;
    int32_t state[7] = {};
    {
        CProgressDlg progress(0x9A);
        progress.Create(nullptr);
        progress.SetText(0x2D2);
        progress.SetRange(0, 7);
        WaitCursor wait;
        try {
            CCamSessionGuard guard(TRUE);
            // The line reported with a cancel tells which query had just finished: step(2), after
            // the flash mode, gives 671.
            static const int lines[] = {661, 666, 671, 676, 681, 686, 691};
            auto step = [&](int field) {
                progress.SetPos(field + 1);
                if (progress.CheckCancel())
                    ThrowCamException(CCamException::cause_UserAbort, kSource, lines[field]);
            };
            state[0] = UQLCamera::ModelIndex();
            step(0);
            state[1] = UQLCamera::GetResolution();
            step(1);
            state[2] = UQLCamera::GetFlashMode();
            step(2);
            state[3] = UQLCamera::GetMacroMode();
            step(3);
            state[4] = UQLCamera::GetPreviewTimeout();
            step(4);
            state[5] = UQLCamera::CountImageSpace();
            step(5);
            state[6] = UQLCamera::IsProtected();
            step(6);
        } catch (CException* e) {
            if (const auto* com = dynamic_cast<const CComException*>(e))
                ReportComException(*com);
            else
                e->ReportError();
            e->Delete();
            ok = false;
        }
        if (progress.IsWindowCreated())
            progress.DestroyWindow();
    }
    if (!ok)
        return;
    CShootingDlg dlg(nullptr);
    dlg.SetCameraState(CShootingDlg::FindCameraSheet(), state);
    dlg.DoModal();
}
