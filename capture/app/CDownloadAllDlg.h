#pragma once
// Download All Pictures (window "CDownloadAllDlg", caption "Download All Pictures"): copies
// every picture on the camera's card into a folder under the camera's own names, optionally
// erasing each one after its file is in place. Controls by number: 1073 folder, 1074 "...",
// 1079 the folder's label, 1085 "Delete downloaded pictures from camera", 1077 status,
// 1075 progress, 1083 Help, 1 OK / Start / Stop, 2 Cancel. The download runs inside the
// button's handler and lets messages through between pictures, so Stop works.

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace dravik {

class CCamera;
class CKorTakeView;

// The file name a picture of the card is saved under: the camera's name cut to a plain base
// name; an empty result becomes "PICT<number>" with the extension of the picture's type.
std::string DownloadFileName(const std::string& cameraName, int number, const std::vector<std::uint8_t>& bytes);

// Asks "Target folder not found. Create?" when the folder is missing and makes it. False when
// the user declined (the folder field gets the focus) or it could not be made (reported).
bool EnsureTargetFolder(QWidget* owner, QLineEdit* field, const std::string& folder);

class CDownloadAllDlg : public QDialog {
public:
    CDownloadAllDlg(CCamera* camera, CKorTakeView* view);
    ~CDownloadAllDlg() override;

    void OnInitDialog();
    void OnOK();
    void OnBrowse();
    void OnHelp();
    bool IsIdle() const { return m_idle; }

protected:
    void reject() override;

private:
    bool Download();
    int CopyPicture(const std::string& path, const std::string& title, const std::string& cameraName, int current,
                    std::vector<std::uint8_t>* fetched);
    // Erases the picture whose file is at `path`. Where another program used the camera since
    // this one selected it, it selects picture `current` again and erases it only when the
    // camera names it `cameraName`; otherwise the busy error, the picture kept on the camera.
    void EraseSavedPicture(const std::string& path, const std::string& cameraName, int current);
    std::string SaveAs(const std::string& target, const std::string& name);
    void EnableInputs(bool on);
    void BackToIdle();
    void Pump();

    CCamera* m_camera;
    CKorTakeView* m_view;
    std::string m_folder;
    // The file of the picture in hand while its erase runs: a failed erase leaves a picture that
    // is saved there and may or may not still be on the camera.
    std::string m_savedBeforeErase;
    // The pictures of this download whose files took their names.
    int m_savedCount = 0;
    bool m_delete = false;
    bool m_idle = true;
    QLineEdit* m_folderEdit;
    QPushButton* m_browse;
    QLabel* m_folderLabel;
    QCheckBox* m_deleteBox;
    QLabel* m_status;
    QProgressBar* m_progress;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

}  // namespace dravik
