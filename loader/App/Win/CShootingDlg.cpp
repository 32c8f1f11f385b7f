/*
 * Runs the remote shooting window: a live preview, the camera's settings and taking pictures. A
 * worker thread fetches preview frames while the dialog's handlers also need the camera, so the
 * two sides pass it to each other through m_nState. Frames travel through the single slot
 * s_pPreviewFrame, which a timer of the dialog empties, and the worker's errors travel through
 * m_pWorkerError to be shown on the dialog's thread. m_bPreview says whether a preview is wanted,
 * s_bPreviewRunning whether the worker may live. The dialog ends only after the worker has left
 * its camera session and been joined.
 */
#include "CShootingDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>

#include "CPreviewStatic.h"
#include "CProgressDlg.h"
#include "CQLApp.h"
#include "CQLImage.h"
#include "CQLThumbnail.h"
#include "CThumbDoc.h"
#include "Camera/CCamException.h"
#include "Camera/CCamProtocol.h"
#include "ErrorReport.h"
#include "Image/CComException.h"
#include "Image/CImageException.h"
#include "Image/CMemoryFile.h"
#include "UQLCamera.h"
#include "Util.h"
#include "Win32/AfxFormat.h"
#include "Win32/CForeignException.h"
#include "Win32/CResourceLibrary.h"
#include "automation/Clock.h"
#include "automation/ManualClock.h"

// Holds one undisplayed frame at most. The worker fills it only when it is null, the dialog takes
// the frame out by exchanging in null, and whoever takes a pointer out must delete it.
std::atomic<CMemoryFile*> CShootingDlg::s_pPreviewFrame{nullptr};
std::atomic<int> CShootingDlg::s_bPreviewRunning{0};

