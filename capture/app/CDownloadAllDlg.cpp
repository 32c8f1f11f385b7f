#include "app/CDownloadAllDlg.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

#include "FileOpenDialog.h"
#include "FormsRuntime.h"
#include "SafeFileName.h"
#include "app/CFileExistDlg.h"
#include "app/CKorTakeDoc.h"
#include "app/CKorTakeView.h"
#include "app/CMainFrame.h"
#include "app/CRegKeyHolder.h"
#include "app/CompleteFile.h"
#include "app/CreateDirectoryPath.h"
#include "app/ShowHelp.h"
#include "automation/SafeArray.h"
#include "automation/Variant.h"
#include "camera/CCamera.h"
#include "camera/CameraErrors.h"
#include "errors/ReportError.h"
#include "errors/_kor_take_error.h"
#include "errors/_w32_error.h"

namespace dravik {
namespace {

// Reports the error being handled, with a last line on what became of the pictures: memory
// that ran out as not enough memory, any other exception as the unknown error in its own words,
// the line kept in each case.
void ReportCurrent(const std::string& line) { ReportException(std::current_exception(), line); }

// The current picture's bytes. A picture the camera delivers without any bytes is an error (as
// for a picture taken): no empty file is made for it, and it stays on the camera. A buffer the
// memory cannot hold (a camera-size picture under a memory limit) is not enough memory.
std::vector<std::uint8_t> FetchPicture(CCamera& camera) {
    const int size = camera.GetPictureSize();
    std::vector<std::uint8_t> fetched;
    if (size > 0) {
        zel::Variant bytes;
        try {
            bytes = zel::Variant(zel::SafeArray::fromBytes(std::vector<std::uint8_t>(size)));
        } catch (const std::bad_alloc&) {
            throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
        }
        camera.GetPicture(size, bytes);
        try {
            fetched = (bytes.valueType() & zel::VT_ARRAY) ? std::move(bytes.array().bytes()) : bytes.toArray().bytes();
        } catch (const std::bad_alloc&) {
            throw _w32_error(W32_ERROR_NOT_ENOUGH_MEMORY);
        }
    }
    if (fetched.empty()) throw _w32_error(W32_ERROR_INVALID_DATA, "The camera delivered the picture without any bytes.");
    return fetched;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// After a camera failure at picture `current`: whether another program took or erased it or
// was using the camera (the camera's busy error, or the camera holding fewer pictures than
// this download left there, with none at that number any more), or whether the download has
// gone through the camera (its select of `current` refused, `selectRefused`, and the camera
// holding no picture at that number or after it, whoever erased them). `left` learns how many
// the camera holds now. A camera that cannot say, or a failure of the file, stands as it is. The
// busy error is another program's only: a lock or claim file the system refuses (a full disk, no
// locks, a disk error) comes under the status of that refusal (32 to 35) and stops the download,
// and while it lasts the camera cannot even be counted.
bool TakenElsewhere(CCamera& camera, _kor_take_error& error, int current, int expected, bool selectRefused,
                    int& left) {
    if (dynamic_cast<_w32_error*>(&error) != nullptr) return false;
    try {
        left = camera.GetPictureCount();
    } catch (...) {
        return false;
    }
    constexpr std::uint32_t kCameraBusy = 30;
    if (dynamic_cast<_Yarv_Error*>(&error) != nullptr && error.GetCode() == kCameraBusy) return true;
    // Past the camera's last picture: the pictures the camera held are all behind, saved or
    // gone, also when another program's erases were already counted into `expected` (the
    // camera then holds as many as this download left there, and fewer than its loop's turns).
    if (selectRefused && current > left) return true;
    return left < expected && current > left;
}

}  // namespace

std::string DownloadFileName(const std::string& cameraName, int number, const std::vector<std::uint8_t>& bytes) {
    std::string name = zel::CameraFileName::SafeBaseName(cameraName);
    if (!name.empty()) return name;
    const bool tiff = bytes.size() >= 4 && ((bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 0x2A && bytes[3] == 0) ||
                                            (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 0x2A));
    char text[32];
    std::snprintf(text, sizeof text, "PICT%04d%s", number, tiff ? ".TIF" : ".JPG");
    return text;
}

bool EnsureTargetFolder(QWidget* owner, QLineEdit* field, const std::string& folder) {
    if (folder.empty() || IsFolder(folder)) return true;
    if (zel::forms::messageBox(QStringLiteral("Target folder not found. Create?"), QStringLiteral("Dravik"), 1 | 32,
                               owner) != 1) {
        field->setFocus();
        return false;
    }
    if (!CreateDirectoryPath(folder)) {
        _w32_error error(W32FromErrno(errno ? errno : EACCES), "Cannot create directory");
        ReportError(error);
        return false;
    }
    return true;
}

CDownloadAllDlg::CDownloadAllDlg(CCamera* camera, CKorTakeView* view)
    : QDialog(view), m_camera(camera), m_view(view) {
    setObjectName(QStringLiteral("CDownloadAllDlg"));
    setWindowTitle(QStringLiteral("Download All Pictures"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_folderLabel = new QLabel(QStringLiteral("Download pictures to &folder:"), this);
    m_folderLabel->setObjectName(QStringLiteral("1079"));
    m_folderEdit = new QLineEdit(this);
    m_folderEdit->setObjectName(QStringLiteral("1073"));
    m_folderEdit->setMaxLength(260);
    m_folderLabel->setBuddy(m_folderEdit);
    m_browse = new QPushButton(QStringLiteral("..."), this);
    m_browse->setObjectName(QStringLiteral("1074"));
    m_browse->setAutoDefault(false);
    grid->addWidget(m_folderLabel, 0, 0, 1, 2);
    grid->addWidget(m_folderEdit, 1, 0);
    grid->addWidget(m_browse, 1, 1);
    layout->addLayout(grid);
    m_deleteBox = new QCheckBox(QStringLiteral("Delete downloaded pictures from camera"), this);
    m_deleteBox->setObjectName(QStringLiteral("1085"));
    layout->addWidget(m_deleteBox);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("1077"));
    m_status->setTextFormat(Qt::PlainText);
    layout->addWidget(m_status);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("1075"));
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    layout->addWidget(m_progress);
    auto* row = new QHBoxLayout;
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("2"));
    m_cancel->setAutoDefault(false);
    auto* help = new QPushButton(QStringLiteral("&Help"), this);
    help->setObjectName(QStringLiteral("1083"));
    help->setAutoDefault(false);
    row->addStretch();
    row->addWidget(m_ok);
    row->addWidget(m_cancel);
    row->addWidget(help);
    layout->addLayout(row);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(help, &QPushButton::clicked, this, [this] { OnHelp(); });
    OnInitDialog();
}

CDownloadAllDlg::~CDownloadAllDlg() = default;

void CDownloadAllDlg::OnInitDialog() {
    CRegKeyHolder key;
    m_folder = key.ReadString("LastDownloadDir");
    if (m_folder.empty()) m_folder = MyDocumentsPath();
    m_folderEdit->setText(QString::fromStdString(m_folder));
    m_deleteBox->setChecked(false);
}

void CDownloadAllDlg::reject() {
    // The framework's Cancel; while a download runs the button is disabled and Escape waits.
    if (!m_idle) return;
    QDialog::reject();
}

void CDownloadAllDlg::Pump() { m_view->GetDocument()->PumpMessages(); }

void CDownloadAllDlg::EnableInputs(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{m_folderEdit, m_browse, m_folderLabel, m_deleteBox, m_cancel})
        w->setEnabled(on);
}

