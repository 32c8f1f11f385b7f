#pragma once
// Auto Take Pictures (window "CAutoTakeDlg", caption "Auto Take Pictures"): takes a number of
// pictures at a fixed interval, optionally turns each one, saves each into a folder as
// <prefix><three-digit number><extension> and optionally runs a command line on every saved
// picture. The loop runs on a 100 ms timer on the injectable clock, so the window stays usable:
// Stop, Pause and Continue work while it runs.
//
// Controls by number: 1003 count (up-down 1065), 1067 interval in seconds (up-down 1069),
// 1095 rotation, 1073 folder, 1074 "...", 1076 prefix, 1064 command line, 1116 overwrite,
// 1115 More/Less, 1077 status, 1075 progress, 1106 countdown, 1107 warning, 1083 Help,
// 1 Start / Stop, 2 Cancel / Pause / Continue.

#include <QDialog>

#include <cstdint>
#include <exception>
#include <string>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QCheckBox;
class QSpinBox;

namespace dravik {

class CCamera;
class CClockTimer;
class CKorTakeView;

class CAutoTakeDlg : public QDialog {
public:
    enum State { kNone = -1, kIdle = 0, kRunning = 1, kPaused = 2 };

    CAutoTakeDlg(CCamera* camera, CKorTakeView* view);
    ~CAutoTakeDlg() override;

    // False when the camera's picture type cannot be saved (the dialog is then not shown).
    bool OnInitDialog();
    void OnOK();
    void OnCancel();
    void OnTimer();
    void OnBrowse();
    void OnHelp();
    void OnMoreLess();

    State GetState() const { return m_state; }
    bool MoreShown() const { return m_more; }
    int PicturesDone() const { return m_done; }
    int exec() override;

protected:
    void reject() override { OnCancel(); }

private:
    bool TakeValues();
    bool MayOverwrite();
    void SetState(State state);
    void RequestState(State state);
    void PostTimer();
    void PictureFailure(const char* message, std::exception_ptr error);
    void EnableInputs(bool on);
    void Pump();
    std::string NumberedName(int number) const;

    CCamera* m_camera;
    CKorTakeView* m_view;
    CClockTimer* m_timer;
    int m_count = 1;
    int m_interval = 1;
    int m_rotation = 0;
    std::string m_folder;
    std::string m_prefix;
    std::string m_command;
    bool m_overwrite = false;
    bool m_more = false;
    std::string m_extension = ".JPG";
    State m_state = kIdle;
    State m_pending = kNone;
    bool m_inPicture = false;
    int m_done = 0;
    int m_failures = 0;
    std::int64_t m_next = 0;
    int m_sectionHeight = 0;
    bool m_initOk = true;

    QLineEdit* m_countEdit;
    QSpinBox* m_countSpin;
    QLineEdit* m_intervalEdit;
    QSpinBox* m_intervalSpin;
    QComboBox* m_rotationBox;
    QLineEdit* m_folderEdit;
    QPushButton* m_browse;
    QLineEdit* m_prefixEdit;
    QLineEdit* m_commandEdit;
    QCheckBox* m_overwriteBox;
    QLabel* m_commandLabel;
    QFrame* m_separator1117;
    QFrame* m_separator1118;
    QPushButton* m_moreLess;
    QLabel* m_status;
    QProgressBar* m_progress;
    QLabel* m_countdown;
    QLabel* m_warning;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QWidget* m_moreSection;
};

}  // namespace dravik
