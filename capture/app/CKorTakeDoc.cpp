/*
 * Holds the camera, the series of taken pictures and the focus samples, and runs the camera work
 * for the view and the frame. Taking a picture goes through connecting, a check for free space,
 * capture, download, decoding, adding to a list and last erasing it on the camera. Two pieces of
 * state guard this: m_busy bars a second capture, and m_callDepth counts nested camera calls,
 * because progress reports let window events run in the middle of a download. m_saved holds
 * pointers into the series, so both must change together.
 */
#include "app/CKorTakeDoc.h"

#include <QApplication>
#include <QBuffer>
#include <QDate>
#include <QDrag>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QProcess>

#include <QClipboard>
#include <QGuiApplication>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "FileOpenDialog.h"
#include "FormsRuntime.h"
#include "app/CBatteryWarningDlg.h"
#include "app/CClockTimer.h"
#include "app/CommandText.h"
#include "app/CompleteFile.h"
#include "app/CFocusSample.h"
#include "app/CKorTakeView.h"
#include "app/CMainFrame.h"
#include "app/CRegKeyHolder.h"
#include "app/CSeriesPicture.h"
#include "app/CreateCamera.h"
#include "automation/Clock.h"
#include "camera/CCamera.h"
#include "camera/CProfileBuffer.h"
#include "camera/CTresselCamera.h"
#include "camera/CYarvCamera.h"
#include "errors/ReportError.h"
#include "errors/_kor_take_error.h"
#include "errors/_w32_error.h"

