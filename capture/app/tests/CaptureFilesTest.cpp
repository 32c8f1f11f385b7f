// Capture-settings files on the simulator daemon (save, load, cancel, failures, the remembered
// folder) and the folder helpers of the download and timed-series dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <sstream>

#include "CamSimControlClient.h"
#include "CamSimProcess.h"
#include "ScriptedAnswers.h"
#include "FileOpenDialog.h"
#include "FormsRuntime.h"
#include "app/CKorTakeDoc.h"
#include "app/CKorTakeView.h"
#include "app/CAutoTakeDlg.h"
#include "app/CCapturePropertiesDlg.h"
#include "app/CDownloadAllDlg.h"
#include "app/CMainFrame.h"
#include "app/CRegKeyHolder.h"
#include "app/CaptureSettingsFiles.h"
#include "app/CreateDirectoryPath.h"
#include "app/DravikCommands.h"
#include "automation/ManualClock.h"
#include "camera/CCamera.h"
#include "camera/CProfileBuffer.h"
#include "camera/CYarvCamera.h"
#include "camera/CamData.h"
#include "camera/KnownCameras.h"
#include "CaptureTestWorld.h"
#include "ScriptedCamera.h"
#include "automation/SafeArray.h"
#include "automation/Variant.h"
#include "errors/ReportError.h"
#include "files/WholeFile.h"
#include "testing/FileFixtures.h"
#include "testing/Privileges.h"
#include "testing/CtestEnvironment.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

std::string Profile(CCamera& camera) {
    CProfileBuffer buffer;
    camera.WriteCaptureProfile(buffer);
    std::uint32_t length = 0;
    const std::uint8_t* bytes = buffer.Get(length);
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

TEST(CreateDirectoryPathTest, MakesEveryMissingLevel) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    fs::create_directory(root + "/a");
    struct Case {
        std::string path;
        std::string made;
    } cases[] = {
        {root + "/a/b/c", root + "/a/b/c"},
        {root + "\\a\\\\x\\y", root + "/a/x/y"},
        {root + "//a//z/", root + "/a/z"},
        {root + "/a", root + "/a"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(CreateDirectoryPath(c.path)) << c.path;
        EXPECT_TRUE(fs::is_directory(c.made)) << c.path;
    }
    EXPECT_TRUE(CreateDirectoryPath(""));
    // A file in the way of a level: false with the system's reason, nothing made below it.
    std::ofstream(root + "/file") << "x";
    errno = 0;
    EXPECT_FALSE(CreateDirectoryPath(root + "/file/sub"));
    EXPECT_EQ(errno, ENOTDIR);
    // A level that cannot be made.
    fs::create_directory(root + "/locked");
    ::chmod((root + "/locked").c_str(), 0500);
    if (::geteuid() != 0) {
        EXPECT_FALSE(CreateDirectoryPath(root + "/locked/in/deep"));
        EXPECT_FALSE(fs::exists(root + "/locked/in"));
    }
    ::chmod((root + "/locked").c_str(), 0700);
}

TEST(CreateDirectoryPathTest, TrailingSeparatorAndDocuments) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"/tmp/Pics/", "/tmp/Pics"}, {"/tmp/Pics\\", "/tmp/Pics"}, {"/tmp/Pics//", "/tmp/Pics/"},
                 {"/tmp/Pics", "/tmp/Pics"}, {"/", "/"},                   {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(TrimTrailingSeparator(c.in), c.out) << c.in;
    EXPECT_FALSE(MyDocumentsPath().empty());
    EXPECT_EQ(FolderOfPath("/x/y z/p.cpff"), "/x/y z/");
}

class CaptureFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString();
        ASSERT_NO_FATAL_FAILURE(world_.Enter(root_));
        registry_ = world_.registry;
        devices_ = world_.devices;
        zel::forms::setMessageBoxHook([this](const QString& text, const QString&, int) {
            boxes_.push_back(text.toStdString());
            return boxAnswer_;
        });
        zel::forms::setFileSaveHook([this](const QString&, const QString& filter, const QString&, const QString& start) {
            filters_.push_back(filter.toStdString());
            starts_.push_back(start.toStdString());
            return QString::fromStdString(answer_);
        });
        zel::forms::setFileOpenHook([this](const QString&, const QString& filter, int, const QString& start) {
            filters_.push_back(filter.toStdString());
            starts_.push_back(start.toStdString());
            return QString::fromStdString(answer_);
        });
        daemon_ = std::make_unique<camsimtest::CamSimProcess>(
            std::vector<std::string>{"--dir", devices_, "--pictures", "2", "--profile", "gorwin"});
        ASSERT_EQ(daemon_->FirstLine().rfind("ready", 0), 0u) << daemon_->FirstLine();
        frame_ = std::make_unique<CMainFrame>();
        doc_ = frame_->GetDocument();
        view_ = frame_->GetView();
        EnableErrorReports(true);
        CRegKeyHolder key;
        key.WriteString("LastUsedCameraType", "KOR_SDK3.0");
        doc_->CheckCamera();
        ASSERT_NE(doc_->GetCamera(), nullptr);
    }
    void TearDown() override {
        frame_.reset();
        daemon_.reset();
        EnableErrorReports(false);
        zel::forms::setMessageBoxHook({});
        zel::forms::setFileSaveHook({});
        zel::forms::setFileOpenHook({});
        world_.Leave();
    }
    std::string Remembered() {
        CRegKeyHolder key;
        return key.ReadString("LastUsedCapruteSettingsProfilePath");
    }

    QTemporaryDir dir_;
    std::string root_, registry_, devices_;
    CaptureTestWorld world_;
    std::vector<std::string> boxes_, filters_, starts_;
    std::string answer_;
    int boxAnswer_ = 1;
    std::unique_ptr<camsimtest::CamSimProcess> daemon_;
    std::unique_ptr<CMainFrame> frame_;
    CKorTakeDoc* doc_ = nullptr;
    CKorTakeView* view_ = nullptr;
};

TEST_F(CaptureFilesTest, SavedSettingsLoadBackIntoTheCamera) {
    CCamera& camera = *doc_->GetCamera();
    // A folder and a name with blanks and a double quote: taken as they stand.
    const std::string folder = root_ + "/my \"profiles\"";
    fs::create_directory(folder);
    answer_ = folder + "/studio \"a\" b.cpff";
    const std::string before = Profile(camera);
    ASSERT_TRUE(frame_->RunCommand(ID_SAVE_CAPTURE_SETTINGS));
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
    EXPECT_EQ(ReadWholeFile(answer_), before);
    EXPECT_EQ(filters_.back(), "Capture Profile Files (*.cpff)|*.cpff");
    EXPECT_EQ(Remembered(), folder + "/");
    // No temporary file is left beside the profile.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    camera.SetWhiteBalance(camera.GetWhiteBalance() == 1 ? 2 : 1);
    camera.SetExposureBias(camera.GetExposureBias() + 1);
    ASSERT_NE(Profile(camera), before);
    // An open Capture Properties window shows the loaded settings.
    ASSERT_TRUE(frame_->RunCommand(ID_CAPTURE_PROPERTIES));
    CCapturePropertiesDlg* properties = view_->CapturePropertiesDialog().get();
    ASSERT_NE(properties, nullptr);
    QComboBox* whiteBalance = properties->findChild<QComboBox*>(QStringLiteral("1029"));
    ASSERT_NE(whiteBalance, nullptr);
    const int changedBalance = camera.GetWhiteBalance();
    EXPECT_EQ(whiteBalance->currentData().toInt(), changedBalance);
    ASSERT_TRUE(frame_->RunCommand(ID_LOAD_CAPTURE_SETTINGS));
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
    EXPECT_EQ(starts_.back(), folder + "/");
    EXPECT_EQ(Profile(camera), before);
    ASSERT_EQ(view_->CapturePropertiesDialog().get(), properties);
    EXPECT_EQ(whiteBalance->currentData().toInt(), camera.GetWhiteBalance());
    EXPECT_NE(whiteBalance->currentData().toInt(), changedBalance);
}

TEST_F(CaptureFilesTest, CancelChangesNothing) {
    CCamera& camera = *doc_->GetCamera();
    CRegKeyHolder().WriteString("LastUsedCapruteSettingsProfilePath", "/somewhere/");
    camera.SetWhiteBalance(camera.GetWhiteBalance() == 1 ? 2 : 1);
    const std::string before = Profile(camera);
    answer_.clear();
    for (int command : {ID_SAVE_CAPTURE_SETTINGS, ID_LOAD_CAPTURE_SETTINGS}) {
        ASSERT_TRUE(frame_->RunCommand(command));
        EXPECT_EQ(starts_.back(), "/somewhere/");
    }
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(Remembered(), "/somewhere/");
    EXPECT_EQ(Profile(camera), before);
}