namespace {
constexpr UINT kFrameTimer = 1106;
constexpr UINT kTimeoutTimer = 1108;
constexpr UINT kNoticeTimer = 1109;

CShootingDlg::PictureOpener& Opener()
{
    static CShootingDlg::PictureOpener opener;
    return opener;
}
CShootingDlg::ThumbnailMaker& ThumbMaker()
{
    static CShootingDlg::ThumbnailMaker maker;
    return maker;
}

// Qt stacks override cursors, so nested handlers may each hold one of these; the arrow returns
// when the outermost ends.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// A pause of the worker on the injectable clock; it ends early once the preview stops. Under
// the test clock the pause itself moves virtual time, as the camera link's waits do, but only
// while no camera operation of another thread is under way (the link is free), so that the
// time-outs of an exchange in progress never see time jump.
void WorkerPause(int64_t ms)
{
    zel::Clock& clock = zel::Clock::current();
    const int64_t deadline = clock.monotonicMs() + ms;
    auto* manual = dynamic_cast<zel::ManualClock*>(&clock);
    while (CShootingDlg::s_bPreviewRunning.load() && clock.monotonicMs() < deadline) {
        if (manual && UQLCamera::LinkLock().TryClaim(0)) {
            // Worked out again after the claim, since the clock may have moved since the loop's
            // test: of a 100 ms pause with 40 ms gone, 60 are left to advance.
            const int64_t left = deadline - manual->monotonicMs();
            if (left > 0)
                manual->advance(left);
            UQLCamera::LinkLock().Release();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void EndSessionQuietly()
{
    // Called while another failure is being handled; an error from ending the session is dropped
    // so that the first one is what gets reported.
    try {
        UQLCamera::EndSession();
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
}

const ProfileSettings& Profile()
{
    static const ProfileSettings defaults{0, 0, 0, 3, 0};
    CQLApp* app = QLGetApp();
    return app ? app->m_settings : defaults;
}

// The progress window's callback in the camera link's form (the window travels as data).
int CamProgress(unsigned long done, unsigned long total, long data)
{
    return ProgressCallback(static_cast<int>(done), static_cast<int>(total), reinterpret_cast<void*>(data));
}

// A failure of a handler's camera call: camera and serial-link errors through the
// application's reporter (a cancelled self-timer, error 24, shows nothing), image errors
// through theirs, anything else with its own box.
void ReportFailure(CException* e)
{
    if (const auto* com = dynamic_cast<const CComException*>(e))
        ReportComException(*com);
    else if (const auto* image = dynamic_cast<const CImageException*>(e))
        ReportImageException(*image);
    else
        e->ReportError();
    // The exception is used up here: a caller must not touch or delete e after reporting it.
    e->Delete();
}
}  // namespace

// Holds the camera for a handler of the dialog; gives it back on every path.
class CShootingCameraClaim {
public:
    // Claims may nest, because ClaimCamera counts its depth and only the last release gives the
    // camera back.
    explicit CShootingCameraClaim(CShootingDlg& dlg) : m_dlg(dlg) { m_dlg.ClaimCamera(); }
    ~CShootingCameraClaim() { m_dlg.ReleaseCamera(); }
    CShootingCameraClaim(const CShootingCameraClaim&) = delete;
    CShootingCameraClaim& operator=(const CShootingCameraClaim&) = delete;

private:
    CShootingDlg& m_dlg;
};

void CShootingDlg::SetCameraPictureOpener(PictureOpener opener) { Opener() = std::move(opener); }
void CShootingDlg::SetCameraThumbnailMaker(ThumbnailMaker maker) { ThumbMaker() = std::move(maker); }

namespace {
CShootingDlg::SheetFinder& Finder()
{
    static CShootingDlg::SheetFinder finder;
    return finder;
}
}  // namespace

void CShootingDlg::SetCameraSheetFinder(SheetFinder finder) { Finder() = std::move(finder); }
// Answers null until a finder has been set.
CThumbDoc* CShootingDlg::FindCameraSheet() { return Finder() ? Finder()() : nullptr; }

// The frame slot and the running flag are static and outlive a dialog, so each new one first
// clears what an earlier one may have left there.
CShootingDlg::CShootingDlg(QWidget* parent) : CDialog(152, parent, "CShootingDlg")
{
    delete s_pPreviewFrame.exchange(nullptr);
    s_bPreviewRunning = 0;
}

CShootingDlg::~CShootingDlg()
{
    // The worker ends before the object does, whatever ended the dialog.
    s_bPreviewRunning = 0;
    m_bPreview = 0;
    // The worker uses this object's members, so it must be joined before any of them is freed
    // below.
    if (m_worker.joinable())
        m_worker.join();
    if (m_wndPreview)
        m_wndPreview->m_pPicture = nullptr;
    delete m_pPreviewImage;
    delete s_pPreviewFrame.exchange(nullptr);
    if (CException* e = m_pWorkerError.exchange(nullptr))
        e->Delete();
}

// Reads state[1] to state[6], so the array needs at least seven values. Call it before the dialog
// opens: OnInitDialog sets the controls from these fields, and a later call would not move them.
void CShootingDlg::SetCameraState(CThumbDoc* sheet, const int32_t* state)
{
    m_pCameraSheet = sheet;
    m_nResolution = state[1];
    m_nFlashMode = state[2];
    m_nMacroMode = state[3];
    m_nPreviewTimeout = state[4];
    m_nRemaining = state[5];
    m_nMemoryState = state[6];
}

// The worker reads m_bPreview too, so saving the box switches its fetching on or off at once.
void CShootingDlg::DoDataExchange(bool save)
{
    if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(1029))) {
        if (save)
            m_bPreview = box->isChecked() ? 1 : 0;
        else if (box->isChecked() != (m_bPreview.load() != 0))
            box->setChecked(m_bPreview.load() != 0);
    }
}

BOOL CShootingDlg::OnInitDialog()
{
    m_wndPreview = new CPreviewStatic(this);
    m_wndPreview->SubclassDlgItem(1012, this);
    m_wndPreview->SetMode(1);
    if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(1021))) {
        combo->addItem(QString::fromStdString(AfxLoadString(828)), 1);
        combo->addItem(QString::fromStdString(AfxLoadString(829)), 2);
        // A resolution that is not in the list gives index -1, which leaves the box without a
        // choice; SelectedData then answers -1.
        combo->setCurrentIndex(combo->findData(m_nResolution));
        // The activated signal comes only from the user's choice, not from setCurrentIndex, so
        // filling the box sends nothing to the camera.
        QObject::connect(combo, qOverload<int>(&QComboBox::activated), this, [this] { OnSelchangeResolution(); });
    }
    if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(1022))) {
        // The display order differs from the mode values (0, 3, 2, 1), so the value travels as
        // item data and the row index must not be used for it.
        const std::pair<unsigned, int> items[] = {{830, 0}, {831, 3}, {833, 2}, {832, 1}};
        for (const auto& [text, data] : items)
            combo->addItem(QString::fromStdString(AfxLoadString(text)), data);
        combo->setCurrentIndex(combo->findData(m_nFlashMode));
        QObject::connect(combo, qOverload<int>(&QComboBox::activated), this, [this] { OnSelchangeFlash(); });
    }
    if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(1025))) {
        box->setChecked(m_nMacroMode == 1);
        QObject::connect(box, &QCheckBox::clicked, this, [this] { OnMacro(); });
    }
    // Setting the box from code does not emit clicked. Code that switches the preview off
    // therefore clears m_bPreview, calls UpdateData(FALSE) and then calls OnPreview itself.
    if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(1029)))
        QObject::connect(box, &QCheckBox::clicked, this, [this] { OnPreview(); });
    CDialog::OnInitDialog();
    UpdateTakeButton(true);
    return TRUE;
}