void CDownloadAllDlg::BackToIdle() {
    m_ok->setText(QStringLiteral("Start"));
    EnableInputs(true);
    Pump();
    m_progress->setValue(0);
    m_status->clear();
    m_idle = true;
}

void CDownloadAllDlg::OnOK() {
    m_folder = m_folderEdit->text().toStdString();
    m_delete = m_deleteBox->isChecked();
    if (!m_idle) {
        // Stop: the download ends before its next picture.
        m_idle = true;
        m_ok->setText(QStringLiteral("Start"));
        EnableInputs(true);
        Pump();
        m_progress->setValue(0);
        m_status->clear();
        return;
    }
    CKorTakeDoc* doc = m_view->GetDocument();
    if (doc->IsBusy() || doc->InCameraCall()) return;
    m_folder = TrimTrailingSeparator(m_folder);
    m_folderEdit->setText(QString::fromStdString(m_folder));
    if (!EnsureTargetFolder(this, m_folderEdit, m_folder)) return;
    m_idle = false;
    m_ok->setText(QStringLiteral("Stop"));
    EnableInputs(false);
    Pump();
    CRegKeyHolder().WriteString("LastDownloadDir", m_folder);
    if (Download()) {
        m_idle = true;
        accept();
        return;
    }
    BackToIdle();
}