TEST_F(CaptureFilesTest, FailuresAreReportedAndLeaveNoFile) {
    CCamera& camera = *doc_->GetCamera();
    const std::string before = Profile(camera);
    struct Case {
        int command;
        std::string path;
        std::string content;  // written there first when not empty
    } cases[] = {
        {ID_SAVE_CAPTURE_SETTINGS, root_ + "/missing/x.cpff", ""},
        {ID_LOAD_CAPTURE_SETTINGS, root_ + "/missing/x.cpff", ""},
        {ID_LOAD_CAPTURE_SETTINGS, root_ + "/other.cpff", "CPFFv001\r\nCamType=Somebody Else\r\nFlash=2\r\n"},
        {ID_LOAD_CAPTURE_SETTINGS, root_ + "/bad.cpff", "not a profile\r\n"},
    };
    for (const Case& c : cases) {
        boxes_.clear();
        if (!c.content.empty()) std::ofstream(c.path, std::ios::binary) << c.content;
        answer_ = c.path;
        ASSERT_TRUE(frame_->RunCommand(c.command));
        ASSERT_EQ(boxes_.size(), 1u) << c.path;
        EXPECT_EQ(boxes_[0].rfind("Error: ", 0), 0u) << boxes_[0];
        EXPECT_EQ(Remembered().rfind(root_ + "/missing", 0), std::string::npos);
        EXPECT_EQ(Profile(camera), before) << c.path;
    }
    EXPECT_FALSE(fs::exists(root_ + "/missing"));
}

// The camera cancels the exposure settings written as Capture Properties opens (it answers
// CAN to the data, code 31): the box says so in words, under its number.
TEST_F(CaptureFilesTest, ATransferTheCameraCancelledIsSaidInWords) {
    camsimtest::CamSimControlClient control(devices_ + "/camsim.control");
    ASSERT_TRUE(control.Ask({{"cmd", "fault"}, {"kind", "answer"}, {"op", "write"}, {"byte", 0x18}, {"count", 1000}})
                    .value("ok")
                    .toBool());
    boxes_.clear();
    ASSERT_TRUE(frame_->RunCommand(ID_CAPTURE_PROPERTIES));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].rfind("Error: The camera cancelled the transfer(0x1f)\n", 0), 0u) << boxes_[0];
}

TEST(DownloadFileNameTest, CameraNamesBecomePlainNames) {
    const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1};
    const std::vector<std::uint8_t> tiff = {'I', 'I', 0x2A, 0};
    struct Case {
        std::string name;
        const std::vector<std::uint8_t>* bytes;
        std::string expected;
    } cases[] = {
        {"PICT0001.JPG", &jpeg, "PICT0001.JPG"},
        {"../x.JPG", &jpeg, "x.JPG"},
        {"/etc/x", &jpeg, "x"},
        {"a\nb.JPG", &jpeg, "ab.JPG"},
        {"..", &tiff, "PICT0007.TIF"},
        {"", &jpeg, "PICT0007.JPG"},
        {"C:\\DCIM\\y.TIF", &tiff, "y.TIF"},
    };
    for (const Case& c : cases) EXPECT_EQ(DownloadFileName(c.name, 7, *c.bytes), c.expected) << c.name;
    const std::string longName = DownloadFileName(std::string(300, 'a') + ".JPG", 1, jpeg);
    EXPECT_EQ(longName.size(), 128u);
    EXPECT_EQ(longName.substr(124), ".JPG");
}

class DownloadAllTest : public CaptureFilesTest {
protected:
    void SetUp() override {
        CaptureFilesTest::SetUp();
        control_ = std::make_unique<camsimtest::CamSimControlClient>(devices_ + "/camsim.control");
        ASSERT_TRUE(control_->Connected());
        folder_ = root_ + "/down";
        Refill();
        ASSERT_FALSE(pictures_[2].empty());
    }
    // Three pictures on the card; their bytes and names as the camera holds them.
    void Refill() {
        while (CameraCount() < 3) control_->Ask({{"cmd", "addPictures"}, {"count", 1}});
        pictures_.clear();
        names_.clear();
        for (int n = 1; n <= 3; ++n) {
            pictures_.push_back(QByteArray::fromBase64(
                control_->Ask({{"cmd", "picture"}, {"number", n}}).value("bytes").toString().toLatin1()).toStdString());
            names_.push_back(CameraName(n));
        }
    }
    // An empty folder, and three pictures on the card again.
    void StartOver() {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        Refill();
    }
    // Runs f with the windows answered by the script; returns the windows shown, in order.
    template <class F>
    std::vector<std::string> Answered(const std::string& script, F&& f) {
        const QString scriptPath = dir_.filePath(QStringLiteral("script%1").arg(++runs_));
        const QString transcript = dir_.filePath(QStringLiteral("transcript%1").arg(runs_));
        {
            QFile file(scriptPath);
            file.open(QIODevice::WriteOnly);
            QTextStream(&file) << QString::fromStdString(script);
        }
        zel::forms::ScriptedAnswers answers(scriptPath, transcript);
        qApp->installEventFilter(&answers);
        f();
        qApp->removeEventFilter(&answers);
        std::vector<std::string> windows;
        std::ifstream in(transcript.toStdString());
        for (std::string line; std::getline(in, line);) windows.push_back(line.substr(0, line.find(':')));
        return windows;
    }
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const QString& n : QDir(QString::fromStdString(folder_)).entryList(QDir::Files | QDir::Hidden, QDir::Name))
            names.push_back(n.toStdString());
        return names;
    }
    int CameraCount() { return doc_->GetCamera()->GetPictureCount(); }
    std::string CameraName(int n) {
        doc_->GetCamera()->SetCurrentPicture(n);
        return doc_->GetCamera()->GetFileName();
    }
    // A dialog set up as the user would, started with OnOK outside exec.
    std::unique_ptr<CDownloadAllDlg> Dialog(bool erase) {
        auto dialog = std::make_unique<CDownloadAllDlg>(doc_->GetCamera(), view_);
        dialog->findChild<QLineEdit*>("1073")->setText(QString::fromStdString(folder_ + "/"));
        dialog->findChild<QCheckBox*>("1085")->setChecked(erase);
        return dialog;
    }

    std::unique_ptr<camsimtest::CamSimControlClient> control_;
    std::vector<std::string> pictures_, names_;
    std::string folder_;
    int runs_ = 0;
};

TEST_F(DownloadAllTest, TheCardLandsInTheFolder) {
    for (bool erase : {false, true}) {
        SCOPED_TRACE(erase);
        fs::remove_all(folder_);
        const std::vector<std::string> names = names_;
        const std::string nested = folder_ + "/a/b/c";
        boxes_.clear();
        const auto windows = Answered("CDownloadAllDlg set:1073=" + nested + "/ set:1085=" + (erase ? "1" : "0") + " click:1\n",
                                      [&] { ASSERT_TRUE(frame_->RunCommand(ID_DOWNLOAD_ALL)); });
        EXPECT_EQ(windows, std::vector<std::string>{"CDownloadAllDlg"});
        ASSERT_EQ(boxes_, std::vector<std::string>{"Target folder not found. Create?"});
        // The camera's pictures byte for byte, under the camera's names; erased ones moved up,
        // so picture 1 was asked for each time.
        for (int n = 0; n < 3; ++n) EXPECT_EQ(ReadWholeFile(nested + "/" + names[n]), pictures_[n]) << names[n];
        EXPECT_EQ(std::distance(fs::directory_iterator(nested), fs::directory_iterator()), 3);
        EXPECT_EQ(CameraCount(), erase ? 0 : 3);
        CRegKeyHolder key;
        EXPECT_EQ(key.ReadString("LastDownloadDir"), nested);
        if (erase) {
            // An empty card: the message, and the dialog closes.
            boxes_.clear();
            const auto again = Answered("CDownloadAllDlg click:1\n", [&] { frame_->RunCommand(ID_DOWNLOAD_ALL); });
            EXPECT_EQ(boxes_, std::vector<std::string>{"There are no pictures in the camera."});
            EXPECT_EQ(again, std::vector<std::string>{"CDownloadAllDlg"});
        }
    }
}