void CShootingDlg::OnButton(UINT id)
{
    if (id == 1027)
        OnTakePicture();
}

int CShootingDlg::SelectedData(UINT id) const
{
    auto* combo = qobject_cast<QComboBox*>(GetDlgItem(id));
    if (!combo || combo->currentIndex() < 0)
        return -1;
    return combo->currentData().toInt();
}

// ---- the camera hand-over ----

void CShootingDlg::ClaimCamera()
{
    if (m_nClaimDepth++ > 0)
        return;  // the dialog holds the camera already (a handler inside a handler)
    // In m_nState 1 means free, 0 held by either side, and 2 held by the worker but wanted by the
    // dialog. If the worker is in a session, the dialog turns 0 into 2, the worker sees it, ends
    // the session and stores 1, and the next turn here turns 1 into 0.
    for (;;) {
        int state = m_nState.load();
        if (state == 1) {
            // The exchange fails when the worker took the camera since the load; the loop then
            // reads the state again.
            if (m_nState.compare_exchange_strong(state, 0))
                return;
            continue;
        }
        if (state == 0 && !m_nState.compare_exchange_strong(state, 2))
            continue;
        // The worker is inside its camera session: it leaves it after its present command.
        // Paint and timer messages go on meanwhile; the user's input waits.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
        if (m_nState.load() == 2 && !m_bWorkerAlive.load()) {
            // Nobody is left to answer: the camera is free.
            m_nState = 1;
        }
    }
}

void CShootingDlg::ReleaseCamera()
{
    // Only the outermost release frees the camera. The worker finds the 1 on a later turn and
    // resumes the preview by itself if it is still wanted.
    if (m_nClaimDepth > 0 && --m_nClaimDepth == 0)
        m_nState = 1;
}

// ---- the worker ----

unsigned CShootingDlg::PreviewThreadProc(CShootingDlg* dlg)
{
    if (!dlg)
        return 1;
    dlg->RunPreviewSessions();
    delete s_pPreviewFrame.exchange(nullptr);
    // Cleared last: JoinWorker and ClaimCamera take it to mean that the worker no longer uses the
    // camera or the frame slot.
    dlg->m_bWorkerAlive = false;
    return 0;
}

