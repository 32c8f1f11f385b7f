#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "Win32/CDialog.h"

class CException;
class CMemoryFile;
class CPreviewStatic;
class CQLImage;
class CQLThumbnail;
class CThumbDoc;

// The shooting dialog (dialog 152): live preview of the camera (check box 1029, static 1012),
// take a picture (1027) at once or after the camera's self-timer (1024), resolution (1021),
// flash (1022) and macro mode (1025).
//
// Threads: one preview worker fetches frames while the preview runs; the dialog's handlers
// and the worker hand the camera over through m_nState (1 ready: the worker may open a
// session; 0 busy: the worker's session or a handler has it; 2: the dialog asks the worker
// to leave its session). A handler's claim waits, with the event loop alive but no user
// input, until the worker has parked, and a scope guard gives the camera back on every
// path. Every camera call also holds the camera link's lock for its own length. The worker
// never touches a window: its frames pass through the one-slot s_pPreviewFrame, its error is
// posted to the dialog's thread. At most one worker runs; the dialog joins it before it ends.
class CShootingDlg : public CDialog {
public:
    // Camera state record of the shooting command: [0] model, [1] resolution, [2] flash,
    // [3] macro mode, [4] preview time-out (s), [5] free places, [6] memory state.
    using CameraState = int32_t[7];

    explicit CShootingDlg(QWidget* parent = nullptr);
    ~CShootingDlg() override;

    void SetCameraState(CThumbDoc* sheet, const int32_t* state);

    BOOL OnInitDialog() override;
    void DoDataExchange(bool save) override;
    void OnButton(UINT id) override;
    void OnTimer(UINT id) override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose();

    void OnPreview();
    void OnTakePicture();
    void OnSelchangeFlash();
    void OnSelchangeResolution();
    void OnMacro();
    void ShowPreviewFrame();
    // Takes a picture (with the self-timer when asked); whether it was taken.
    bool TakePictureNow(int selfTimer);
    void UpdateTakeButton(bool showMessages);

    // Whether a preview worker is alive (tests and the dialog's own bookkeeping).
    bool WorkerAlive() const { return m_bWorkerAlive.load(); }

    // What the dialog reaches outside itself; the application installs them. Without an
    // opener a new picture is not opened; without a thumbnail maker no thumbnail is made
    // for the camera sheet.
    using PictureOpener = std::function<void(int number, int visible)>;
    using ThumbnailMaker = std::function<CQLThumbnail*(int number)>;
    static void SetCameraPictureOpener(PictureOpener opener);
    static void SetCameraThumbnailMaker(ThumbnailMaker maker);
    // The open camera sheet the shooting command hands to the dialog; none without a finder.
    using SheetFinder = std::function<CThumbDoc*()>;
    static void SetCameraSheetFinder(SheetFinder finder);
    static CThumbDoc* FindCameraSheet();

    std::atomic<int> m_nState{1};
    CThumbDoc* m_pCameraSheet = nullptr;
    CQLImage* m_pPreviewImage = nullptr;
    UINT m_nFrameTimer = 0;
    int m_nPreviewTimeout = 0;
    UINT m_nTimeoutTimer = 0;
    int m_nRemaining = 0;
    int m_nMemoryState = 0;
    int m_nResolution = 0;
    int m_nFlashMode = 0;
    int m_nMacroMode = 0;
    CPreviewStatic* m_wndPreview = nullptr;
    std::atomic<int> m_bPreview{0};

    static std::atomic<CMemoryFile*> s_pPreviewFrame;
    static std::atomic<int> s_bPreviewRunning;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class CShootingCameraClaim;
    static unsigned PreviewThreadProc(CShootingDlg* dlg);
    void RunPreviewSessions();
    void ClaimCamera();
    void ReleaseCamera();
    void StartWorker();
    // Waits, with the event loop alive, until the worker has ended, and joins it.
    void JoinWorker();
    void StopPreview();
    void PostWorkerError(CException* e);
    void ReportWorkerError();
    // Cancel and close: stop the preview and end once the worker has parked.
    void EndWhenParked(bool close);
    int SelectedData(UINT combo) const;

    std::thread m_worker;
    std::atomic<bool> m_bWorkerAlive{false};
    std::atomic<CException*> m_pWorkerError{nullptr};
    int m_nClaimDepth = 0;  // the dialog's own nested claims (UI thread only)
    bool m_bEnding = false;
};

// The notice window (dialog 183, modeless): a message (control 1068) that closes itself after
// ten seconds (timer 1109); it deletes itself once its window is gone.
class CTimedMessageDlg : public CDialog {
public:
    explicit CTimedMessageDlg(QWidget* parent = nullptr);
    ~CTimedMessageDlg() override;

    void SetText(unsigned stringId);
    void SetText(const std::string& text);

    BOOL OnInitDialog() override;
    void DoDataExchange(bool save) override;
    void OnTimer(UINT id) override;
    void OnCancel() override;

    std::string m_strText;
    UINT m_nTimer = 0;

protected:
    void closeEvent(QCloseEvent* event) override;
};