TEST_F(DownloadAllTest, NamesTakenAskWhatToDo) {
    struct Case {
        const char* what;
        std::string script;
        int questions;
        bool erase;
        const char* kept;  // what the old files hold afterwards ("" = the camera's picture)
        int leftOnCard;
        int saveAs;
    } cases[] = {
        {"overwrite all", "CFileExistDlg set:1089=1 click:1086\n", 1, false, "", 3, 0},
        {"skip all", "CFileExistDlg set:1089=1 click:1087\n", 1, true, "old", 3, 0},
        {"save as all",
         "CFileExistDlg set:1089=1 click:1088\nCFileExistDlg set:1089=1 click:1088\nCFileExistDlg click:1088\n", 3, true,
         "old", 0, 3},
        {"overwrite one by one", "CFileExistDlg click:1086\nCFileExistDlg click:1087\nCFileExistDlg click:1086\n", 3,
         true, nullptr, 1, 0},
        {"cancel", "CFileExistDlg click:2\n", 1, true, "old", 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartOver();
        const std::vector<std::string> names = names_;
        for (const std::string& n : names) std::ofstream(folder_ + "/" + n) << "old";
        const std::string& script = c.script;
        int asked = 0;
        answer_.clear();
        zel::forms::setFileSaveHook([&](const QString&, const QString& filter, const QString& name, const QString& start) {
            filters_.push_back(filter.toStdString());
            EXPECT_EQ(start.toStdString(), folder_);
            EXPECT_EQ(name.toStdString(), folder_ + "/" + names[asked]);
            return QString::fromStdString(folder_ + "/copy" + std::to_string(++asked) + ".JPG");
        });
        auto dialog = Dialog(c.erase);
        const auto windows = Answered(script, [&] { dialog->OnOK(); });
        EXPECT_EQ(windows, std::vector<std::string>(c.questions, "CFileExistDlg"));
        EXPECT_EQ(asked, c.saveAs);
        if (c.kept) {
            for (const std::string& n : names) EXPECT_EQ(ReadWholeFile(folder_ + "/" + n), *c.kept ? std::string(c.kept) : pictures_[&n - &names[0]]) << n;
        } else {
            EXPECT_EQ(ReadWholeFile(folder_ + "/" + names[0]), pictures_[0]);
            EXPECT_EQ(ReadWholeFile(folder_ + "/" + names[1]), "old");
            EXPECT_EQ(ReadWholeFile(folder_ + "/" + names[2]), pictures_[2]);
        }
        for (int n = 1; n <= c.saveAs; ++n)
            EXPECT_EQ(ReadWholeFile(folder_ + "/copy" + std::to_string(n) + ".JPG"), pictures_[n - 1]);
        if (c.saveAs) {
            EXPECT_EQ(filters_.back(), "JPEG files (*.JPG)|*.JPG");
        }
        EXPECT_EQ(CameraCount(), c.leftOnCard);
        const bool closed = std::string(c.what) != "cancel";
        EXPECT_EQ(dialog->result() == QDialog::Accepted, closed);
        EXPECT_EQ(dialog->findChild<QPushButton*>("1")->text().toStdString(), closed ? "Stop" : "Start");
        EXPECT_TRUE(boxes_.empty());
        EXPECT_FALSE(doc_->IsBusy());
    }
}

TEST_F(DownloadAllTest, StopFinishesThePictureAndFailuresKeepTheCard) {
    fs::create_directories(folder_);
    auto dialog = Dialog(true);
    const std::string first = folder_ + "/" + CameraName(1);
    // Stop is pressed as soon as the first file is in place.
    QTimer stop;
    stop.setInterval(0);
    QObject::connect(&stop, &QTimer::timeout, [&] {
        if (fs::exists(first)) {
            stop.stop();
            dialog->findChild<QPushButton*>("1")->click();
        }
    });
    stop.start();
    dialog->OnOK();
    EXPECT_EQ(Files().size(), 1u);
    EXPECT_EQ(CameraCount(), 2);
    EXPECT_TRUE(dialog->IsIdle());
    EXPECT_EQ(dialog->findChild<QPushButton*>("1")->text().toStdString(), "Start");
    EXPECT_TRUE(dialog->findChild<QPushButton*>("2")->isEnabled());

    // A picture whose file cannot be put in place (a folder holds its name): the error box, no
    // file left behind, the picture still on the card.
    fs::remove_all(folder_);
    fs::create_directories(folder_ + "/" + CameraName(1));
    std::ofstream(folder_ + "/" + CameraName(1) + "/inside") << "x";
    dialog->OnOK();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].rfind("Error: ", 0), 0u) << boxes_[0];
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(CameraCount(), 2);
    EXPECT_TRUE(dialog->IsIdle());
    EXPECT_FALSE(doc_->IsBusy());
}

// Another program (here the camera's own buttons) takes the last picture while the first is
// being saved: the download passes over what is gone without an error box, saves what is still
// there and closes as done.
TEST_F(DownloadAllTest, APictureTakenMeanwhileIsPassedOver) {
    fs::create_directories(folder_);
    auto dialog = Dialog(true);
    const std::string first = folder_ + "/" + names_[0];
    QTimer other;
    other.setInterval(0);
    QObject::connect(&other, &QTimer::timeout, [&] {
        if (fs::exists(first)) {
            other.stop();
            EXPECT_TRUE(control_->Ask({{"cmd", "erase"}, {"number", 2}}).value("ok").toBool());
        }
    });
    other.start();
    dialog->OnOK();
    // The user is told: the picture the other program took is not in the folder.
    EXPECT_EQ(boxes_, std::vector<std::string>{"1 picture skipped: another program was using it."});
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Files(), (std::vector<std::string>{names_[0], names_[1]}));
    EXPECT_EQ(ReadWholeFile(folder_ + "/" + names_[1]), pictures_[1]);
    EXPECT_EQ(CameraCount(), 0);
    EXPECT_FALSE(doc_->IsBusy());
}

// This program was held up (stopped) after it had read the first picture's bytes, so long that
// its claim lapsed: another program took the picture over, saved it and erased it. Asked just
// before the file is put in place, the camera says the picture is not this program's any more:
// its file is not written (no temporary left either), nothing is erased on its account, the
// picture counts as skipped, and the download goes on with the pictures still there.
TEST_F(DownloadAllTest, APictureAnotherProgramTookOverIsNotWritten) {
    fs::create_directories(folder_);
    const std::vector<std::string> names = names_;
    auto* camera = dynamic_cast<CYarvCamera*>(doc_->GetCamera());
    ASSERT_NE(camera, nullptr);
    const std::string claim = devices_ + "/yarv0.claim";
    bool tookOver = false;
    camera->SetProgressHandler([&](int percent) {
        if (tookOver || percent < 100) return;
        tookOver = true;
        // The other program's doing, as its record and the camera show it: the claim taken
        // from this one and given up again, the picture erased.
        std::istringstream record(ReadWholeFile(claim));
        std::vector<std::string> fields{std::istream_iterator<std::string>(record), {}};
        ASSERT_GE(fields.size(), 9u) << ReadWholeFile(claim);
        std::ofstream(claim, std::ios::trunc) << "0 " << std::stoll(fields[1]) + 1 << " " << fields[2] << " 0 0 "
                                               << ::getppid() << " " << fields[6] << " 0 " << fields[8] << " 0 0\n";
        EXPECT_TRUE(control_->Ask({{"cmd", "erase"}, {"number", 1}}).value("ok").toBool());
    });
    auto dialog = Dialog(true);
    dialog->OnOK();
    EXPECT_TRUE(tookOver);
    EXPECT_EQ(boxes_, std::vector<std::string>{"1 picture skipped: another program was using it."});
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Files(), (std::vector<std::string>{names[1], names[2]})) << "no temporary is left";
    EXPECT_EQ(ReadWholeFile(folder_ + "/" + names[1]), pictures_[1]);
    EXPECT_EQ(CameraCount(), 0);
    EXPECT_FALSE(doc_->IsBusy());
}

// A camera failure in the middle of the download: the box names the picture the download
// stopped at (by its place when the camera could not even name it) and says that it and the
// pictures after it are still on the camera, as they are.
TEST_F(DownloadAllTest, ACameraFailureSaysWhereTheDownloadStoppedAndWhatIsLeft) {
    struct Case {
        const char* what;
        int number;  // the data the bad checksums come with: 14 a picture's bytes, -1 any
        std::string at;
    } cases[] = {
        {"the picture's bytes", 14, names_[1]},
        {"its name", -1, "picture 2 of 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartOver();
        const std::vector<std::string> names = names_;
        auto dialog = Dialog(true);
        // The first picture lands; then every read comes with a bad checksum.
        QTimer fault;
        fault.setInterval(0);
        QObject::connect(&fault, &QTimer::timeout, [&] {
            if (fs::exists(folder_ + "/" + names[0])) {
                fault.stop();
                control_->Ask({{"cmd", "fault"}, {"kind", "badChecksum"}, {"count", 1000}, {"op", "read"}, {"number", c.number}});
            }
        });
        fault.start();
        boxes_.clear();
        dialog->OnOK();
        fault.stop();
        control_->Ask({{"cmd", "clearFaults"}});
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0], "Error: YARV_BAD_CHECKSUM(0x10)\nThe download stopped at " + c.at +
                                 ": it and the pictures after it are still on the camera.");
        EXPECT_EQ(Files(), std::vector<std::string>{names[0]});
        ASSERT_EQ(CameraCount(), 2);
        EXPECT_EQ(CameraName(1), names[1]);
        EXPECT_TRUE(dialog->IsIdle());
    }
}

// The camera unplugged in the middle of the download: the box says that it stopped answering or
// was disconnected, under its number, and which picture the download stopped at (by its place:
// the camera could not name it) with what is still on the camera.
TEST_F(DownloadAllTest, AnUnpluggedCameraSaysWhereTheDownloadStoppedAndWhatIsLeft) {
    fs::create_directories(folder_);
    const std::vector<std::string> names = names_;
    auto dialog = Dialog(true);
    QTimer unplug;
    unplug.setInterval(0);
    QObject::connect(&unplug, &QTimer::timeout, [&] {
        if (fs::exists(folder_ + "/" + names[0])) {
            unplug.stop();
            control_->Ask({{"cmd", "unplug"}});
        }
    });
    unplug.start();
    boxes_.clear();
    dialog->OnOK();
    unplug.stop();
    control_->Ask({{"cmd", "replug"}});
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Error: The camera stopped answering or was disconnected(0x02)\nCannot connect to camera.\n"
                         "The download stopped at picture 2 of 3: it and the pictures after it are still on the "
                         "camera.");
    EXPECT_EQ(Files(), std::vector<std::string>{names[0]});
    EXPECT_EQ(CameraCount(), 2);
    EXPECT_TRUE(dialog->IsIdle());
}