void CShootingDlg::RunPreviewSessions()
{
    bool failedBefore = false;
    while (s_bPreviewRunning.load()) {
        // This pause also comes after the camera was given back, which leaves a waiting
        // ClaimCamera, polling at short intervals, time to take it before the worker tries again.
        WorkerPause(100);
        if (m_bPreview.load() != 1)
            continue;
        // Set anew on each turn, because a failed exchange overwrites it with the state it found.
        int ready = 1;
        if (!m_nState.compare_exchange_strong(ready, 0))
            continue;
        for (bool again = true; again;) {
            again = false;
            try {
                // Callbacks are cleared so that the worker's transfers do not call a handler's
                // progress window from this thread.
                UQLCamera::SetCallbacks(nullptr, nullptr, 0);
                UQLCamera::StartSession(1);
                // The conditions are tested once per frame, so a request to leave waits for the
                // present command, the pause and the image transfer.
                while (m_nState.load() != 2 && m_bPreview.load() != 0 && s_bPreviewRunning.load()) {
                    {
                        // The inner block gives the link claim back before the pause begins.
                        CCamLinkClaim claim;
                        theCamProtocol.Execute_TAKE_PREVIEW();
                    }
                    WorkerPause(100);
                    auto frame = std::make_unique<CMemoryFile>();
                    // Picture 0 is the camera's preview image. If the slot is still full, frame
                    // keeps its ownership and frees the memory at the end of this turn.
                    UQLCamera::GetImage(0, *frame);
                    CMemoryFile* empty = nullptr;
                    // The dialog has not shown the previous frame yet: this one is dropped.
                    if (s_pPreviewFrame.compare_exchange_strong(empty, frame.get()))
                        frame.release();
                }
                UQLCamera::EndSession();
            } catch (CComException* e) {
                EndSessionQuietly();
                if (failedBefore) {
                    m_bPreview = 0;
                    PostWorkerError(e);
                } else {
                    // The first failure of this worker's life is retried without a word.
                    failedBefore = true;
                    e->Delete();
                    // The retry keeps the camera. If the dialog has asked for it meanwhile, the
                    // new session ends without fetching a frame, because the state is still 2.
                    again = true;
                }
            } catch (CException* e) {
                // Failures of other kinds get no second try.
                EndSessionQuietly();
                m_bPreview = 0;
                PostWorkerError(e);
            } catch (...) {
                // Memory that ran out or another failure stops the preview too, and says so.
                EndSessionQuietly();
                m_bPreview = 0;
                // Wrapped as a CException so that it fits the same error slot and reporter as the
                // others.
                PostWorkerError(CForeignException::Of(std::current_exception()));
            }
        }
        // Reached after success and after each kind of failure. Without it a handler waiting in
        // ClaimCamera would not get the camera while the worker lives.
        m_nState = 1;
    }
}

// Runs on the worker and takes ownership of e. A newer error replaces one not yet shown, and the
// queued call moves the message box to the dialog's thread; if two calls are queued, the second
// finds the slot empty and does nothing.
void CShootingDlg::PostWorkerError(CException* e)
{
    if (CException* old = m_pWorkerError.exchange(e))
        old->Delete();
    QMetaObject::invokeMethod(this, [this] { ReportWorkerError(); }, Qt::QueuedConnection);
}

void CShootingDlg::ReportWorkerError()
{
    if (CException* e = m_pWorkerError.exchange(nullptr))
        ReportFailure(e);
}

void CShootingDlg::StartWorker()
{
    if (m_bWorkerAlive.load() && s_bPreviewRunning.load())
        return;  // the running worker goes on
    // A worker that is ending, or has ended but was not joined, must be joined first: assigning to
    // a joinable std::thread terminates the program.
    JoinWorker();
    // Both flags are set before the thread starts. The worker would leave at once if it found the
    // first at 0, and setting the second afterwards could hide that it had already ended.
    s_bPreviewRunning = 1;
    m_bWorkerAlive = true;
    m_worker = std::thread([this] { PreviewThreadProc(this); });
}

void CShootingDlg::JoinWorker()
{
    if (!m_worker.joinable())
        return;
    // Events are processed during the wait, so timers and painting go on. A live worker leaves
    // only after s_bPreviewRunning is cleared, so that must happen before this call.
    while (m_bWorkerAlive.load())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
    m_worker.join();
}

// ---- preview ----

void CShootingDlg::StopPreview()
{
    // Only asks the worker to end and does not wait; the thread is joined at the next start, when
    // the dialog ends or in the destructor.
    s_bPreviewRunning = 0;
    if (m_wndPreview)
        m_wndPreview->m_pPicture = nullptr;
    // The window's pointer was cleared first, so the repaint below cannot reach the deleted
    // picture.
    delete m_pPreviewImage;
    m_pPreviewImage = nullptr;
    if (m_wndPreview)
        m_wndPreview->repaint();
    if (m_nFrameTimer) {
        KillTimer(m_nFrameTimer);
        m_nFrameTimer = 0;
    }
    if (m_nTimeoutTimer) {
        KillTimer(m_nTimeoutTimer);
        m_nTimeoutTimer = 0;
    }
}