namespace dravik {

namespace {

// The status text after a picture whose file is cut or corrupt was shown.
constexpr char kDamagedPicture[] = "Damaged picture: its file is cut or corrupt.";

constexpr char kMissingCamera[] = "Camera type is not known.\nPlease connect camera to the computer and select its type.";

// Memory that ran out is reported as not enough memory, another exception in its own words.
void Report(const std::exception_ptr& error) { ReportException(error); }

// Swallows what a destructor throws, so that a loop clearing a list still reaches the remaining
// pictures.
void DeleteQuietly(CSeriesPicture* item) {
    try {
        delete item;
    } catch (...) {
    }
}

}  // namespace

// Counts a camera call of the document while it runs (see InCameraCall).
class CameraCall {
public:
    // Ties the count to a scope: it drops again on each return and when an exception passes
    // through.
    explicit CameraCall(CKorTakeDoc& doc) : m_doc(doc) { ++m_doc.m_callDepth; }
    ~CameraCall() { m_doc.EndCall(); }

private:
    CKorTakeDoc& m_doc;
};

CKorTakeDoc::CKorTakeDoc(CMainFrame* frame) : QObject(frame), m_frame(frame) {}

// The document owns the pictures, the samples and the camera. An exception leaving a destructor
// would end the program, so one from the camera is dropped here.
CKorTakeDoc::~CKorTakeDoc() {
    ClearFocusSamples();
    ClearSeries();
    try {
        delete m_camera;
    } catch (...) {
    }
}

// Takes ownership of the new camera and deletes the one before it. Only the two camera classes
// tested below get a progress handler; it captures this document, so the camera must not report
// progress after the document is gone.
void CKorTakeDoc::SetCamera(CCamera* camera) {
    try {
        delete m_camera;
    } catch (...) {
    }
    m_camera = camera;
    if (auto* usb = dynamic_cast<CYarvCamera*>(camera)) usb->SetProgressHandler([this](int p) { OnProgress(p); });
    if (auto* serial = dynamic_cast<CTresselCamera*>(camera)) serial->SetProgressHandler([this](int p) { OnProgress(p); });
    if (m_frame) m_frame->UpdateCommands();
}

void CKorTakeDoc::SetTitle(const std::string& title) {
    m_title = title;
    if (m_frame) m_frame->SetDocumentTitle(title);
}

// Tells the frame only when the outermost call ends. When TakePicture calls CheckFreeSpace the
// count goes 1, 2, 1, and the frame hears nothing until it reaches 0.
void CKorTakeDoc::EndCall() {
    if (--m_callDepth == 0 && m_frame) m_frame->CameraCallEnded();
}

// The view that made the change is passed as sender and is not notified, so it has to refresh
// itself; a null sender notifies the view.
void CKorTakeDoc::UpdateAllViews(CKorTakeView* sender, int hint) {
    if (m_view && m_view != sender) m_view->OnUpdate(hint);
    if (m_frame) m_frame->UpdateCommands();
}

bool CKorTakeDoc::NeedCamera() {
    if (m_camera) return true;
    zel::forms::messageBox(QString::fromUtf8(kMissingCamera), QStringLiteral("Dravik"), 48, m_frame);
    return false;
}

// With report false only the status text shows the failure, which suits background checks such as
// the battery level; with true the error is reported as well.
void CKorTakeDoc::Failed(bool report, const std::exception_ptr& error) {
    if (m_frame) m_frame->SetStatusText("Error.");
    if (report) Report(error);
}

void CKorTakeDoc::PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// Drops the current camera, has a new one created, then connects to it and fills the status
// displays. The result is true on each path, failures included, so callers must look at m_camera
// to learn whether there is a camera.
bool CKorTakeDoc::CheckCamera() {
    CameraCall call(*this);
    m_frame->SetStatusText("Checking camera...");
    SetTitle("Unknown Camera");
    try {
        if (m_camera) {
            CCamera* old = m_camera;
            // Cleared before the delete, so that commands updated meanwhile find no camera instead
            // of one being destroyed.
            m_camera = nullptr;
            m_frame->UpdateCommands();
            try {
                old->ReleaseCameraLists();
                delete old;
            } catch (...) {
            }
        }
        CCamera* camera = CreateCamera(m_frame, nullptr, true, m_frame);
        // Without a camera the title stays as set above, and a profile path waiting in
        // m_commandLine is kept for a later check.
        if (!camera) return true;
        SetCamera(camera);
        SetTitle(m_camera->GetDisplayName());
        ShowOwnerNoticeOnce(*m_camera);
        m_camera->Connect();
        CheckBattery();
        EnsureCamera();
        CheckFreeSpace();
        // The EnsureCamera call above may have run this whole check again and ended without a
        // camera, so the pointer is tested before use.
        if (!m_camera) return true;
        m_frame->SetZoomStatus(m_camera->GetOpticalZoom(), false);
        m_frame->SetFocusStatus(m_camera->GetFocusMode(), m_camera->GetFocusPosition(), false);
        m_frame->SetLcdStatus(m_displayOn, true);
        m_camera->Disconnect();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        CCamera* old = m_camera;
        m_camera = nullptr;
        try {
            delete old;
        } catch (...) {
        }
        m_frame->UpdateCommands();
        Failed(true, error);
        return true;
    }
    if (!m_commandLine.empty()) {
        const std::string path = m_commandLine;
        // Emptied before the profile is applied: a profile that fails is reported once and not
        // tried again at the next check.
        m_commandLine.clear();
        try {
            ApplyProfile(path, true);
        } catch (...) {
            Report(std::current_exception());
        }
    }
    m_frame->SetStatusText("Ready");
    return true;
}

// Needs a connected document: m_camera is used without a test. Errors from reading the file or the
// profile go to the caller, whereas LcdOn and LcdOff report their own and do not throw them on.
void CKorTakeDoc::ApplyProfile(const std::string& path, bool redraw) {
    CProfileBuffer buffer;
    buffer.ReadPath(path);
    m_camera->ReadCaptureProfile(buffer);
    m_frame->SetZoomStatus(m_camera->GetOpticalZoom(), false);
    m_frame->SetFocusStatus(m_camera->GetFocusMode(), m_camera->GetFocusPosition(), redraw);
    if (m_camera->IsLcdOn())
        LcdOn(nullptr);
    else
        LcdOff(nullptr);
}

void CKorTakeDoc::EnsureCamera() {
    if (!m_camera) CheckCamera();
}

// The result tells whether battery warnings are enabled, not whether the level could be read.
// During a capture the check is only noted in m_batteryPending, and the capture makes up for it
// when it ends.
bool CKorTakeDoc::CheckBattery() {
    if (!m_camera) return false;
    const bool result = !IsBatteryWarningSuppressed();
    if (m_busy) {
        m_batteryPending = true;
        return result;
    }
    CameraCall call(*this);
    try {
        const int level = m_camera->GetBatteryLevel();
        m_frame->SetBatteryStatus(level);
        // A level of 50 brings the warning, 51 does not; the level goes to the status display even
        // when warnings are suppressed.
        if (result && level <= 50) CBatteryWarningDlg(level, m_view ? static_cast<QWidget*>(m_view) : m_frame).exec();
        m_frame->SetStatusText("Ready");
        EnsureCamera();
    } catch (...) {
        Failed(false, std::current_exception());
    }
    return result;
}

// Gives the number of pictures that still fit, or -1 when there is no camera or the query failed.
// CaptureAndDownload treats -1 like a full card and takes nothing.
int CKorTakeDoc::CheckFreeSpace() {
    if (!m_camera) return -1;
    CameraCall call(*this);
    try {
        const int remaining = m_camera->GetRemainingCount();
        if (remaining < 1)
            zel::forms::messageBox(
                QStringLiteral("Camera card is full. Space for at least one picture is required for successful operation."),
                QStringLiteral("Dravik"), 48, m_frame);
        return remaining;
    } catch (...) {
        Failed(false, std::current_exception());
        return -1;
    }
}

// Returns the number that ErasePicture needs later, or 0 when nothing was taken for want of space.
// It leaves the picture on the camera; the caller erases it once it is kept.
int CKorTakeDoc::CaptureAndDownload(CSeriesPicture& item, bool& captured) {
    captured = false;
    if (CheckFreeSpace() <= 0) return 0;
    m_frame->SetStatusText("Taking picture...");
    m_camera->Capture();
    // Set before the download, so that a download that throws still lets the caller say that a
    // picture remains on the camera.
    captured = true;
    m_frame->SetStatusText("Downloading picture...");
    return m_camera->DownloadLastPicture(item);
}

namespace {

// What the error box adds when a picture was taken but could not be kept: it was not erased.
constexpr char kLeftOnCamera[] = "The picture was left on the camera.";

// The error being handled as one of the family (memory that ran out as not enough memory,
// another exception with its own words) with a line on what became of the picture added.
std::exception_ptr WithContextLine(const char* line) {
    // Works only inside a catch block, since it picks up the exception being handled there. A null
    // line adds nothing.
    const std::exception_ptr error = FamilyError(std::current_exception());
    try {
        if (line) AddContextLine(error, line);
    } catch (...) {
        // A line that could not be added leaves the error as it was.
    }
    return error;
}

}  // namespace

// Only errors of the _kor_take_error family get the extra line; others pass through unchanged. The
// rethrow keeps the error's actual type.
void CKorTakeDoc::DecodeTaken(CSeriesPicture& item, int reduction) {
    m_frame->SetStatusText("Decompresing picture...");
    try {
        item.Decode(1, reduction);
    } catch (_kor_take_error& e) {
        e.AddContextLine("The picture's file is damaged or of a kind that cannot be shown.");
        throw;
    }
}

// Reports its own failure and returns false, so a failed erase does not undo the picture already
// kept in memory.
bool CKorTakeDoc::ErasePicture(int number) {
    try {
        m_camera->EraseNumberedPicture(number);
        return true;
    } catch (...) {
        Failed(true, WithContextLine("The picture was kept but could not be erased from the camera."));
        return false;
    }
}

void CKorTakeDoc::ShowPictureStatus(bool damaged) { m_frame->SetStatusText(damaged ? kDamagedPicture : "Ready"); }

// Returns true once the picture is in the series, even if it could not be erased from the camera
// afterwards. The reduction is handed on to the decoder.
bool CKorTakeDoc::TakePicture(CKorTakeView* view, int reduction) {
    if (!NeedCamera() || m_busy) return false;
    CameraCall call(*this);
    m_busy = true;
    ClearFocusSamples();
    m_frame->SetStatusText("Connecting to camera...");
    bool connected = false;
    bool captured = false;
    int number = 0;
    bool damaged = false;
    std::unique_ptr<CSeriesPicture> item;
    try {
        m_camera->Connect();
        connected = true;
        try {
            item.reset(new CSeriesPicture());
        } catch (const std::bad_alloc&) {
            throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
        }
        number = CaptureAndDownload(*item, captured);
        // Nothing was taken and nothing was thrown, so the catch block does not run and the
        // connection and m_busy are reset here.
        if (number == 0) {
            item.reset();
            m_camera->Disconnect();
            m_busy = false;
            m_frame->SetStatusText("Ready");
            m_frame->SetLoadingStatus(-1);
            return false;
        }
        // Cleared first: if Disconnect throws, the catch block does not call it a second time.
        connected = false;
        m_camera->Disconnect();
        DecodeTaken(*item, reduction);
        // SavePicture sets m_newSeries. With A saved and B unsaved, the next picture C leaves B
        // and C in the series.
        if (m_newSeries) {
            // The new series drops the pictures that were saved; unsaved ones stay.
            m_newSeries = false;
            for (auto it = m_series.begin(); it != m_series.end();) {
                if (m_saved.count(*it)) {
                    // The mark goes before the picture is deleted. m_saved is keyed by address,
                    // and a later picture could be allocated at the same address and then count as
                    // saved.
                    m_saved.erase(*it);
                    DeleteQuietly(*it);
                    it = m_series.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // Read now because release() below empties the pointer.
        damaged = item->IsDamaged();
        m_series.push_back(item.release());
        UpdateAllViews(view, kHintAppended);
        m_frame->SetStatusText("Ready");
    } catch (...) {
        // Taken but not in the series: the picture was not erased, and the box says so.
        const std::exception_ptr error = WithContextLine(captured ? kLeftOnCamera : nullptr);
        if (connected) {
            try {
                m_camera->Disconnect();
            } catch (...) {
            }
        }
        m_busy = false;
        Failed(true, error);
        m_frame->SetLoadingStatus(-1);
        return false;
    }
    // Decoded and in the series: now the picture may leave the card.
    const bool erased = ErasePicture(number);
    // Must be false before CheckBattery runs, which would otherwise only postpone itself again.
    m_busy = false;
    if (m_batteryPending) {
        m_batteryPending = false;
        CheckBattery();
    }
    EnsureCamera();
    // Skipped after a failed erase, so that it does not replace the error text that ErasePicture
    // left in the status bar.
    if (erased) ShowPictureStatus(damaged);
    m_frame->SetLoadingStatus(-1);
    return true;
}

// Sets the focus, takes one picture and keeps it in m_samples rather than the series. Unlike
// TakePicture it stays connected until the sample has been decoded and erased. The result is true
// only if the sample was both kept and erased.
bool CKorTakeDoc::TakeFocusSample(CKorTakeView* view, int focus) {
    if (!NeedCamera() || m_busy) return false;
    CameraCall call(*this);
    m_busy = true;
    bool connected = false;
    bool captured = false;
    int number = 0;
    bool kept = false, damaged = false;
    try {
        m_camera->Connect();
        connected = true;
        // The focus value codes the mode: -2 selects mode 1, -1 mode 2, and other values mode 3
        // with the value as position. A focus of 300 therefore sets mode 3 and position 300.
        if (focus == -2) {
            m_camera->SetFocusMode(1);
            m_frame->SetFocusStatus(1, 0, true);
        } else if (focus == -1) {
            m_camera->SetFocusMode(2);
            m_frame->SetFocusStatus(2, 0, true);
        } else {
            m_camera->SetFocusMode(3);
            m_camera->SetFocusPosition(focus);
            m_frame->SetFocusStatus(3, focus, true);
        }
        std::unique_ptr<CFocusSample> sample(new CFocusSample(focus));
        number = CaptureAndDownload(*sample, captured);
        if (number != 0) {
            DecodeTaken(*sample, 1);
            kept = true;
            damaged = sample->IsDamaged();
            m_samples.push_back(sample.release());
            m_frame->SetLoadingStatus(-1);
            UpdateAllViews(view, kHintSampleAppended);
        }
    } catch (...) {
        const std::exception_ptr error = WithContextLine(captured ? kLeftOnCamera : nullptr);
        if (connected && m_camera) {
            try {
                m_camera->Disconnect();
            } catch (...) {
            }
        }
        Failed(true, error);
        m_busy = false;
        m_frame->SetLoadingStatus(-1);
        return false;
    }
    // Among the samples: now the picture may leave the card. A failed erase ends the sampling
    // as any other failure does.
    const bool result = kept && ErasePicture(number);
    m_busy = false;
    if (m_batteryPending) {
        m_batteryPending = false;
        CheckBattery();
    }
    EnsureCamera();
    if (m_camera) m_camera->Disconnect();
    if (result)
        ShowPictureStatus(damaged);
    else if (!kept)
        m_frame->SetStatusText("Ready");
    m_frame->SetLoadingStatus(-1);
    return result;
}

// Uses the same coding as TakeFocusSample but takes no picture; a position is sent only in mode 3.
void CKorTakeDoc::SetFocus(int focus) {
    if (!NeedCamera()) return;
    CameraCall call(*this);
    const int mode = focus == -2 ? 1 : focus == -1 ? 2 : 3;
    try {
        m_camera->SetFocusMode(mode);
        if (mode == 3) m_camera->SetFocusPosition(focus);
        m_frame->SetFocusStatus(mode, focus, true);
    } catch (...) {
        Failed(true, std::current_exception());
    }
}

void CKorTakeDoc::SetAutoOrMacroFocus(bool autoFocus) {
    if (!NeedCamera()) return;
    CameraCall call(*this);
    const int mode = autoFocus ? 1 : 2;
    try {
        m_camera->SetFocusMode(mode);
        m_frame->SetFocusStatus(mode, 0, true);
        EnsureCamera();
    } catch (...) {
        Failed(true, std::current_exception());
    }
}

bool CKorTakeDoc::LcdOn(CKorTakeView*) {
    if (!NeedCamera()) return false;
    CameraCall call(*this);
    try {
        m_camera->LcdOn();
        // Changed only after the camera has carried out the command, so a failed switch leaves the
        // remembered state alone. RestoreLcd relies on it.
        m_displayOn = true;
        m_frame->SetLcdStatus(true, true);
        EnsureCamera();
        return true;
    } catch (...) {
        Failed(true, std::current_exception());
        return false;
    }
}

bool CKorTakeDoc::LcdOff(CKorTakeView*) {
    if (!NeedCamera()) return false;
    CameraCall call(*this);
    try {
        m_camera->LcdOff();
        m_displayOn = false;
        m_frame->SetLcdStatus(false, true);
        EnsureCamera();
        return true;
    } catch (...) {
        Failed(true, std::current_exception());
        return false;
    }
}

// Switches the camera's display off again if m_displayOn says it should be off, and otherwise
// sends no LCD command. Failures show only in the status bar, and the remembered state does not
// change.
void CKorTakeDoc::RestoreLcd(CKorTakeView*) {
    if (!m_camera) return;
    CameraCall call(*this);
    try {
        if (!m_displayOn) {
            m_camera->LcdOff();
            m_frame->SetLcdStatus(false, true);
        }
        EnsureCamera();
    } catch (...) {
        Failed(false, std::current_exception());
    }
}

void CKorTakeDoc::WriteFile(CSeriesPicture& item, const std::string& fileName) {
    // Written beside the target and put in its place once complete, so that a failed write
    // never leaves a cut file under the picture's name.
    WriteCompleteFile(fileName, item.GetData(), item.GetLength(), fileName);
}

// Works in two ways. With a path it adds the picture's extension and writes without asking; with
// null it asks for a name and then remembers name and folder. Both mark the picture as saved and
// let the next capture start a new series. failureNote is added to the error if saving fails.
bool CKorTakeDoc::SavePicture(QWidget* owner, int index, const char* pathWithoutExtension, const char* failureNote) {
    if (index < 0 || index >= static_cast<int>(m_series.size())) return false;
    CSeriesPicture& item = *m_series[index];
    try {
        if (pathWithoutExtension) {
            WriteFile(item, std::string(pathWithoutExtension) + item.GetExtension());
            m_saved.insert(&item);
            m_newSeries = true;
            return true;
        }
        const double now = zel::Clock::current().now();
        // The clock counts days from 30 December 1899, with the time of day as the fraction.
        // Rounding down drops the time: 2.75 becomes 2, which is 1 January 1900.
        const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(now)));
        const std::string extension = item.GetExtension();
        const std::string name = DefaultSaveName(item.GetFileName(), m_lastSavedName, extension, date.month(), date.day());
        CRegKeyHolder key;
        // The folder of the last save; at the first save the user's pictures folder.
        std::string folder = key.ReadString("LastUsedCapruteSettingsProfilePath");
        if (folder.empty()) folder = zel::forms::picturesFolder().toStdString();
        const QString filter = QString::fromStdString(item.GetTypeName() + " files (*" + extension + ")|*" + extension);
        // The dialog gets the extension without its dot: mid(1) turns ".jpg" into "jpg".
        const QString chosen = zel::forms::fileSaveDialog(owner, QString(), filter, QString::fromStdString(name),
                                                          QString::fromStdString(folder),
                                                          QString::fromStdString(extension).mid(1));
        // A cancelled dialog returns false without an error, and the picture keeps its name and
        // its saved state.
        if (chosen.isEmpty()) return false;
        WriteFile(item, chosen.toStdString());
        const QFileInfo info(chosen);
        // The names and the folder are updated only after the write succeeded, so a failed save
        // does not alter the next suggestion.
        item.SetFileName(info.fileName().toStdString());
        m_lastSavedName = info.fileName().toStdString();
        m_saved.insert(&item);
        m_newSeries = true;
        std::string dir = info.absolutePath().toStdString();
        if (dir.empty() || dir.back() != '/') dir += '/';
        key.WriteString("LastUsedCapruteSettingsProfilePath", dir);
        m_frame->UpdateCommands();
        return true;
    } catch (...) {
        Failed(true, WithContextLine(failureNote));
        return false;
    }
}

// Runs a program on a picture's file; the first word of the command is the program and the rest
// are passed as separate arguments. A program that cannot be started is thrown to the caller, not
// reported here.
void CKorTakeDoc::RunCommandLine(const std::string& commandTemplate, const std::string& pathWithoutExtension, int index,
                                 bool wait) {
    if (index < 0 || index >= static_cast<int>(m_series.size())) return;
    const std::vector<std::string> words =
        CommandArguments(commandTemplate, pathWithoutExtension + m_series[index]->GetExtension());
    QStringList arguments;
    for (std::size_t i = 1; i < words.size(); ++i) arguments << QString::fromStdString(words[i]);
    const QString program = QString::fromStdString(words.front());
    if (!wait) {
        if (!QProcess::startDetached(program, arguments)) throw _w32_error(W32_ERROR_FILE_NOT_FOUND, commandTemplate);
        return;
    }
    // The process object outlives a wait that gave up, so that the program keeps running.
    auto* process = new QProcess(qApp);
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // The process deletes itself when it ends, which may be long after this function has returned.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start();
    if (!process->waitForStarted(-1)) {
        // A process that failed to start does not emit finished, so the connection above would not
        // delete it.
        process->deleteLater();
        throw _w32_error(W32_ERROR_FILE_NOT_FOUND, commandTemplate);
    }
    // Waits for the program, serving the windows meanwhile; 60 s of clock time without input
    // ends the wait.
    QEventLoop loop;
    CClockTimer idle(nullptr, [&] { loop.quit(); });
    struct InputWatch : QObject {
        CClockTimer* timer = nullptr;
        // Input anywhere in the application starts the 60 seconds afresh. Returning false lets the
        // event go on to its target.
        bool eventFilter(QObject*, QEvent* e) override {
            switch (e->type()) {
            case QEvent::KeyPress:
            case QEvent::MouseButtonPress:
            case QEvent::MouseMove:
            case QEvent::Wheel:
                timer->Start(60000);
                break;
            default:
                break;
            }
            return false;
        }
    } watch;
    watch.timer = &idle;
    QPointer<QProcess> guard(process);
    QObject::connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
    qApp->installEventFilter(&watch);
    idle.Start(60000);
    // A program that has already ended will not emit finished again, and entering the loop would
    // then mean waiting for the idle timer.
    if (guard && process->state() != QProcess::NotRunning) loop.exec();
    // The filter and the timer refer to local objects and are stopped before these go out of
    // scope.
    qApp->removeEventFilter(&watch);
    idle.Stop();
}

bool CKorTakeDoc::DeletePicture(CKorTakeView* view, int index) {
    if (index < 0 || index >= static_cast<int>(m_series.size())) return false;
    // The saved mark is removed while the pointer is still valid. Pictures behind the deleted one
    // move down by one index, so indexes held elsewhere are stale until the view is updated.
    m_saved.erase(m_series[index]);
    DeleteQuietly(m_series[index]);
    m_series.erase(m_series.begin() + index);
    UpdateAllViews(view, kHintChanged);
    return true;
}

bool CKorTakeDoc::RotatePicture(CKorTakeView* view, int index, int quarterTurns) {
    if (index < 0 || index >= static_cast<int>(m_series.size())) return false;
    try {
        m_series[index]->Rotate(quarterTurns);
        // The turned bytes are not those of a saved file any more.
        m_saved.erase(m_series[index]);
        UpdateAllViews(view, kHintChanged);
        return true;
    } catch (...) {
        Failed(true, std::current_exception());
        return false;
    }
}

bool CKorTakeDoc::RedecodePicture(CKorTakeView* view, int index, int reduction) {
    if (index < 0 || index >= static_cast<int>(m_series.size())) return false;
    CSeriesPicture& item = *m_series[index];
    // False here means there was nothing to do. A picture that has no bitmap is decoded even if
    // the reduction already matches.
    if (item.GetReduction() == reduction && item.GetDibInfo()) return false;
    try {
        m_frame->SetStatusText("Decompresing picture...");
        if (item.GetLength() != 0) item.Decode(1, reduction);
        UpdateAllViews(view, kHintRedecoded);
        ShowPictureStatus(item.IsDamaged());
        return true;
    } catch (...) {
        Failed(true, std::current_exception());
        return false;
    }
}

namespace {

// The picture as an image and as a BMP file made of the packed bitmap block.
QMimeData* PictureData(CSeriesPicture& item) {
    const std::uint8_t* dib = item.GetDibInfo();
    const std::uint32_t size = item.GetDibSize();
    // 40 bytes is the size of the basic bitmap header; a smaller block cannot hold one.
    if (!dib || size < 40) throw _w32_error(W32_ERROR_INVALID_DATA);
    QByteArray bmp;
    try {
        bmp.resize(14 + size);
    } catch (const std::bad_alloc&) {
        throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
    }
    std::uint32_t headerSize = 0;
    std::memcpy(&headerSize, dib, 4);
    // A BMP file is a 14-byte file header followed by the bitmap block, whose first four bytes
    // give its header size. The pixels are taken to follow that header directly: a 40-byte header
    // with 300 bytes of pixels gives file size 354 and pixel offset 54.
    const std::uint32_t fileSize = 14 + size, offset = 14 + headerSize;
    char* p = bmp.data();
    p[0] = 'B', p[1] = 'M';
    std::memcpy(p + 2, &fileSize, 4);
    std::memset(p + 6, 0, 4);
    std::memcpy(p + 10, &offset, 4);
    std::memcpy(p + 14, dib, size);
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/bmp"), bmp);
    QImage image;
    image.loadFromData(bmp, "BMP");
    data->setImageData(image);
    return data;
}

}  // namespace

bool CKorTakeDoc::CopyPicture(CKorTakeView*, int index) {
    if (index < 0 || index >= static_cast<int>(m_series.size())) return false;
    try {
        // The clipboard takes ownership of the data object.
        QGuiApplication::clipboard()->setMimeData(PictureData(*m_series[index]));
        return true;
    } catch (...) {
        Failed(true, std::current_exception());
        return false;
    }
}

bool CKorTakeDoc::DragPicture(CKorTakeView* view, int index) {
    if (index < 0 || index >= static_cast<int>(m_series.size())) return false;
    try {
        auto* drag = new QDrag(view ? static_cast<QObject*>(view) : m_frame);
        drag->setMimeData(PictureData(*m_series[index]));
        // Blocks until the drag ends. The chosen action is not looked at, so a move also leaves
        // the picture in the series.
        drag->exec(Qt::CopyAction | Qt::MoveAction);
        return true;
    } catch (...) {
        Failed(true, std::current_exception());
        return false;
    }
}

// The series takes ownership of the picture, which must come from new and must not be deleted by
// the caller.
void CKorTakeDoc::AppendPicture(CSeriesPicture* item, CKorTakeView* view) {
    m_series.push_back(item);
    UpdateAllViews(view, kHintAppended);
}

void CKorTakeDoc::AppendFocusSample(CFocusSample* sample, CKorTakeView* view) {
    m_samples.push_back(sample);
    UpdateAllViews(view, kHintSampleAppended);
}

void CKorTakeDoc::CancelSeries(CKorTakeView* view) {
    ClearSeries();
    UpdateAllViews(view, kHintSampleAppended);
}

// The marks are cleared along with the pictures, since they would otherwise point to deleted
// objects.
void CKorTakeDoc::ClearSeries() {
    for (CSeriesPicture* item : m_series) DeleteQuietly(item);
    m_series.clear();
    m_saved.clear();
}

void CKorTakeDoc::CancelFocusSamples(CKorTakeView* view) {
    ClearFocusSamples();
    UpdateAllViews(view, kHintSamplesCleared);
}

void CKorTakeDoc::ClearFocusSamples() {
    for (CFocusSample* sample : m_samples) DeleteQuietly(sample);
    m_samples.clear();
}

void CKorTakeDoc::ClearPictureCounter() {
    m_frame->SetPictureCounter(0, 0);
    m_frame->SetStatusText("Ready");
}

// An index outside the series counts as not saved.
bool CKorTakeDoc::IsSaved(int index) const {
    return index >= 0 && index < static_cast<int>(m_series.size()) && m_saved.count(m_series[index]) != 0;
}

// Counts pictures without a mark: three pictures with one saved give 2. A picture turned after
// saving counts again.
int CKorTakeDoc::UnsavedCount() const {
    int count = 0;
    for (const CSeriesPicture* item : m_series)
        if (!m_saved.count(item)) ++count;
    return count;
}

// Called by the camera during a transfer. It raises the call count by hand so that events handled
// in PumpMessages see a camera call in progress.
void CKorTakeDoc::OnProgress(int percent) {
    ++m_callDepth;
    PumpMessages();
    try {
        // The events just handled may have taken the camera away, so the pointer is tested again.
        if (m_camera) m_camera->SetCancel(false);
    } catch (...) {
        Failed(true, std::current_exception());
    }
    m_frame->SetLoadingStatus(percent);
    EndCall();
}

void CKorTakeDoc::OnNewDocument() {
    m_lastSavedName.clear();
    m_newSeries = false;
    m_displayOn = false;
    EnableErrorReports(true);
}

// With a camera present the profile at the path is applied at once; without one the path is stored
// and CheckCamera applies it. An empty path only resets the state.
bool CKorTakeDoc::OnOpenDocument(const std::string& path) {
    m_lastSavedName.clear();
    m_newSeries = false;
    m_displayOn = false;
    EnableErrorReports(true);
    if (path.empty()) return true;
    if (!m_camera) {
        // Applied once the camera is connected.
        m_commandLine = path;
        return true;
    }
    // Refused while a camera call runs, since this can be reached from events handled during a
    // download and would send commands in the middle of it.
    if (m_callDepth > 0) return false;
    CameraCall call(*this);
    try {
        ApplyProfile(path, false);
        return true;
    } catch (...) {
        Report(std::current_exception());
        return false;
    }
}

// Error reports go off first and come back with the next new or opened document. Each camera step
// has its own try block, so that a failing one does not keep the camera from being deleted.
void CKorTakeDoc::OnCloseDocument() {
    EnableErrorReports(false);
    ClearFocusSamples();
    ClearSeries();
    if (m_camera) {
        try {
            m_camera->LcdOff();
        } catch (...) {
        }
        try {
            m_camera->ReleaseCameraLists();
        } catch (...) {
        }
    }
    CCamera* old = m_camera;
    m_camera = nullptr;
    try {
        delete old;
    } catch (...) {
    }
}

}  // namespace dravik