// A picture the camera delivers without any bytes, after three whole ones: no file is made for
// it, it stays on the camera and the download stops there with the reason, whether or not the
// downloaded pictures are erased.
TEST_F(DownloadAllTest, APictureWithoutBytesStaysOnTheCameraAndGetsNoFile) {
    for (const bool erase : {false, true}) {
        SCOPED_TRACE(erase ? "delete on" : "delete off");
        // Three whole pictures alone on the card.
        while (CameraCount() > 0) ASSERT_TRUE(control_->Ask({{"cmd", "erase"}, {"number", 1}}).value("ok").toBool());
        StartOver();
        const std::vector<std::string> names = names_;
        const int whole = CameraCount();
        ASSERT_EQ(whole, 3);
        // The camera's next capture stores a picture of no bytes.
        ASSERT_TRUE(control_->Ask({{"cmd", "nextPicture"}, {"bytes", ""}}).value("ok").toBool());
        doc_->GetCamera()->Capture();
        ASSERT_EQ(CameraCount(), whole + 1);
        const std::string empty = CameraName(whole + 1);
        boxes_.clear();
        auto dialog = Dialog(erase);
        dialog->OnOK();
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0], "Error: The data is invalid.(0x0d)\nThe camera delivered the picture without any bytes.\n"
                             "The download stopped at " + empty + ": it and the pictures after it are still on the camera.");
        std::vector<std::string> expected(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Files(), expected) << "no file for the empty picture, no temporary";
        // The empty picture is on the card, with the whole ones when they were not erased.
        const int left = erase ? 1 : whole + 1;
        ASSERT_EQ(CameraCount(), left);
        EXPECT_EQ(CameraName(left), empty);
        EXPECT_TRUE(QByteArray::fromBase64(
                        control_->Ask({{"cmd", "picture"}, {"number", left}}).value("bytes").toString().toLatin1())
                        .isEmpty());
        EXPECT_TRUE(dialog->IsIdle());
        EXPECT_FALSE(doc_->IsBusy());
    }
}

// The camera carries out the erase of a picture already saved and then answers CAN: the box
// says the picture was saved (and where) and that its erase failed or may not have finished,
// and that the pictures after it are still on the camera, as they are.
TEST_F(DownloadAllTest, AnEraseThatFailsAfterTheSaveSaysThePictureWasSaved) {
    fs::create_directories(folder_);
    const std::vector<std::string> names = names_;
    ASSERT_TRUE(control_->Ask({{"cmd", "fault"}, {"kind", "completion"}, {"byte", 0x18}, {"op", "command"},
                               {"number", 7}, {"count", 1}})
                    .value("ok")
                    .toBool());
    auto dialog = Dialog(true);
    dialog->OnOK();
    ASSERT_EQ(boxes_.size(), 1u);
    const std::string& box = boxes_[0];
    EXPECT_EQ(box.rfind("Error: ", 0), 0u) << box;
    const std::string line = "\nThe download stopped at " + names[0] +
                             ": its erase on the camera failed or did not finish, so it may still be there; the "
                             "pictures after it are still on the camera. It was saved to " + folder_ + "/" +
                             names[0] + ".";
    ASSERT_GE(box.size(), line.size());
    EXPECT_EQ(box.substr(box.size() - line.size()), line) << box;
    EXPECT_EQ(box.find("it and the pictures after it"), std::string::npos) << box;
    // The picture is in the folder byte for byte; the camera did erase it; the others are there.
    EXPECT_EQ(Files(), std::vector<std::string>{names[0]});
    EXPECT_EQ(ReadWholeFile(folder_ + "/" + names[0]), pictures_[0]);
    ASSERT_EQ(CameraCount(), 2);
    EXPECT_EQ(CameraName(1), names[1]);
    EXPECT_EQ(CameraName(2), names[2]);
    EXPECT_TRUE(dialog->IsIdle());
    EXPECT_FALSE(doc_->IsBusy());
}

// A USB camera that lets a test act just before each erase, between the picture's file being
// put in place and its erase.
class EraseHookCamera : public CYarvCamera {
public:
    std::function<void()> beforeErase;
    void ErasePicture() override {
        if (beforeErase) beforeErase();
        CYarvCamera::ErasePicture();
    }
};

// The first picture's file is in place when another program has its turn on the camera (this
// program was held up): it takes the picture over and ends without erasing anything, or saves
// and erases it, or is killed with another picture selected (its claim left to this one to
// void). This program's erase is refused (its selection is not its own any more); it selects the
// picture again and erases it only while the camera names it as the picture saved. No picture
// is lost, none the other program had selected is erased, and nothing counts as skipped.
TEST_F(DownloadAllTest, AnEraseAfterAnotherProgramsTurnErasesOnlyThePictureSaved) {
    struct Case {
        const char* what;
        bool otherErasesIt;  // the other program saved and erased the picture in hand
        bool otherKilled;    // the other program was killed holding a selection of picture 2
    } cases[] = {
        {"the other program ended its turn", false, false},
        {"the other program saved and erased the picture", true, false},
        {"the other program was killed with picture 2 selected", false, true},
    };
    // A process number nobody has: a child that has ended.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartOver();
        const std::vector<std::string> names = names_;
        const std::vector<std::string> pictures = pictures_;
        EraseHookCamera camera;
        camera.InitCameraControl(false, frame_.get());
        const std::string claim = devices_ + "/yarv0.claim";
        bool acted = false;
        camera.beforeErase = [&] {
            if (acted) return;
            acted = true;
            ASSERT_TRUE(fs::exists(folder_ + "/" + names[0]));
            std::istringstream record(ReadWholeFile(claim));
            std::vector<std::string> fields{std::istream_iterator<std::string>(record), {}};
            ASSERT_GE(fields.size(), 9u) << ReadWholeFile(claim);
            const long long other = c.otherKilled ? gone : ::getppid();
            if (c.otherErasesIt) {
                EXPECT_TRUE(control_->Ask({{"cmd", "erase"}, {"number", 1}}).value("ok").toBool());
            }
            if (c.otherKilled) {
                EXPECT_TRUE(control_->Ask({{"cmd", "register"}, {"reg", 4}, {"value", 2}}).value("ok").toBool());
            }
            // Its record: holding the claim (killed), or done with it.
            std::ofstream(claim, std::ios::trunc)
                << (c.otherKilled ? other : 0) << " " << std::stoll(fields[1]) + 1 << " " << fields[2] << " 0 0 " << other
                << " " << fields[6] << " 0 " << fields[8] << " 0 0\n";
        };
        boxes_.clear();
        auto dialog = std::make_unique<CDownloadAllDlg>(&camera, view_);
        dialog->findChild<QLineEdit*>("1073")->setText(QString::fromStdString(folder_));
        dialog->findChild<QCheckBox*>("1085")->setChecked(true);
        dialog->OnOK();
        EXPECT_TRUE(acted);
        EXPECT_TRUE(boxes_.empty()) << boxes_.front();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(Files(), names);
        for (std::size_t n = 0; n < names.size(); ++n) EXPECT_EQ(ReadWholeFile(folder_ + "/" + names[n]), pictures[n]) << names[n];
        EXPECT_EQ(CameraCount(), 0);
        EXPECT_FALSE(doc_->IsBusy());
    }
}

// A USB camera that lets a test act just before the control connects it (a connection made
// while none is held: the download's at each picture).
class ConnectHookCamera : public CYarvCamera {
public:
    std::function<void()> beforeConnect;
    int Connect() override {
        if (ConnectionCount() == 0 && beforeConnect) beforeConnect();
        return CYarvCamera::Connect();
    }
};