void CShootingDlg::OnPreview()
{
    WaitCursor wait;
    // Takes m_bPreview from the box, so a value set in code is lost here unless UpdateData(FALSE)
    // has put it into the box first.
    UpdateData(TRUE);
    if (!m_bPreview.load()) {
        StopPreview();
        return;
    }
    int battery = 0;
    try {
        // The camera is held before the worker starts, so the battery is asked before the new
        // worker can open its session. The claim ends with the try block.
        CShootingCameraClaim claim(*this);
        StartWorker();
        battery = UQLCamera::GetBatteryStatus();
    } catch (CException* e) {
        // The preview does not start; its worker ends.
        m_bPreview = 0;
        s_bPreviewRunning = 0;
        UpdateData(FALSE);
        ReportFailure(e);
        return;
    }
    // The time-out runs only for a battery status other than 0. The setting is in seconds: 30
    // gives 30000 ms, and a negative value counts as 0.
    if (battery != 0 && !m_nTimeoutTimer)
        m_nTimeoutTimer = SetTimer(kTimeoutTimer, static_cast<UINT>(std::max(m_nPreviewTimeout, 0)) * 1000u);
    if (!m_nFrameTimer)
        m_nFrameTimer = SetTimer(kFrameTimer, 500);
}

void CShootingDlg::ShowPreviewFrame()
{
    WaitCursor wait;
    if (!m_bPreview.load()) {
        // The worker gave up: the preview switches off.
        UpdateData(FALSE);
        OnPreview();
        delete s_pPreviewFrame.exchange(nullptr);
        return;
    }
    // Taking the frame out empties the slot, which lets the worker deliver its next one.
    std::unique_ptr<CMemoryFile> frame(s_pPreviewFrame.exchange(nullptr));
    if (!frame)
        return;
    auto image = std::make_unique<CQLImage>(0, 1);
    try {
        image->Load(-1, frame.get());
        frame.release();  // the picture keeps its stream
    } catch (CException* e) {
        // A frame that cannot be decoded stops the preview with the picture's error.
        m_bPreview = 0;
        // The picture is dropped before its stream, which frame still owns here and frees on
        // return.
        image.reset();
        ReportFailure(e);
        UpdateData(FALSE);
        OnPreview();
        return;
    }
    delete m_pPreviewImage;
    m_pPreviewImage = image.release();
    if (m_wndPreview) {
        m_wndPreview->m_pPicture = m_pPreviewImage;
        m_wndPreview->repaint();
    }
}

void CShootingDlg::OnTimer(UINT id)
{
    if (id == kFrameTimer) {
        ShowPreviewFrame();
    } else if (id == kTimeoutTimer) {
        // The order matters: the flag is cleared, the box follows it, and OnPreview then reads the
        // box as off and stops the preview.
        m_bPreview = 0;
        UpdateData(FALSE);
        OnPreview();
        // The notice does not block the dialog and is not deleted here, since it deletes itself
        // when it finishes.
        auto* notice = new CTimedMessageDlg(this);
        notice->SetText(412);
        notice->Create(this);
    }
}

// ---- camera settings ----

void CShootingDlg::OnSelchangeFlash()
{
    WaitCursor wait;
    try {
        // Waits until the worker has left its session. The claim ends before the catch block runs,
        // so an error box is shown with the camera already given back.
        CShootingCameraClaim claim(*this);
        UQLCamera::SetFlashMode(SelectedData(1022));
    } catch (CException* e) {
        ReportFailure(e);
    }
}

void CShootingDlg::OnSelchangeResolution()
{
    WaitCursor wait;
    try {
        CShootingCameraClaim claim(*this);
        UQLCamera::SetResolution(SelectedData(1021));
        // The number of pictures that still fit is asked again after the change. If either call
        // fails, the button below is set from the old number.
        m_nRemaining = UQLCamera::CountImageSpace();
    } catch (CException* e) {
        ReportFailure(e);
    }
    UpdateTakeButton(false);
}

void CShootingDlg::OnMacro()
{
    WaitCursor wait;
    try {
        CShootingCameraClaim claim(*this);
        auto* box = qobject_cast<QCheckBox*>(GetDlgItem(1025));
        UQLCamera::SetMacroMode(box && box->isChecked() ? 1 : 0);
    } catch (CException* e) {
        ReportFailure(e);
    }
}

// ---- taking pictures ----

void CShootingDlg::UpdateTakeButton(bool showMessages)
{
    bool enable = false;
    // Memory states 2 and 4 allow taking a picture. State 2 with 0 pictures remaining still
    // disables the button and shows message 616, even when showMessages is false.
    switch (m_nMemoryState) {
    case 2:
    case 4: enable = true; break;
    case 3:
    case 5:
        if (showMessages)
            ShowMessage(617);
        break;
    default:
        if (showMessages)
            ShowMessage(618);
        break;
    }
    if (enable && m_nRemaining < 1) {
        enable = false;
        ShowMessage(616);
    }
    if (QWidget* button = GetDlgItem(1027))
        button->setEnabled(enable);
}

