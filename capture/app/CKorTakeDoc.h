#pragma once
// The capture program's one document: the camera, the series of pictures of this run and the
// focus samples. Every camera operation the user starts goes through it; it reports through
// the main window's status panes and the error box.

#include <set>
#include <string>
#include <vector>

#include <QObject>

class QWidget;

namespace dravik {

class CCamera;
class CFocusSample;
class CKorTakeView;
class CMainFrame;
class CSeriesPicture;

// Hints to the view: what changed in the document.
enum DocHint : int {
    kHintChanged = 0,        // a picture was deleted or rotated
    kHintAppended = 1,       // a picture was appended to the series
    kHintSampleAppended = 2, // a focus sample was appended (also: the series was cancelled)
    kHintSamplesCleared = 5,
    kHintRedecoded = 6,
};

class CKorTakeDoc : public QObject {
public:
    explicit CKorTakeDoc(CMainFrame* frame);
    ~CKorTakeDoc() override;

    void SetView(CKorTakeView* view) { m_view = view; }
    CMainFrame* GetFrame() const { return m_frame; }
    CCamera* GetCamera() const { return m_camera; }
    // Puts a camera in place (tests); the document owns it.
    void SetCamera(CCamera* camera);
    // Gives up the camera without deleting it (the camera-type dialog takes it over).
    CCamera* ReleaseCamera() {
        CCamera* c = m_camera;
        m_camera = nullptr;
        return c;
    }
    std::string GetTitle() const { return m_title; }

    // The capture profile applied once the camera is connected (the program's argument or a
    // dropped file that arrived before the camera); empty: none.
    void SetCommandLine(const std::string& profilePath) { m_commandLine = profilePath; }

    bool CheckCamera();
    void EnsureCamera();
    bool CheckBattery();
    // True when a picture was appended to the series. The picture is erased from the card
    // only once it decoded and is in the series; otherwise it stays there.
    bool TakePicture(CKorTakeView* view, int reduction);
    // Checks the card, captures (`captured` says whether a picture was taken) and downloads into
    // the item; the picture's number on the card, 0 when the card was full. The picture stays
    // on the card.
    int CaptureAndDownload(CSeriesPicture& item, bool& captured);
    int CheckFreeSpace();
    // True when a sample was appended (and erased from the card); a failure is reported once.
    bool TakeFocusSample(CKorTakeView* view, int focus);
    void SetFocus(int focus);
    void SetAutoOrMacroFocus(bool autoFocus);
    bool LcdOn(CKorTakeView* view);
    bool LcdOff(CKorTakeView* view);
    void RestoreLcd(CKorTakeView* view);
    // Saves the picture at the index under the path plus its extension (Auto Take), or under
    // the name chosen in the save dialog (no path). A failure is reported, with `failureNote`
    // as the last line of the box when given; false then.
    bool SavePicture(QWidget* owner, int index, const char* pathWithoutExtension, const char* failureNote = nullptr);
    void RunCommandLine(const std::string& commandTemplate, const std::string& pathWithoutExtension, int index, bool wait);
    bool DeletePicture(CKorTakeView* view, int index);
    bool RotatePicture(CKorTakeView* view, int index, int quarterTurns);
    bool RedecodePicture(CKorTakeView* view, int index, int reduction);
    bool CopyPicture(CKorTakeView* view, int index);
    bool DragPicture(CKorTakeView* view, int index);
    void CancelSeries(CKorTakeView* view);
    void ClearSeries();
    void CancelFocusSamples(CKorTakeView* view);
    void ClearFocusSamples();
    void ClearPictureCounter();
    void OnProgress(int percent);

    void OnNewDocument();
    bool OnOpenDocument(const std::string& path);
    void OnCloseDocument();

    // The series (index 0 the oldest) and the focus samples.
    const std::vector<CSeriesPicture*>& Series() const { return m_series; }
    const std::vector<CFocusSample*>& FocusSamples() const { return m_samples; }
    // Appends a picture made elsewhere (a chosen focus sample); the document owns it.
    void AppendPicture(CSeriesPicture* item, CKorTakeView* view);
    // Appends a focus sample taken elsewhere; the document owns it.
    void AppendFocusSample(CFocusSample* sample, CKorTakeView* view);
    bool IsBusy() const { return m_busy; }
    void SetBusy(bool busy) { m_busy = busy; }
    bool IsLcdOnFlag() const { return m_displayOn; }
    const std::string& GetLastSavedName() const { return m_lastSavedName; }
    // Pictures of the series that were never written to a file.
    int UnsavedCount() const;
    // Whether the picture at the index was written to a file (false outside the series).
    bool IsSaved(int index) const;
    // "Ready", or the note that the picture shown is damaged (cut or corrupt).
    void ShowPictureStatus(bool damaged);
    // True while a camera call runs (progress events pump messages meanwhile): camera
    // commands, the camera-type choice and the dialogs are refused, Exit waits.
    bool InCameraCall() const { return m_callDepth > 0; }

    // Runs every waiting message (tests set a counter here to see progress pumping).
    void PumpMessages();

private:
    friend class CameraCall;
    void UpdateAllViews(CKorTakeView* sender, int hint);
    bool NeedCamera();
    void Failed(bool report, const std::exception_ptr& error);
    // Decodes a picture just downloaded; a failure says that its file could not be shown.
    void DecodeTaken(CSeriesPicture& item, int reduction);
    // Erases the picture of that number from the card; a failure is reported (false).
    bool ErasePicture(int number);
    void ApplyProfile(const std::string& path, bool redraw);
    void WriteFile(CSeriesPicture& item, const std::string& fileName);
    void SetTitle(const std::string& title);
    void EndCall();

    CMainFrame* m_frame;
    CKorTakeView* m_view = nullptr;
    CCamera* m_camera = nullptr;
    std::vector<CSeriesPicture*> m_series;
    std::vector<CFocusSample*> m_samples;
    std::set<const CSeriesPicture*> m_saved;
    bool m_busy = false;
    bool m_batteryPending = false;
    bool m_newSeries = false;
    bool m_displayOn = false;
    int m_callDepth = 0;
    std::string m_lastSavedName;
    std::string m_commandLine;
    std::string m_title = "Unknown Camera";
};

}  // namespace dravik