// Once the first picture is saved, the system refuses the camera's lock or claim file (through
// the tests' switches, set before the download connects for the second picture: the claim's
// record cannot be written for a full disk, a file system without locks or a disk error; the lock
// file cannot be locked or opened): the download stops at that picture with the box naming the
// file, the system's words and the picture, under the status of that refusal (35, or 32 for a
// failed request), never as another program using the camera; no picture is passed over as
// taken elsewhere (no "skipped" box), and the pictures not saved are still on the camera.
TEST_F(DownloadAllTest, ARefusedLockOrClaimFileStopsTheDownloadWithItsWordsAndPassesNothingOver) {
    const std::string claim = devices_ + "/yarv0.claim", lock = devices_ + "/yarv0.lock";
    const std::string refused = "Error: The system refused a file the camera needs(0x23)";
    const std::string failed = "Error: A request to the camera failed(0x20)";
    const auto words = [](int error) { return std::string(std::strerror(error)); };
    struct Row {
        const char* variable;  // the switch
        int error;
        std::string name;  // the box's first line
        std::string said;  // the control's words
    };
    const Row rows[] = {
        {"ZEL_YARV_CLAIM_REFUSED", ENOSPC, refused,
         "the camera is not used: its claim file " + claim + " cannot be written (" + words(ENOSPC) + ")"},
        {"ZEL_YARV_CLAIM_REFUSED", ENOLCK, failed,
         "the camera is not used: its claim file " + claim + " cannot be written (" + words(ENOLCK) + ")"},
        {"ZEL_YARV_CLAIM_REFUSED", EIO, failed,
         "the camera is not used: its claim file " + claim + " cannot be written (" + words(EIO) + ")"},
        {"ZEL_SCSI_LOCK_REFUSED", ENOLCK, failed,
         "the camera cannot be used: its lock file " + lock + " cannot be locked (" + words(ENOLCK) + ")"},
        {"ZEL_SCSI_LOCK_REFUSED", ENOSPC, refused,
         "the camera cannot be used: its lock file " + lock + " cannot be opened (" + words(ENOSPC) + ")"},
        {"ZEL_SCSI_LOCK_REFUSED", EIO, failed,
         "the camera cannot be used: its lock file " + lock + " cannot be opened (" + words(EIO) + ")"},
    };
    for (const bool erase : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.variable) + "=" + words(row.error) + (erase ? ", delete on" : ", delete off"));
            StartOver();
            const std::vector<std::string> names = names_;
            ConnectHookCamera camera;
            camera.InitCameraControl(false, frame_.get());
            const std::string first = folder_ + "/" + names[0];
            bool refusing = false;
            camera.beforeConnect = [&] {
                if (refusing || !fs::exists(first)) return;
                refusing = true;
                ::setenv(row.variable, std::to_string(row.error).c_str(), 1);
            };
            boxes_.clear();
            auto dialog = std::make_unique<CDownloadAllDlg>(&camera, view_);
            dialog->findChild<QLineEdit*>("1073")->setText(QString::fromStdString(folder_));
            dialog->findChild<QCheckBox*>("1085")->setChecked(erase);
            dialog->OnOK();
            ::unsetenv(row.variable);
            EXPECT_TRUE(refusing);
            EXPECT_EQ(boxes_, std::vector<std::string>{row.name + "\n" + row.said +
                                                       "\nThe download stopped at picture 2 of 3: it and the pictures "
                                                       "after it are still on the camera."});
            EXPECT_TRUE(dialog->IsIdle());
            EXPECT_EQ(Files(), std::vector<std::string>{names[0]});
            EXPECT_EQ(ReadWholeFile(first), pictures_[0]);
            // The picture the download stopped at and the one after it are still there.
            ASSERT_EQ(CameraCount(), erase ? 2 : 3);
            EXPECT_EQ(CameraName(erase ? 1 : 2), names[1]);
            EXPECT_EQ(CameraName(erase ? 2 : 3), names[2]);
            EXPECT_FALSE(doc_->IsBusy());
        }
    }
}

// Another program erases three pictures on the camera while the download runs: the end box
// counts every picture passed over.
TEST_F(DownloadAllTest, EveryPictureErasedElsewhereIsCountedAsSkipped) {
    for (const bool erase : {true, false}) {
        SCOPED_TRACE(erase ? "delete on" : "delete off");
        StartOver();
        ASSERT_TRUE(control_->Ask({{"cmd", "addPictures"}, {"count", 2}}).value("ok").toBool());
        ASSERT_EQ(CameraCount(), 5);
        const std::vector<std::string> names = {CameraName(1), CameraName(2)};
        const std::string first = folder_ + "/" + names[0];
        QTimer other;
        other.setInterval(0);
        QObject::connect(&other, &QTimer::timeout, [&] {
            if (!fs::exists(first)) return;
            other.stop();
            // The last three pictures the camera holds now.
            const int held =
                control_->Ask({{"cmd", "status"}}).value("cameras").toArray().at(0).toObject().value("pictures").toInt();
            for (int n = held; n > held - 3; --n)
                EXPECT_TRUE(control_->Ask({{"cmd", "erase"}, {"number", n}}).value("ok").toBool()) << n;
        });
        other.start();
        boxes_.clear();
        auto dialog = Dialog(erase);
        dialog->OnOK();
        other.stop();
        EXPECT_EQ(boxes_, std::vector<std::string>{"3 pictures skipped: another program was using them."});
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        std::vector<std::string> expected = names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Files(), expected);
        EXPECT_EQ(CameraCount(), erase ? 0 : 2);
        EXPECT_FALSE(doc_->IsBusy());
    }
}

// Another program takes `taken` of five pictures while this download reads the first one's
// bytes. Unseen here: it erases them from the back of the camera without using this program's
// picture. Seen at once: it takes over the picture in hand (its turn on the camera, the picture
// erased) and the others from the back, so the picture in hand is refused and the camera's count
// read again, before this download has saved anything. Either way, once the last picture is
// saved the download ends as done, the camera holding fewer pictures than its loop has turns:
// no error box, the skipped box counting exactly the pictures taken, every picture not taken
// in the folder.
TEST_F(DownloadAllTest, TheDownloadEndsAsDoneWhenTheLastPictureIsSaved) {
    struct Case {
        int taken;
        bool counted;  // the camera's count read again after the other program took them
        bool erase;
    };
    std::vector<Case> cases;
    for (const bool erase : {true, false})
        for (const bool counted : {false, true})
            for (int taken = counted ? 1 : 0; taken <= 3; ++taken) cases.push_back({taken, counted, erase});
    constexpr int kPictures = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.taken) + " taken, " + (c.counted ? "counted before" : "not counted") +
                     (c.erase ? ", delete on" : ", delete off"));
        StartOver();
        for (int held = CameraCount(); held > kPictures; --held)
            ASSERT_TRUE(control_->Ask({{"cmd", "erase"}, {"number", held}}).value("ok").toBool());
        while (CameraCount() < kPictures)
            ASSERT_TRUE(control_->Ask({{"cmd", "addPictures"}, {"count", 1}}).value("ok").toBool());
        std::vector<std::string> names;
        for (int n = 1; n <= kPictures; ++n) names.push_back(CameraName(n));
        // What the other program takes: the picture in hand when it is seen, and the rest from
        // the back.
        std::vector<int> gone;
        if (c.counted) gone.push_back(1);
        for (int n = kPictures; static_cast<int>(gone.size()) < c.taken; --n) gone.push_back(n);
        std::vector<std::string> kept;
        for (int n = 1; n <= kPictures; ++n)
            if (std::find(gone.begin(), gone.end(), n) == gone.end()) kept.push_back(names[n - 1]);
        std::sort(kept.begin(), kept.end());

        auto* camera = dynamic_cast<CYarvCamera*>(doc_->GetCamera());
        ASSERT_NE(camera, nullptr);
        const std::string claim = devices_ + "/yarv0.claim";
        bool acted = false;
        camera->SetProgressHandler([&](int percent) {
            if (acted || percent < 100) return;
            acted = true;
            if (c.counted) {
                // Its turn, as its record shows it: the claim taken from this program and given up.
                std::istringstream record(ReadWholeFile(claim));
                std::vector<std::string> fields{std::istream_iterator<std::string>(record), {}};
                ASSERT_GE(fields.size(), 9u) << ReadWholeFile(claim);
                std::ofstream(claim, std::ios::trunc) << "0 " << std::stoll(fields[1]) + 1 << " " << fields[2]
                                                       << " 0 0 " << ::getppid() << " " << fields[6] << " 0 "
                                                       << fields[8] << " 0 0\n";
            }
            // From the highest number down, so each number still names the picture meant.
            std::vector<int> order = gone;
            std::sort(order.rbegin(), order.rend());
            for (const int n : order) EXPECT_TRUE(control_->Ask({{"cmd", "erase"}, {"number", n}}).value("ok").toBool()) << n;
        });
        boxes_.clear();
        auto dialog = Dialog(c.erase);
        dialog->OnOK();
        camera->SetProgressHandler({});
        EXPECT_TRUE(acted);
        if (c.taken == 0)
            EXPECT_TRUE(boxes_.empty()) << boxes_.front();
        else
            EXPECT_EQ(boxes_, std::vector<std::string>{std::to_string(c.taken) +
                                                       (c.taken == 1 ? " picture skipped: another program was using it."
                                                                     : " pictures skipped: another program was using them.")});
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(Files(), kept) << "every picture not taken, and nothing else";
        EXPECT_EQ(CameraCount(), c.erase ? 0 : kPictures - c.taken);
        EXPECT_FALSE(doc_->IsBusy());
    }
}