// Makes no claim of its own, so the caller must hold the camera. Failures are reported here, and
// the caller learns only that no further steps should follow.
bool CShootingDlg::TakePictureNow(int selfTimer)
{
    try {
        UQLCamera::SetCallbacks(nullptr, nullptr, 0);
        if (!selfTimer) {
            UQLCamera::TakePicture(0, nullptr, 0);
        } else {
            CProgressDlg progress(161);
            progress.Create(this);
            progress.SetText(726);
            try {
                // The window's address travels as the callback's data, so the window must exist
                // until this call returns.
                UQLCamera::TakePicture(1, &CamProgress,
                                       reinterpret_cast<long>(&progress));
            } catch (...) {
                // The progress window is closed before the outer handler shows the error.
                progress.DestroyWindow();
                throw;
            }
            progress.DestroyWindow();
        }
        m_nRemaining = UQLCamera::CountImageSpace();
    } catch (CException* e) {
        ReportFailure(e);
        return false;
    }
    UpdateTakeButton(false);
    return true;
}

void CShootingDlg::OnTakePicture()
{
    WaitCursor wait;
    // Held to the end of the handler, so the worker cannot open a session between the picture, its
    // thumbnail and its opening.
    CShootingCameraClaim claim(*this);
    auto* selfTimerBox = qobject_cast<QCheckBox*>(GetDlgItem(1024));
    const int selfTimer = selfTimerBox && selfTimerBox->isChecked() ? 1 : 0;
    const bool taken = TakePictureNow(selfTimer);
    // The self-timer holds for one picture; the box is cleared after a failure as well.
    if (selfTimerBox)
        selfTimerBox->setChecked(false);
    if (taken) {
        try {
            if (Profile().preview == 0) {
                m_bPreview = 0;
                UpdateData(FALSE);
                OnPreview();
            }
            bool thumbnailMade = false;
            if (m_pCameraSheet) {
                // Counted before the thumbnail is fetched, so the sheet's count includes the
                // picture even if that transfer fails.
                m_pCameraSheet->CountNewPicture();
                CProgressDlg progress(151);
                progress.Create(this);
                UQLCamera::SetCallbacks(nullptr, &CamProgress,
                                        reinterpret_cast<long>(&progress));
                CQLThumbnail* thumbnail = nullptr;
                try {
                    // The count serves as the number of the newest picture: with 5 pictures in the
                    // camera, thumbnail 5 is made.
                    const int n = UQLCamera::CountImage();
                    if (n > 0) {
                        progress.SetText(AfxFormatString1(AfxLoadString(711), AfxFormatString1(AfxLoadString(705), n)));
                        if (ThumbMaker())
                            thumbnail = ThumbMaker()(n);
                    }
                } catch (...) {
                    // The callback is removed before its window is destroyed, as its data points
                    // to that window. The normal path below keeps the same order.
                    UQLCamera::SetCallbacks(nullptr, nullptr, 0);
                    progress.DestroyWindow();
                    throw;
                }
                UQLCamera::SetCallbacks(nullptr, nullptr, 0);
                progress.DestroyWindow();
                if (thumbnail) {
                    m_pCameraSheet->AddThumbnail(thumbnail);
                    thumbnailMade = true;
                }
            }
            // With a camera sheet the picture is opened only if its thumbnail was made, and
            // through the sheet; without one it is opened by its number in the camera.
            if (Profile().action == 1 && (!m_pCameraSheet || thumbnailMade)) {
                CProgressDlg progress(159);
                progress.Create(this);
                UQLCamera::SetCallbacks(nullptr, &CamProgress,
                                        reinterpret_cast<long>(&progress));
                try {
                    if (thumbnailMade) {
                        // The sheet counts from 0, so with 12 thumbnails the one just added is 11.
                        const int n = static_cast<int>(m_pCameraSheet->m_thumbnails.size()) - 1;
                        progress.SetText(AfxFormatString1(AfxLoadString(711), m_pCameraSheet->m_thumbnails[n]->GetTitle()));
                        m_pCameraSheet->OpenPicture(n);
                    } else {
                        const int n = UQLCamera::CountImage();
                        // Picture 0 is the preview, not a picture taken: nothing to open.
                        if (n >= 1) {
                            progress.SetText(AfxFormatString1(AfxLoadString(711), AfxFormatString1(AfxLoadString(705), n)));
                            if (Opener())
                                Opener()(n, 1);
                        }
                    }
                } catch (...) {
                    UQLCamera::SetCallbacks(nullptr, nullptr, 0);
                    progress.DestroyWindow();
                    throw;
                }
                UQLCamera::SetCallbacks(nullptr, nullptr, 0);
                progress.DestroyWindow();
            }
        } catch (CException* e) {
            ReportFailure(e);
        }
    }
    activateWindow();
    update();
}