bool CDownloadAllDlg::Download() {
    CKorTakeDoc* doc = m_view->GetDocument();
    struct Busy {
        CKorTakeDoc* doc;
        ~Busy() { doc->SetBusy(false); }
    } busy{doc};
    doc->SetBusy(true);
    bool result = true;
    bool connected = false;
    std::string stoppedAt;  // the picture a failure stops the download at
    m_savedBeforeErase.clear();
    m_savedCount = 0;
    try {
        const int count = m_camera->GetPictureCount();
        if (count == 0) {
            zel::forms::messageBox(QStringLiteral("There are no pictures in the camera."), QStringLiteral("Dravik"), 64,
                                   this);
            return true;
        }
        m_progress->setRange(0, count);
        bool applyToAll = false;
        int lastChoice = 1086;
        int current = 1;
        // How many pictures this download leaves on the camera by its own account: another
        // program that takes pictures away shows in the camera's count falling below it.
        int expected = count;
        // Every picture the camera held at the start leaves this download's reach once, in one
        // of three ways: its file is put in place (m_savedCount, raised in CopyPicture once the
        // file took its name: one picture in hand per turn, one raise at most), the user leaves
        // it (a name taken: skip, or save as cancelled; `leftByChoice`, raised in the one branch
        // of the turn that copies nothing), or another program takes, erases or holds it. The
        // last is not tallied as it happens (a picture another program holds and then erases
        // would show twice, once held and once in the fallen count; one erased while nothing
        // here failed would show never): once the download has gone through the camera, it is
        // whatever of the `count` pictures was neither saved nor left, so the three add up to
        // `count` exactly. The turns are at most `count`, so neither raised count outgrows it.
        int leftByChoice = 0;
        for (int i = 0; i < count; ++i) {
            // Until the camera has named it, the picture is told by its place.
            stoppedAt = "picture " + std::to_string(i + 1) + " of " + std::to_string(count);
            if (m_idle) {
                result = false;
                break;
            }
            bool selecting = false;  // the failure, if any, is the select of `current`
            try {
                m_camera->Connect();
                connected = true;
                selecting = true;
                m_camera->SetCurrentPicture(current);
                selecting = false;
                const std::string cameraName = m_camera->GetFileName();
                std::vector<std::uint8_t> fetched;
                // A name that cleans to nothing takes its extension from the picture's own bytes.
                if (zel::CameraFileName::SafeBaseName(cameraName).empty()) fetched = FetchPicture(*m_camera);
                const std::string name = DownloadFileName(cameraName, current, fetched);
                stoppedAt = name;
                m_status->setText(QString::fromStdString(name));
                m_progress->setValue(i);
                Pump();
                const std::string target = m_folder + "/" + name;
                int next = current + 1;
                if (!Exists(target) || IsFolder(target)) {
                    next = CopyPicture(target, name, cameraName, current, &fetched);
                } else {
                    if (!applyToAll || lastChoice == 1088) {
                        CFileExistDlg ask(name, this);
                        lastChoice = ask.exec();
                        applyToAll = ask.GetApplyToAll();
                        if (lastChoice == 2) {
                            m_camera->Disconnect();
                            connected = false;
                            result = false;
                            break;
                        }
                    }
                    if (lastChoice == 1088) {
                        const std::string chosen = SaveAs(target, name);
                        if (!chosen.empty()) {
                            const std::string title = QFileInfo(QString::fromStdString(chosen)).fileName().toStdString();
                            m_status->setText(QString::fromStdString(title));
                            Pump();
                            next = CopyPicture(chosen, title, cameraName, current, &fetched);
                        } else {
                            ++leftByChoice;
                        }
                    } else if (lastChoice == 1086) {
                        next = CopyPicture(target, name, cameraName, current, &fetched);
                    } else {
                        ++leftByChoice;
                    }
                }
                m_camera->Disconnect();
                connected = false;
                if (m_delete && next == current) --expected;
                current = next;
            } catch (_kor_take_error& e) {
                // The picture another program took, erased or was using is passed over and the
                // download goes on with the pictures still there; a select past the camera's
                // last picture ends it as done; any other failure ends it (also the erase of a
                // picture already saved: the camera's count then tells nothing about other
                // programs).
                int left = 0;
                if (!m_savedBeforeErase.empty() || !TakenElsewhere(*m_camera, e, current, expected, selecting, left))
                    throw;
                if (connected) {
                    m_camera->Disconnect();
                    connected = false;
                }
                // Pictures erased by the other program moved the rest up to this number.
                const int next = left < expected ? current : current + 1;
                expected = left;
                if (next > left) break;
                current = next;
            }
        }
        // A download that went through the camera and passed over pictures says so: they are
        // not in the folder. (One stopped or cancelled has pictures ahead still in its reach.)
        const int skipped = result ? count - m_savedCount - leftByChoice : 0;
        if (skipped > 0)
            zel::forms::messageBox(QString::fromStdString(std::to_string(skipped) +
                                                          (skipped == 1 ? " picture" : " pictures") +
                                                          " skipped: another program was using " +
                                                          (skipped == 1 ? "it." : "them.")),
                                   QStringLiteral("Dravik"), 64, this);
    } catch (...) {
        if (connected) {
            try {
                m_camera->Disconnect();
            } catch (...) {
            }
        }
        std::string line;
        if (stoppedAt.empty())
            line = "The download stopped: the pictures not downloaded are still on the camera.";
        else if (!m_savedBeforeErase.empty())
            // The camera may have erased it before it failed: its file is in place. (The path
            // comes last, so a long one is what an error's length limit cuts.)
            line = "The download stopped at " + stoppedAt +
                   ": its erase on the camera failed or did not finish, so it may still be there; the pictures "
                   "after it are still on the camera. It was saved to " + m_savedBeforeErase + ".";
        else
            line = "The download stopped at " + stoppedAt + ": it and the pictures after it are still on the camera.";
        m_savedBeforeErase.clear();
        ReportCurrent(line);
        m_progress->setValue(0);
        m_status->clear();
        return false;
    }
    return result;
}

