#pragma once
// Detect Camera Capabilities: tries every candidate aperture, white balance, ISO speed and
// resolution on the camera, keeps what it accepts, measures the optical zoom range, learns
// from test pictures what each ISO code and resolution produce, and saves the result as the
// camera model's parameter file.

#include <QDialog>
#include <set>
#include <string>
#include <vector>

#include "app/CResolutionItem.h"
#include "app/CameraDialogSupport.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace dravik {

class CCamera;
class CSeriesPicture;
class ICameraToolView;

// The Software text of a picture's EXIF block ("" without a block or without the tag).
std::string PictureSoftware(CSeriesPicture& picture);
// The EXIF ISO speed of a picture (0 without one).
int PictureExifIso(CSeriesPicture& picture);

class CDetectCapabilitiesDlg : public QDialog {
public:
    CDetectCapabilitiesDlg(CCamera* camera, ICameraToolView* view, QWidget* parent = nullptr);

    // Appends to the log, shows it and pumps waiting events; false (the camera disconnected)
    // when Cancel was asked for meanwhile.
    bool AppendLog(const std::string& text);

    void OnStart();
    void OnSetDefault();
    bool IsBusy() const { return m_busy.IsBusy(); }
    std::string GetLog() const;

    void reject() override;
    void accept() override { OnStart(); }

private:
    struct Cancelled {};
    void Run();
    // A heading line: shown, without the cancel check.
    void Heading(const std::string& text);
    // The log line of a step that Cancel may end.
    void Step(const std::string& text);
    // Takes a test picture through the view; the newest picture when one was taken. The test
    // picture before it is deleted when asked, never a picture the run did not take.
    CSeriesPicture* TakeTestPicture(bool deleteEarlier);
    // A candidate the camera refuses (its error kind, codes 1, 2, 14, 15): the cached capture
    // settings go back to `saved` and the run goes on.
    template <class F>
    bool TryCandidate(F&& f);
    void StoreList(const char* key, const std::set<CDetectedValue>& values);

    CCamera* m_camera;
    ICameraToolView* m_view;
    CBusyState m_busy;
    bool m_cancel = false;
    CSeriesPicture* m_lastTestPicture = nullptr;
    int m_savedResolution = 0, m_savedIso = 0, m_savedZoom = 0, m_savedFlash = 0, m_savedWhiteBalance = 0;
    int m_savedMode = 0, m_savedAperture = 0, m_savedExposure = 0;
    QString m_instruction;
    QLabel* m_instructionText;
    QPlainTextEdit* m_log;
    QPushButton* m_start;
    QPushButton* m_setDefault;
    QPushButton* m_cancelButton;
};

}  // namespace dravik