// ---- ending ----

void CShootingDlg::OnOK()
{
    // Enter ends the dialog as Cancel does: the preview stops first.
    EndWhenParked(false);
}

void CShootingDlg::OnCancel() { EndWhenParked(false); }

void CShootingDlg::OnClose() { EndWhenParked(true); }

void CShootingDlg::closeEvent(QCloseEvent* event)
{
    // The window must not close while the worker may still be in its session, so the event is
    // refused and EndWhenParked ends the dialog later.
    event->ignore();
    OnClose();
}

void CShootingDlg::EndWhenParked(bool close)
{
    WaitCursor wait;
    m_bPreview = 0;
    UpdateData(FALSE);
    s_bPreviewRunning = 0;
    if (m_nFrameTimer) {
        KillTimer(m_nFrameTimer);
        m_nFrameTimer = 0;
    }
    if (m_nTimeoutTimer) {
        KillTimer(m_nTimeoutTimer);
        m_nTimeoutTimer = 0;
    }
    // A claim depth above 0 means a handler is still on the stack, its wait having let this call
    // in; ending the dialog now would pull it from under that handler.
    if (m_nState.load() == 1 && m_nClaimDepth == 0) {
        JoinWorker();
        EndDialog(2);
        return;
    }
    // The worker is inside a camera command: ask it to leave and try again after it.
    int busy = 0;
    // Only 0 becomes 2; a state that is already 1 or 2 stays as it is.
    m_nState.compare_exchange_strong(busy, 2);
    QPointer<CShootingDlg> self(this);
    // The retry goes through the event loop, so a handler below on the stack can finish and
    // release the camera.
    QTimer::singleShot(1, this, [self, close] {
        if (self)
            self->EndWhenParked(close);
    });
}

// ---- the notice window ----

CTimedMessageDlg::CTimedMessageDlg(QWidget* parent) : CDialog(183, parent, "CTimedMessageDlg")
{
    // The object frees itself after it finishes, so it must be created with new and not used after
    // that.
    QObject::connect(this, &QDialog::finished, this, [this] { deleteLater(); });
}

CTimedMessageDlg::~CTimedMessageDlg() = default;

void CTimedMessageDlg::SetText(unsigned stringId) { m_strText = AfxLoadString(stringId); }

void CTimedMessageDlg::SetText(const std::string& text) { m_strText = text; }

void CTimedMessageDlg::DoDataExchange(bool save)
{
    if (save)
        m_strText = GetDlgItemText(1068);
    else
        SetDlgItemText(1068, m_strText);
}

BOOL CTimedMessageDlg::OnInitDialog()
{
    if (auto* text = qobject_cast<QLabel*>(GetDlgItem(1068)))
        text->setWordWrap(true);
    CDialog::OnInitDialog();
    setWindowTitle(QString::fromStdString(AfxLoadString(57344)));
    // The notice stays for 10 seconds unless the user closes it sooner; result 1 means the time
    // ran out, 2 that the user closed it.
    if (m_nTimer == 0)
        m_nTimer = SetTimer(kNoticeTimer, 10000);
    return TRUE;
}

void CTimedMessageDlg::OnTimer(UINT)
{
    m_nTimer = 0;
    EndDialog(1);
}

void CTimedMessageDlg::OnCancel()
{
    if (m_nTimer) {
        KillTimer(m_nTimer);
        m_nTimer = 0;
    }
    EndDialog(2);
}

void CTimedMessageDlg::closeEvent(QCloseEvent* event)
{
    if (m_nTimer) {
        KillTimer(m_nTimer);
        m_nTimer = 0;
    }
    // No worker has to be waited for here, so the close is accepted at once. EndDialog is still
    // needed, as the finished signal is what deletes the object.
    event->accept();
    EndDialog(2);
}
