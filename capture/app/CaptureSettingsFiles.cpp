/*
 * Saves the camera's capture settings to a profile file and loads them back, both through a
 * profile buffer between camera and file. The two view commands run the whole path and report
 * failures; the two functions under them handle the file dialog and the file, give false when the
 * user cancels and let exceptions through. After a load, the status panes, the LCD state and the
 * registered hook are brought up to date from the camera. Save and load share one remembered
 * folder.
 */
#include "CaptureSettingsFiles.h"

#include <QApplication>
#include <QFileInfo>

#include <cerrno>

#include "FileOpenDialog.h"
#include "app/CKorTakeDoc.h"
#include "app/CKorTakeView.h"
#include "app/CMainFrame.h"
#include "app/CRegKeyHolder.h"
#include "app/CompleteFile.h"
#include "camera/CCamera.h"
#include "camera/CProfileBuffer.h"
#include "errors/ReportError.h"
#include "errors/_kor_take_error.h"
#include "errors/_w32_error.h"

namespace dravik {
namespace {

// Reading and writing the folder both go through this name. Changing its spelling would lose the
// folder already stored for the user.
const char kFolderValue[] = "LastUsedCapruteSettingsProfilePath";

QString Filter() { return QStringLiteral("Capture Profile Files (*.cpff)|*.cpff"); }

QString StartFolder() {
    CRegKeyHolder key;
    return QString::fromStdString(key.ReadString(kFolderValue));
}

void RememberFolder(const std::string& path) {
    CRegKeyHolder key;
    key.WriteString(kFolderValue, FolderOfPath(path));
}

// The error being handled: memory that ran out as not enough memory, another exception in its
// own words.
void ReportCurrent() { ReportException(std::current_exception()); }

// Restores the cursor on every way out of the scope, an exception included. Override cursors stack
// in Qt, so each one set needs its own restore.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

std::function<void(CKorTakeView&)>& LoadedHook() {
    // Created at the first call, so the hook can be registered at any point of the start-up. It is
    // empty until then and has to be tested before it is called.
    static std::function<void(CKorTakeView&)> hook;
    return hook;
}

}  // namespace

void SetCaptureSettingsLoadedHook(std::function<void(CKorTakeView& view)> hook) { LoadedHook() = std::move(hook); }

// Gives the folder with exactly one slash at its end: "/home/a/x.cpff" becomes "/home/a/", while
// "/x.cpff" gives "/", which already ends in one. A relative path is resolved against the current
// directory.
std::string FolderOfPath(const std::string& path) {
    std::string dir = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

bool SaveCaptureSettings(CProfileBuffer& buffer, CKorTakeView* view) {
    const QString chosen = zel::forms::fileSaveDialog(view, QString(), Filter(), QString(), StartFolder(),
                                                      QStringLiteral("cpff"));
    if (chosen.isEmpty()) return false;
    const std::string path = chosen.toStdString();
    std::uint32_t length = 0;
    const std::uint8_t* bytes = buffer.Get(length);
    // Written beside the target and put in place once complete: a failed write leaves the old
    // file (or none) and no cut profile under the chosen name.
    WriteCompleteFile(path, bytes, length, path);
    RememberFolder(path);
    return true;
}

bool LoadCaptureSettings(CProfileBuffer& buffer, CKorTakeView* view) {
    const QString chosen = zel::forms::fileOpenDialog(view, QString(), Filter(), zel::forms::cdlOFNFileMustExist,
                                                      StartFolder());
    if (chosen.isEmpty()) return false;
    buffer.ReadPath(chosen.toStdString());
    // Remembered after the file was read, so a file that fails to load does not change the start
    // folder of the next dialog.
    RememberFolder(chosen.toStdString());
    return true;
}

void CKorTakeView::OnSaveCaptureSettings() {
    CCamera* camera = m_doc->GetCamera();
    if (!camera) return;
    CProfileBuffer buffer;
    WaitCursor wait;
    try {
        // The buffer is filled before the file dialog opens, so a camera failure is reported
        // without asking for a file name first.
        camera->WriteCaptureProfile(buffer);
        SaveCaptureSettings(buffer, this);
    } catch (...) {
        ReportCurrent();
    }
}

void CKorTakeView::OnLoadCaptureSettings() {
    CCamera* camera = m_doc->GetCamera();
    if (!camera) return;
    CProfileBuffer buffer;
    try {
        if (!LoadCaptureSettings(buffer, this)) return;
        // Set after the file dialog has closed, so the user does not choose a file under the wait
        // cursor.
        WaitCursor wait;
        camera->ReadCaptureProfile(buffer);
        // The panes show what the camera reports after taking the profile, not the numbers in the
        // file. If the camera throws while reading it, these updates are skipped and the error is
        // reported.
        m_frame->SetFocusStatus(camera->GetFocusMode(), camera->GetFocusPosition(), false);
        m_frame->SetZoomStatus(camera->GetOpticalZoom(), false);
        if (camera->IsLcdOn())
            m_doc->LcdOn(this);
        else
            m_doc->LcdOff(this);
        // An open Capture Properties window reloads its lists from the camera.
        if (LoadedHook()) LoadedHook()(*this);
    } catch (...) {
        ReportCurrent();
    }
}

}  // namespace dravik