int CDownloadAllDlg::CopyPicture(const std::string& path, const std::string& title, const std::string& cameraName,
                                 int current, std::vector<std::uint8_t>* fetched) {
    {
        std::vector<std::uint8_t> bytes = fetched->empty() ? FetchPicture(*m_camera) : std::move(*fetched);
        fetched->clear();
        // Written under a temporary name in the folder and put in place once complete: a
        // failed write (a full disk) never leaves a cut file looking like the picture. Just
        // before that, the camera is asked whether the picture is still this program's: one
        // another program took over meanwhile (this one was stopped, say) is passed over.
        WriteCompleteFile(path, bytes.data(), bytes.size(), title, [this] { m_camera->CheckPictureStillOurs(); });
    }
    // The file took its name: the one picture in hand this turn is saved, whatever its erase.
    ++m_savedCount;
    // Only a picture whose file is in place is erased.
    bool erased = false;
    if (m_delete) {
        EraseSavedPicture(path, cameraName, current);
        erased = true;
    }
    m_view->GetFrame()->SetLoadingStatus(-1);
    Pump();
    return erased ? current : current + 1;
}

void CDownloadAllDlg::EraseSavedPicture(const std::string& path, const std::string& cameraName, int current) {
    constexpr std::uint32_t kCameraBusy = 30;
    m_savedBeforeErase = path;
    try {
        try {
            m_camera->ErasePicture();
        } catch (_Yarv_Error& e) {
            if (e.GetCode() != kCameraBusy) throw;
            // Another program used the camera since this one selected the picture: the
            // selection is not this program's any more. The picture is selected again and
            // erased only when the number still names the picture whose file is in place.
            m_camera->SetCurrentPicture(current);
            if (m_camera->GetFileName() != cameraName)
                throw _Yarv_Error(kCameraBusy, "Another program took or erased picture " + std::to_string(current) + ".");
            m_camera->ErasePicture();
        }
    } catch (_Yarv_Error& e) {
        // The busy error comes before anything reaches the camera: the picture was not erased,
        // and its file is in place. It stays on the camera (saved) and the download goes on.
        if (e.GetCode() == kCameraBusy) m_savedBeforeErase.clear();
        throw;
    }
    m_savedBeforeErase.clear();
}

std::string CDownloadAllDlg::SaveAs(const std::string& target, const std::string& name) {
    const QString extension = QFileInfo(QString::fromStdString(name)).suffix().isEmpty()
                                  ? QString()
                                  : QStringLiteral(".") + QFileInfo(QString::fromStdString(name)).suffix();
    QString type;
    if (extension.compare(QStringLiteral(".TIF"), Qt::CaseInsensitive) == 0)
        type = QStringLiteral("TIFF");
    else if (extension.compare(QStringLiteral(".JPG"), Qt::CaseInsensitive) == 0)
        type = QStringLiteral("JPEG");
    else
        type = QStringLiteral("%1 files").arg(extension.mid(1));
    const QString filter = QStringLiteral("%1 files (*%2)|*%2").arg(type, extension);
    const QString chosen = zel::forms::fileSaveDialog(this, QString(), filter, QString::fromStdString(target),
                                                      QString::fromStdString(m_folder), extension.mid(1));
    return chosen.toStdString();
}

void CDownloadAllDlg::OnBrowse() {
    m_folder = m_folderEdit->text().toStdString();
    const QString chosen = zel::forms::browseForFolder(this, QStringLiteral("Select folder where pictures will be saved"),
                                                       QString::fromStdString(m_folder));
    if (chosen.isEmpty()) return;
    m_folder = chosen.toStdString();
    m_folderEdit->setText(chosen);
}

void CKorTakeView::OnDownloadAll() {
    if (!m_doc->GetCamera()) return;
    CDownloadAllDlg dialog(m_doc->GetCamera(), this);
    dialog.exec();
}

void CDownloadAllDlg::OnHelp() { ShowHelp(this, "Dravik.htm#DOWNLOAD_ALL"); }

}  // namespace dravik