// A folder that holds the writer's temporaries of two earlier downloads of this user: one
// whose program was killed while it wrote, one whose program is still writing (it waits). The
// next Download All into the folder removes the killed one's, leaves the other's and saves
// every picture.
TEST_F(DownloadAllTest, ATemporaryOfAProgramThatIsGoneGoesOneOfAProgramStillWritingStays) {
    fs::create_directories(folder_);
    const std::vector<std::string> names = names_;
    // A program that writes a temporary beside `path` and then waits; `kill` ends it there.
    struct Writer {
        pid_t pid = -1;
        ~Writer() {
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } killed, writing;
    const auto start = [](Writer& writer, const std::string& path) {
        int ready[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        writer.pid = ::fork();
        if (writer.pid == 0) {
            zel::files::WholeFileWriter file;
            if (!file.open(path).ok() || !file.write("part", 4).ok()) ::_exit(1);
            (void)!::write(ready[1], "r", 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char c = 0;
        EXPECT_EQ(::read(ready[0], &c, 1), 1) << "the writer made its temporary";
        ::close(ready[0]);
    };
    ASSERT_NO_FATAL_FAILURE(start(killed, folder_ + "/" + names[0]));
    ASSERT_NO_FATAL_FAILURE(start(writing, folder_ + "/" + names[1]));
    ::kill(killed.pid, SIGKILL);
    ASSERT_EQ(::waitpid(killed.pid, nullptr, 0), killed.pid);
    killed.pid = -1;
    const auto temporaryOf = [&](const std::string& name) {
        std::vector<std::string> found;
        for (const std::string& file : Files())
            if (file.rfind("." + name + ".zel-", 0) == 0 && zel::files::isWholeFileTemporary(file)) found.push_back(file);
        return found;
    };
    ASSERT_EQ(temporaryOf(names[0]).size(), 1u);
    const std::vector<std::string> live = temporaryOf(names[1]);
    ASSERT_EQ(live.size(), 1u);

    auto dialog = Dialog(true);
    dialog->OnOK();
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(temporaryOf(names[0]).empty()) << "the killed download's temporary is gone";
    EXPECT_EQ(temporaryOf(names[1]), live) << "the running one's stays";
    std::vector<std::string> expected = names;
    expected.push_back(live[0]);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Files(), expected);
    for (std::size_t n = 0; n < names.size(); ++n) EXPECT_EQ(ReadWholeFile(folder_ + "/" + names[n]), pictures_[n]);
    EXPECT_EQ(CameraCount(), 0);
}

// Overwrite chosen for a name that stands for no file (a named pipe, a socket, a link to a
// device), or a folder at the name (never asked about): the writer's own reason in the box,
// the thing at the name left as it was, the picture and those after it still on the camera.
TEST_F(DownloadAllTest, OverwriteOfANameThatIsNoFileGivesTheWritersReason) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
        std::string reason;
        std::string code;
        bool asked;
    } cases[] = {
        {"a named pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "it is a named pipe, not a file", "0x57", true},
        {"a socket",
         [](const std::string& p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address {};
             address.sun_family = AF_UNIX;
             ASSERT_LT(p.size(), sizeof address.sun_path);
             std::strcpy(address.sun_path, p.c_str());
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         "it is a socket, not a file", "0x57", true},
        {"a link to a device", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/null", p.c_str()), 0); },
         "it is a device, not a file", "0x57", true},
        {"a folder",
         [](const std::string& p) {
             fs::create_directories(p);
             std::ofstream(p + "/inside") << "x";
         },
         "it is a folder, not a file", "0x05", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartOver();
        const std::vector<std::string> names = names_;
        const std::string target = folder_ + "/" + names[0];
        c.make(target);
        struct stat made {};
        ASSERT_EQ(::lstat(target.c_str(), &made), 0);
        boxes_.clear();
        auto dialog = Dialog(true);
        const auto windows = Answered("CFileExistDlg click:1086\n", [&] { dialog->OnOK(); });
        EXPECT_EQ(windows, c.asked ? std::vector<std::string>{"CFileExistDlg"} : std::vector<std::string>{});
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0], "Error: The file cannot be written: " + c.reason + ".(" + c.code + ")\n" + names[0] +
                                 "\nThe download stopped at " + names[0] +
                                 ": it and the pictures after it are still on the camera.");
        struct stat after {};
        ASSERT_EQ(::lstat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, made.st_ino) << "what stood at the name was left as it was";
        EXPECT_EQ(after.st_mode, made.st_mode);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1)
            << "nothing but what stood there";
        ASSERT_EQ(CameraCount(), 3);
        EXPECT_EQ(CameraName(1), names[0]);
        EXPECT_TRUE(dialog->IsIdle());
    }
}

// Overwrite chosen for a picture's file marked immutable or append-only (the folder under the
// build folder): the box names the flag in the writer's words under 0x05, not the bare "Access
// is denied"; the file is left as it was, the picture and those after it still on the camera.
TEST_F(DownloadAllTest, OverwriteOfAMarkedFileGivesTheWritersReason) {
    zel::testing::BuildFolder marked("dravik-download-marked");
    folder_ = marked.at("down");
    for (const zel::testing::MarkedRow& row : zel::testing::markedFileRows()) {
        SCOPED_TRACE(row.what);
        StartOver();
        const std::vector<std::string> names = names_;
        const std::string target = folder_ + "/" + names[0];
        zel::testing::putFile(target, "an older picture");
        zel::testing::MarkedFile flag(row.what, target, row.flag);
        if (!flag.marked())
            continue;
        boxes_.clear();
        auto dialog = Dialog(true);
        const auto windows = Answered("CFileExistDlg click:1086\n", [&] { dialog->OnOK(); });
        EXPECT_EQ(flag.unmark(), "");
        EXPECT_EQ(windows, std::vector<std::string>{"CFileExistDlg"});
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0], "Error: The file cannot be written: " + row.reason + ".(0x05)\n" + names[0] +
                                 "\nThe download stopped at " + names[0] +
                                 ": it and the pictures after it are still on the camera.");
        EXPECT_EQ(zel::testing::fileBytes(target), "an older picture");
        EXPECT_EQ(Files(), std::vector<std::string>{names[0]}) << "nothing beside the file";
        ASSERT_EQ(CameraCount(), 3);
        EXPECT_EQ(CameraName(1), names[0]);
        EXPECT_TRUE(dialog->IsIdle());
    }
}

// A folder on a filesystem with room for the first picture only: the second meets a full
// disk. Making such a filesystem takes the right to mount: where this process lacks it (a
// container's root without CAP_SYS_ADMIN, a user) the test runs again in a user namespace of
// its own, where it has that right.
TEST_F(DownloadAllTest, AFullDiskIsReportedAndKeepsThePicture) {
    fs::create_directories(folder_);
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const auto pages = [&](std::size_t bytes) { return (bytes + page - 1) / page * page; };
    // Room for the pages of the first picture's file and nothing more.
    const std::string options = "size=" + std::to_string(pages(pictures_[0].size())) + ",mode=0700";
    if (::mount("dravik-test", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) != 0) {
        const std::string why = std::string("no small filesystem can be mounted here: ") + std::strerror(errno);
        if (zel::testing::inUserNamespace())
            ZEL_SKIP_CHECK() << why;
        ZEL_CHECK_IN_USER_NAMESPACE(why);
    }
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{folder_};
    const std::vector<std::string> names = names_;
    auto dialog = Dialog(true);
    dialog->OnOK();
    // The first picture is in place and erased; the second is reported, leaves nothing behind
    // (no cut file, no temporary file) and stays on the card with the third.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Error: There is not enough space on the disk.(0x70)\n" + names[1] + "\nThe download stopped at " +
                             names[1] + ": it and the pictures after it are still on the camera.");
    EXPECT_EQ(Files(), std::vector<std::string>{names[0]});
    EXPECT_EQ(ReadWholeFile(folder_ + "/" + names[0]), pictures_[0]);
    ASSERT_EQ(CameraCount(), 2);
    EXPECT_EQ(CameraName(1), names[1]);
    EXPECT_EQ(QByteArray::fromBase64(
                  control_->Ask({{"cmd", "picture"}, {"number", 1}}).value("bytes").toString().toLatin1()).toStdString(),
              pictures_[1]);
    EXPECT_TRUE(dialog->IsIdle());
    EXPECT_FALSE(doc_->IsBusy());

    // On the full disk a capture profile and a picture of the series are refused the same
    // way: the error box and no file.
    boxes_.clear();
    answer_ = folder_ + "/studio.cpff";
    ASSERT_TRUE(frame_->RunCommand(ID_SAVE_CAPTURE_SETTINGS));
    ASSERT_TRUE(frame_->RunCommand(ID_TAKE_PICTURE));
    for (int i = 0; i < 20 && doc_->Series().empty(); ++i) QApplication::processEvents();
    ASSERT_EQ(doc_->Series().size(), 1u);
    EXPECT_FALSE(doc_->SavePicture(view_, 0, (folder_ + "/saved").c_str()));
    ASSERT_EQ(boxes_.size(), 2u);
    for (const std::string& box : boxes_)
        EXPECT_EQ(box.rfind("Error: There is not enough space on the disk.(0x70)\n", 0), 0u) << box;
    EXPECT_EQ(Files(), std::vector<std::string>{names[0]});
}

// A card of pictures for the download loop whose picture reads fail as a test says, and whose
// newest picture's download fails the same way for a picture taken.
class FailingCardCamera : public dravik::testing::ScriptedCamera {
public:
    std::vector<std::pair<std::string, std::string>> card;  // name and bytes, picture 1 first
    std::function<void(int)> beforeRead;                    // before the bytes of picture `current` are read
    std::function<void()> beforeDownload;                   // before a picture taken is downloaded
    int current = 1;

