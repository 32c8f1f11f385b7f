/*
 * Passes the requests of the camera tool dialogs on to the capture view, its main frame and its
 * document, and ties the dialogs to the view's commands. The adapter stores nothing but the view
 * pointer and looks up frame and document anew on each call, so the view must outlive it. Status
 * goes to the frame, pictures and focus samples to the document or the view. On a command, the
 * registered hook fetches the view's current camera and runs the dialog with the view's adapter.
 */
#include "app/CameraToolViewAdapter.h"

#include <QPointer>
#include <QTimer>

#include "app/CCapturePropertiesDlg.h"
#include "app/CKorTakeDoc.h"
#include "app/CKorTakeView.h"
#include "app/CaptureSettingsFiles.h"
#include "app/CMainFrame.h"
#include "app/DravikCameraToolDialogs.h"
#include "app/DravikCommands.h"
#include "app/DravikDialogHooks.h"
#include "app/ShowHelp.h"

namespace dravik {

QWidget* CCameraToolViewAdapter::Window() { return m_view; }

void CCameraToolViewAdapter::SetStatusText(const std::string& text) { m_view->GetFrame()->SetStatusText(text); }

void CCameraToolViewAdapter::SetPictureCounter(int number, int total) {
    m_view->GetFrame()->SetPictureCounter(number, total);
}

// The dialogs and the frame count focus modes alike (1 auto, 2 macro, 3 manual at the
// position); only focus samples use the document's values (-2 auto, -1 macro).
void CCameraToolViewAdapter::SetFocusStatus(int mode, int position, bool redraw) {
    m_view->GetFrame()->SetFocusStatus(mode, position, redraw);
}

void CCameraToolViewAdapter::SetZoomStatus(int zoom, bool redraw) { m_view->GetFrame()->SetZoomStatus(zoom, redraw); }

void CCameraToolViewAdapter::SetLcdStatus(bool on, bool redraw) { m_view->GetFrame()->SetLcdStatus(on, redraw); }

bool CCameraToolViewAdapter::TakePicture() { return m_view->OnTakePicture(); }

bool CCameraToolViewAdapter::TakePictureAt(int reduction) {
    // No sender: the view is told of the new picture and shows it.
    return m_view->GetDocument()->TakePicture(nullptr, reduction);
}

// The zero timer runs the command from the event loop, after the calling dialog's handler has
// returned. The frame may be gone by then, so it is held by a QPointer and tested before use.
void CCameraToolViewAdapter::PostTakePicture() {
    QPointer<CMainFrame> frame = m_view->GetFrame();
    QTimer::singleShot(0, frame, [frame] {
        if (frame) frame->RunCommand(ID_TAKE_PICTURE);
    });
}

void CCameraToolViewAdapter::CapturePropertiesClosed() { m_view->OnCapturePropertiesClosed(); }

// The namespace is needed: inside this method a plain ShowHelp would find the method itself, and
// the call would repeat without end.
void CCameraToolViewAdapter::ShowHelp(QWidget* owner, const char* topic) { dravik::ShowHelp(owner ? owner : m_view, topic); }

int CCameraToolViewAdapter::GetPictureCount() { return static_cast<int>(m_view->GetDocument()->Series().size()); }

CSeriesPicture* CCameraToolViewAdapter::GetPicture(int index) {
    const auto& series = m_view->GetDocument()->Series();
    // An index outside the series, such as -1 or the picture count itself, gives null, so callers
    // have to test the result.
    return index >= 0 && index < static_cast<int>(series.size()) ? series[index] : nullptr;
}

bool CCameraToolViewAdapter::DeletePicture(int index) { return m_view->DeleteSeriesPicture(index); }

bool CCameraToolViewAdapter::ClearSeriesAndFocusSamples() {
    // Asked before anything is touched, so a refusal leaves both the series and the focus samples
    // whole.
    if (!m_view->AskDropUnsaved()) return false;
    CKorTakeDoc* doc = m_view->GetDocument();
    // The samples go before the series, because cancelling the series makes the view repaint and
    // samples still present then could be shown.
    doc->ClearFocusSamples();
    // Cancelling the series tells the view, which shows what remains (nothing) at once.
    doc->CancelSeries(nullptr);
    return true;
}

void CCameraToolViewAdapter::ClearFocusSamples() { m_view->GetDocument()->CancelFocusSamples(nullptr); }

// The sample's index is not used here; the document gets the focus value alone.
bool CCameraToolViewAdapter::TakeFocusSample(int focus, int) {
    // The dialogs pass the document's focus values: -2 auto, -1 macro, else the position.
    return m_view->GetDocument()->TakeFocusSample(nullptr, focus);
}

void CCameraToolViewAdapter::ClearPictureCounter() { m_view->GetDocument()->ClearPictureCounter(); }

// The hooks capture nothing and take everything from the view they are called with, so they can be
// registered before any view or camera exists.
void RegisterCameraToolDialogs() {
    SetDialogHook(ID_ADJUST_FOCUS, [](CKorTakeView& view) {
        const int resolution = RunAdjustFocus(view.GetDocument()->GetCamera(), view.ToolView());
        // A negative result means no resolution to take over, and the view keeps its own; 0 is a
        // valid one and is set.
        if (resolution >= 0) view.SetUserResolution(resolution);
    });
    SetDialogHook(ID_OPTICAL_ZOOM,
                  [](CKorTakeView& view) { RunOpticalZoom(view.GetDocument()->GetCamera(), view.ToolView()); });
    SetDialogHook(ID_LCD_BRIGHTNESS,
                  [](CKorTakeView& view) { RunLcdBrightness(view.GetDocument()->GetCamera(), view.ToolView()); });
    SetDialogHook(ID_CAMERA_INFO,
                  [](CKorTakeView& view) { RunCameraInfo(view.GetDocument()->GetCamera(), view.ToolView()); });
    SetDialogHook(ID_CAPTURE_PROPERTIES, [](CKorTakeView& view) {
        ShowCaptureProperties(view.GetDocument()->GetCamera(), view.ToolView(), view.CapturePropertiesDialog());
    });
    // Capture settings loaded from a file show at once in an open Capture Properties window.
    SetCaptureSettingsLoadedHook([](CKorTakeView& view) {
        // The pointer is null while no such window is open, and then there is nothing to refresh.
        if (CCapturePropertiesDlg* open = view.CapturePropertiesDialog().get()) open->Refresh();
    });
    SetDialogHook(ID_DETECT_CAPABILITIES,
                  [](CKorTakeView& view) { RunDetectCapabilities(view.GetDocument()->GetCamera(), view.ToolView()); });
    SetDialogHook(ID_TEST_CENTER,
                  [](CKorTakeView& view) { RunTestCenter(view.GetDocument()->GetCamera(), view.ToolView()); });
}

}  // namespace dravik