    std::string GetFileName() override { return card.at(current - 1).first; }
    int GetPictureCount() override { return static_cast<int>(card.size()); }
    int GetPictureSize() override { return static_cast<int>(card.at(current - 1).second.size()); }
    void SetCurrentPicture(int n) override {
        if (n < 1 || n > GetPictureCount()) throw dravik::testing::ScriptedCameraError(0x10, "no such picture");
        current = n;
    }
    void GetPicture(int, zel::Variant& bytes) override {
        if (beforeRead) beforeRead(current);
        const std::string& b = card.at(current - 1).second;
        bytes = zel::Variant(zel::SafeArray::fromBytes(std::vector<std::uint8_t>(b.begin(), b.end())));
    }
    void ErasePicture() override { card.erase(card.begin() + (current - 1)); }
    int DownloadLastPicture(CSeriesPicture&) override {
        if (beforeDownload) beforeDownload();
        return 0;
    }
};

// The catch-alls of the download, save and take loops, each given memory that ran out and a
// foreign exception: the box names memory (not enough memory, 8) or gives the exception's own
// words after the codeless "Unknown Error", and keeps the line on what became of the pictures.
// Nothing is lost: the picture saved before the failure is in the folder whole and erased, the
// one that failed and those after it are still on the card.
TEST_F(CaptureFilesTest, CatchAllsOfTheLoopsNameMemoryOrTheirOwnWordsAndKeepTheirLine) {
    const std::string memory = "Error: Not enough memory is available to process this command.(0x08)\n";
    const std::string words = "Unknown Error\n\nthe transfer was cut\n";
    struct Fault {
        const char* what;
        std::function<void()> raise;
        std::string box;  // the box's first lines, before the line on the pictures
    } faults[] = {
        {"memory", [] { throw std::bad_alloc(); }, memory},
        {"another exception", [] { throw std::runtime_error("the transfer was cut"); }, words},
    };
    const std::string folder = root_ + "/down";
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        {
            SCOPED_TRACE("Download All");
            fs::remove_all(folder);
            fs::create_directories(folder);
            FailingCardCamera camera;
            camera.card = {{"A.JPG", "picture A"}, {"B.JPG", "picture B"}, {"C.JPG", "picture C"}};
            camera.beforeRead = [&](int n) {
                if (n == 1 && camera.card.size() == 2) f.raise();  // the second picture, moved up by the erase
            };
            CDownloadAllDlg dialog(&camera, view_);
            dialog.findChild<QLineEdit*>("1073")->setText(QString::fromStdString(folder));
            dialog.findChild<QCheckBox*>("1085")->setChecked(true);
            boxes_.clear();
            dialog.OnOK();
            EXPECT_EQ(boxes_, std::vector<std::string>{f.box + "The download stopped at B.JPG: it and the pictures after it "
                                                               "are still on the camera."});
            EXPECT_EQ(ReadWholeFile(folder + "/A.JPG"), "picture A");
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no temporary left";
            ASSERT_EQ(camera.card.size(), 2u);
            EXPECT_EQ(camera.card[0].first, "B.JPG");
            EXPECT_TRUE(dialog.IsIdle());
            EXPECT_FALSE(doc_->IsBusy());
        }
        {
            SCOPED_TRACE("a save that says what became of the picture");
            if (doc_->Series().empty()) {
                ASSERT_TRUE(frame_->RunCommand(ID_TAKE_PICTURE));
                for (int i = 0; i < 20 && doc_->Series().empty(); ++i) QApplication::processEvents();
                ASSERT_EQ(doc_->Series().size(), 1u);
            }
            zel::forms::setFileSaveHook([&](const QString&, const QString&, const QString&, const QString&) -> QString {
                f.raise();
                return {};
            });
            boxes_.clear();
            EXPECT_FALSE(doc_->SavePicture(view_, 0, nullptr, "The picture is held in Dravik unsaved."));
            EXPECT_EQ(boxes_, std::vector<std::string>{f.box + "The picture is held in Dravik unsaved."});
            EXPECT_FALSE(doc_->IsSaved(0));
        }
    }
    // A picture taken whose download fails: the box says it was left on the camera.
    auto* camera = new FailingCardCamera;
    doc_->SetCamera(camera);
    for (const Fault& f : faults) {
        SCOPED_TRACE(std::string(f.what) + ", a picture taken");
        camera->beforeDownload = f.raise;
        boxes_.clear();
        const std::size_t before = doc_->Series().size();
        EXPECT_FALSE(doc_->TakePicture(view_, 1));
        EXPECT_EQ(boxes_, std::vector<std::string>{f.box + "The picture was left on the camera."});
        EXPECT_EQ(doc_->Series().size(), before);
        EXPECT_FALSE(doc_->IsBusy());
    }
}

class AutoTakeTest : public DownloadAllTest {
protected:
    AutoTakeTest() : clock_(QDate(2026, 6, 12).toJulianDay() - QDate(1899, 12, 30).toJulianDay()), scoped_(clock_) {}
    std::unique_ptr<CAutoTakeDlg> Dialog(int count, int interval, const std::string& folder) {
        auto dialog = std::make_unique<CAutoTakeDlg>(doc_->GetCamera(), view_);
        dialog->findChild<QLineEdit*>("1003")->setText(QString::number(count));
        dialog->findChild<QLineEdit*>("1067")->setText(QString::number(interval));
        dialog->findChild<QLineEdit*>("1073")->setText(QString::fromStdString(folder));
        return dialog;
    }
    void Run() {
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
    }
    void Advance(int ms) {
        clock_.advance(ms);
        Run();
    }
    QPushButton* Button(CAutoTakeDlg& d, const char* id) { return d.findChild<QPushButton*>(id); }

    zel::ManualClock clock_;
    zel::Clock::Scoped scoped_;
};

TEST_F(AutoTakeTest, ATimedSeriesLandsInTheFolder) {
    const std::string folder = root_ + "/pics";
    auto dialog = Dialog(3, 5, folder + "/");
    EXPECT_EQ(dialog->findChild<QLineEdit*>("1076")->text().toStdString(), "A0612");
    boxes_.clear();
    dialog->OnOK();
    // The missing folder was asked about and made; the trailing "/" is gone.
    EXPECT_EQ(boxes_, std::vector<std::string>{"Target folder not found. Create?"});
    EXPECT_EQ(dialog->findChild<QLineEdit*>("1073")->text().toStdString(), folder);
    EXPECT_EQ(dialog->GetState(), CAutoTakeDlg::kRunning);
    Run();
    EXPECT_TRUE(fs::exists(folder + "/A0612000.JPG"));
    EXPECT_EQ(Files().size(), 0u);  // folder_ is untouched
    Advance(4900);
    EXPECT_FALSE(fs::exists(folder + "/A0612001.JPG"));
    EXPECT_EQ(dialog->findChild<QLabel*>("1106")->text().toStdString(), "1");
    Advance(100);
    EXPECT_TRUE(fs::exists(folder + "/A0612001.JPG"));
    EXPECT_TRUE(dialog->findChild<QLabel*>("1107")->isHidden());
    Advance(5000);
    EXPECT_TRUE(fs::exists(folder + "/A0612002.JPG"));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->PicturesDone(), 3);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
    CRegKeyHolder key;
    EXPECT_EQ(key.ReadString("LastAutoTakePicsDir"), folder);
    std::uint32_t mode = 9;
    EXPECT_TRUE(key.ReadDword("WebCamMode", mode));
    EXPECT_EQ(mode, 0u);
    // The more-section was hidden: its values are not written.
    EXPECT_EQ(key.ReadString("WebCamApp", "<none>"), "<none>");
    EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(AutoTakeTest, AShortIntervalWarnsAndOverwriteWaitsForTheCommand) {
    const std::string folder = root_ + "/pics";
    fs::create_directories(folder);
    const std::string record = root_ + "/record.txt";
    ::setenv("DRAVIK_RECORD", record.c_str(), 1);
    CRegKeyHolder key;
    key.WriteDword("WebCamMode", 1);
    key.WriteDword("CheckSameFileName", 1);
    const std::string program = zel::testing::buildDir() + "/bin/dravik_record_args";
    key.WriteString("WebCamApp", "\"" + program + "\" %s");
    auto dialog = Dialog(3, 1, folder);
    ASSERT_TRUE(dialog->MoreShown());
    // Each picture takes longer than the interval: the clock moves on while it is saved.
    int seen = 0;
    QTimer slow;
    slow.setInterval(0);
    QObject::connect(&slow, &QTimer::timeout, [&] {
        std::ifstream in(record);
        int ends = 0;
        for (std::string line; std::getline(in, line);) ends += line == "end";
        if (ends > seen) {
            seen = ends;
            clock_.advance(1500);
        }
    });
    slow.start();
    dialog->OnOK();
    Run();
    slow.stop();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // Every picture is number 000, and the command ran for each before the next was taken.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(folder + "/A0612000.JPG"));
    EXPECT_EQ(ReadWholeFile(record), folder + "/A0612000.JPG\nend\n" + folder +
                                   "/A0612000.JPG\nend\n" + folder + "/A0612000.JPG\nend\n");
    EXPECT_FALSE(dialog->findChild<QLabel*>("1107")->isHidden());
    std::uint32_t same = 0;
    EXPECT_TRUE(key.ReadDword("CheckSameFileName", same));
    EXPECT_EQ(same, 1u);
    ::unsetenv("DRAVIK_RECORD");
}

// Each picture of the run has left the card once it is in the series: the first one that
// cannot be saved (the disk full, through the file writers' switch; a folder at its name)
// stops the run with one box saying it is held in Dravik unsaved, no further picture leaves
// the card, "done" counts the saved pictures, and Exit asks about it.
TEST_F(AutoTakeTest, TheRunStopsAtThePictureThatCannotBeSaved) {
    struct Case {
        const char* what;
        std::function<void(const std::string& name)> fail;  // after the first picture
        std::string error;                                  // the box's first line ("": any)
    } cases[] = {
        {"a folder at its name",
         [](const std::string& name) {
             fs::create_directories(name);
             std::ofstream(name + "/inside") << "x";
         },
         "Error: The file cannot be written: it is a folder, not a file.(0x05)"},
        {"a named pipe at its name", [](const std::string& name) { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); },
         "Error: The file cannot be written: it is a named pipe, not a file.(0x57)"},
        {"a socket at its name",
         [](const std::string& name) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address {};
             address.sun_family = AF_UNIX;
             ASSERT_LT(name.size(), sizeof address.sun_path);
             std::strcpy(address.sun_path, name.c_str());
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         "Error: The file cannot be written: it is a socket, not a file.(0x57)"},
        {"no space left", [](const std::string&) { zel::files::setNoSpaceAfter(0); },
         "Error: There is not enough space on the disk.(0x70)"},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = root_ + "/pics" + std::to_string(++run);
        fs::create_directories(folder);
        const std::string second = folder + "/A0612001.JPG";
        const int card = CameraCount();
        doc_->ClearSeries();
        auto dialog = Dialog(3, 5, folder);
        boxes_.clear();
        dialog->OnOK();
        Run();
        EXPECT_TRUE(fs::is_regular_file(folder + "/A0612000.JPG"));
        c.fail(second);
        Advance(5000);
        zel::files::clearNoSpaceAfter();
        ASSERT_EQ(boxes_.size(), 1u);
        const std::string& box = boxes_[0];
        const std::string first = box.substr(0, box.find('\n'));
        if (c.error.empty())
            EXPECT_EQ(first.rfind("Error: ", 0), 0u) << box;
        else
            EXPECT_EQ(first, c.error);
        EXPECT_EQ(box.substr(first.size()), "\n" + second +
                                                "\nAuto Take stopped. The picture is held in Dravik unsaved; it is no "
                                                "longer on the camera.");
        EXPECT_EQ(dialog->GetState(), CAutoTakeDlg::kIdle);
        EXPECT_EQ(dialog->PicturesDone(), 1);
        EXPECT_EQ(Button(*dialog, "1")->text().toStdString(), "&Start");
        // The unsaved picture is in the series, and the card gave up only the pictures taken.
        ASSERT_EQ(doc_->Series().size(), 1u);
        EXPECT_EQ(doc_->UnsavedCount(), 1);
        EXPECT_EQ(CameraCount(), card);
        Advance(20000);
        EXPECT_EQ(doc_->Series().size(), 1u) << "no further picture was taken";
        EXPECT_EQ(boxes_.size(), 1u);
        EXPECT_FALSE(fs::exists(folder + "/A0612002.JPG"));
        // Nothing half-written is left in the folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), fs::exists(second) ? 2 : 1);
        // Exit asks about it; No keeps the window.
        dialog.reset();
        boxAnswer_ = 7;
        EXPECT_FALSE(frame_->close());
        ASSERT_EQ(boxes_.size(), 2u);
        EXPECT_NE(boxes_[1].find("1 picture(s)"), std::string::npos) << boxes_[1];
        boxAnswer_ = 1;
    }
}

// The camera is unplugged during a run (the simulator goes away in the middle of the next
// picture's capture, after its free-space check): the picture is tried ten times at once, each
// failure in its box, then one "Aborting." and the
// dialog pauses at that picture's number. Paused, nothing more is tried and no further box comes,
// however long the dialog stays open.
TEST_F(AutoTakeTest, AnUnpluggedCameraGetsTenTriesThenTheRunPausesQuietly) {
    const std::string folder = root_ + "/unplugged";
    fs::create_directories(folder);
    auto dialog = Dialog(3, 5, folder);
    boxes_.clear();
    dialog->OnOK();
    Run();
    ASSERT_TRUE(fs::exists(folder + "/A0612000.JPG"));
    ASSERT_TRUE(control_->Ask({{"cmd", "fault"}, {"kind", "unplug"}, {"after", 30}}).value("ok").toBool());
    Advance(5000);
    for (int i = 0; i < 10; ++i) Run();
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(std::count(boxes_.begin(), boxes_.end(), "Some error happened when taking picture. Aborting."), 1);
    EXPECT_EQ(boxes_.back(), "Some error happened when taking picture. Aborting.");
    const std::vector<std::string> failures(boxes_.begin(), boxes_.end() - 1);
    EXPECT_EQ(failures.size(), 10u) << "a box for each of the ten tries";
    for (const std::string& box : failures)
        EXPECT_EQ(box.rfind("Error: The camera stopped answering or was disconnected(0x02)", 0), 0u) << box;
    EXPECT_EQ(dialog->GetState(), CAutoTakeDlg::kPaused);
    EXPECT_EQ(dialog->PicturesDone(), 1);
    EXPECT_EQ(dialog->findChild<QLabel*>("1077")->text().toStdString(), "Picture 2 of 3    (A0612001.JPG)");
    EXPECT_EQ(Button(*dialog, "2")->text().toStdString(), "Continue");
    const std::size_t shown = boxes_.size();
    for (int minute = 0; minute < 5; ++minute) Advance(60000);
    EXPECT_EQ(boxes_.size(), shown) << "no box while paused";
    EXPECT_EQ(dialog->GetState(), CAutoTakeDlg::kPaused);
    EXPECT_FALSE(fs::exists(folder + "/A0612001.JPG"));
    control_->Ask({{"cmd", "replug"}});
    Button(*dialog, "1")->click();
    EXPECT_EQ(dialog->GetState(), CAutoTakeDlg::kIdle);
}

TEST_F(AutoTakeTest, StopPauseContinueAndFailures) {
    const std::string folder = root_ + "/pics";
    fs::create_directories(folder);
    // Files in the way: the overwrite question; Cancel leaves the dialog idle.
    std::ofstream(folder + "/A0612001.JPG") << "old";
    auto dialog = Dialog(3, 5, folder);
    boxAnswer_ = 2;
    dialog->OnOK();
    EXPECT_EQ(boxes_.back(), "This may overwrite one or more files.\n\nContinue?");
    EXPECT_EQ(dialog->GetState(), CAutoTakeDlg::kIdle);
    Run();
    EXPECT_FALSE(fs::exists(folder + "/A0612000.JPG"));
    fs::remove(folder + "/A0612001.JPG");
    boxAnswer_ = 1;

    // Stop while a picture is taken: both buttons off until the picture is saved, then idle.
    bool bothOff = false;
    QTimer stop;
    stop.setInterval(0);
    QObject::connect(&stop, &QTimer::timeout, [&] {
        if (dialog->findChild<QLabel*>("1077")->text().startsWith("Picture 1 of 3")) {
            stop.stop();
            Button(*dialog, "1")->click();
            bothOff = !Button(*dialog, "1")->isEnabled() && !Button(*dialog, "2")->isEnabled();
        }
    });
    stop.start();
    dialog->OnOK();
    Run();
    EXPECT_TRUE(bothOff);
    EXPECT_TRUE(fs::exists(folder + "/A0612000.JPG"));
    EXPECT_EQ(dialog->GetState(), CAutoTakeDlg::kIdle);
    EXPECT_EQ(Button(*dialog, "1")->text().toStdString(), "&Start");

    // Cancel while running pauses; Continue takes the next picture at once.
    fs::remove(folder + "/A0612000.JPG");
    dialog->OnOK();
    Run();
    EXPECT_TRUE(fs::exists(folder + "/A0612000.JPG"));
    Button(*dialog, "2")->click();
    EXPECT_EQ(dialog->GetState(), CAutoTakeDlg::kPaused);
    EXPECT_EQ(Button(*dialog, "2")->text().toStdString(), "Continue");
    Advance(20000);
    EXPECT_FALSE(fs::exists(folder + "/A0612001.JPG"));
    Button(*dialog, "2")->click();
    Run();
    EXPECT_TRUE(fs::exists(folder + "/A0612001.JPG"));

    // A camera that keeps failing: ten tries, the message, paused at the same number.
    ASSERT_TRUE(control_->Ask({{"cmd", "fault"}, {"kind", "answer"}, {"count", 1000}, {"op", "command"}}).value("ok").toBool());
    boxes_.clear();
    Advance(5000);
    for (int i = 0; i < 5; ++i) Run();
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back(), "Some error happened when taking picture. Aborting.");
    EXPECT_EQ(dialog->GetState(), CAutoTakeDlg::kPaused);
    EXPECT_EQ(dialog->PicturesDone(), 2);
    EXPECT_FALSE(fs::exists(folder + "/A0612002.JPG"));
    control_->Ask({{"cmd", "clearFaults"}});
    // Stop from paused goes idle; Cancel then closes.
    Button(*dialog, "1")->click();
    EXPECT_EQ(dialog->GetState(), CAutoTakeDlg::kIdle);
    Button(*dialog, "2")->click();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

}  // namespace
}  // namespace dravik
