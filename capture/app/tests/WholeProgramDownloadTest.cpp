// The program dravik as a whole on a real X11 display (Xvfb, through scripts/with-xvfb) over the
// simulator daemon: scripted answers choose the camera type, open Download All Pictures with
// "delete" on, grab the dialog and the main window and close the program. The folder then
// holds the camera's twelve pictures byte for byte and the card is empty.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CamSimControlClient.h"
#include "CamSimProcess.h"
#include "CaptureTestWorld.h"
#include "WindowTexts.h"
#include "testing/CtestEnvironment.h"

extern char** environ;

namespace dravik {
namespace {

namespace fs = std::filesystem;

constexpr int kPictures = 12;

// Runs the program with the environment changed as given; returns its exit status (-1 when
// it did not exit normally).
int RunProgram(std::vector<std::string> arguments, const std::vector<std::string>& changes) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(changes.begin(), changes.end(), [&](const std::string& c) { return c.rfind(name, 0) == 0; }))
            environment.push_back(entry);
    }
    environment.insert(environment.end(), changes.begin(), changes.end());
    std::vector<char*> argv, envp;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Distinct colours of a picture: a grabbed window is more than a blank field.
int Colours(const QImage& image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
}

TEST(DravikOnX11, DownloadAllEmptiesTheCardIntoTheFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    CaptureTestWorld world;
    ASSERT_NO_FATAL_FAILURE(world.Enter(root));
    CaptureTestWorld::LeaveOnExit leave{world};

    camsimtest::CamSimProcess daemon({"--dir", world.devices, "--pictures", std::to_string(kPictures), "--profile",
                                      "gorwin", "--full-size"});
    ASSERT_EQ(daemon.FirstLine().rfind("ready", 0), 0u) << daemon.FirstLine();
    camsimtest::CamSimControlClient control(world.devices + "/camsim.control");
    ASSERT_TRUE(control.Connected());
    const auto picture = [&](int n) {
        return QByteArray::fromBase64(
                   control.Ask({{"cmd", "picture"}, {"number", n}}).value("bytes").toString().toLatin1())
            .toStdString();
    };
    std::vector<std::string> card;
    for (int n = 1; n <= kPictures; ++n) card.push_back(picture(n));
    ASSERT_FALSE(card.back().empty());

    const std::string folder = root + "/card";
    fs::create_directories(folder);
    const std::string dialogShot = root + "/download.png", windowShot = root + "/window.png";
    const std::string script = root + "/answers", transcript = root + "/transcript";
    std::ofstream(script) << "CSelectCameraTypeDlg select:1098=\"Gorwin Ultra Zoom\" click:1\n"
                          << "CMainFrame trigger:32816 grab:" << windowShot << " close\n"
                          << "CDownloadAllDlg set:1073=" << folder << " set:1085=1 grab:" << dialogShot << " click:1\n";
    const std::string build = zel::testing::buildDir();
    const std::string source = zel::testing::sourceDir();
    const int status = RunProgram({std::string(source) + "/scripts/with-xvfb", "-s", "-screen 0 1280x1024x24",
                                   std::string(build) + "/bin/dravik"},
                                  {"QT_QPA_PLATFORM=xcb", "HOME=" + root + "/home", "XDG_DATA_HOME=" + root + "/data",
                                   "ZEL_FORMS_SCRIPT=" + script, "ZEL_FORMS_TRANSCRIPT=" + transcript});
    const std::string shown = ReadWholeFile(transcript);
    ASSERT_EQ(status, 0) << shown;
    EXPECT_NE(shown.find("CDownloadAllDlg: "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("MsgBox"), std::string::npos) << shown;

    // Every picture of the card, byte for byte, under a name of its own; nothing else (no
    // temporary file) in the folder; the card emptied.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_TRUE(entry.is_regular_file()) << entry.path();
        files.push_back(ReadWholeFile(entry.path()));
    }
    std::sort(files.begin(), files.end());
    std::sort(card.begin(), card.end());
    EXPECT_EQ(files.size(), card.size());
    EXPECT_TRUE(files == card) << "the files differ from the camera's pictures";
    EXPECT_EQ(control.Ask({{"cmd", "status"}}).value("cameras").toArray().at(0).toObject().value("pictures").toInt(-1), 0);

    // The grabbed windows: the dialog as the user filled it in, and the main window.
    const QImage dialog(QString::fromStdString(dialogShot)), window(QString::fromStdString(windowShot));
    ASSERT_FALSE(dialog.isNull());
    ASSERT_FALSE(window.isNull());
    EXPECT_GT(dialog.width(), 200);
    EXPECT_GT(dialog.height(), 100);
    EXPECT_GT(Colours(dialog), 8);
    EXPECT_GT(Colours(window), 8);
    // Kept beside the build for a person to look at.
    const fs::path keep = fs::path(build) / "capture" / "app" / "tests";
    std::error_code ec;
    fs::copy_file(dialogShot, keep / "dravik-download.png", fs::copy_options::overwrite_existing, ec);
}

// The program as a user starts it on the simulated camera, every window opened from its
// menus (camera type, camera information, capture properties, focus, zoom, LCD brightness,
// automatic taking, download, test centre, capability detection, about): no caption, label,
// tab, menu text or tool tip is left as a number of the string table, and no control cuts its
// text.
TEST(DravikProgram, EveryWindowShowsItsTextsInWordsAndWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    CaptureTestWorld world;
    ASSERT_NO_FATAL_FAILURE(world.Enter(root));
    CaptureTestWorld::LeaveOnExit leave{world};
    camsimtest::CamSimProcess daemon({"--dir", world.devices, "--pictures", "2", "--profile", "gorwin"});
    ASSERT_EQ(daemon.FirstLine().rfind("ready", 0), 0u) << daemon.FirstLine();

    const std::string script = root + "/answers", transcript = root + "/transcript", texts = root + "/texts";
    std::ofstream(script) << "CSelectCameraTypeDlg select:1098=\"Gorwin Ultra Zoom\" click:1\n"
                          << "CMainFrame trigger:32780 trigger:32781 trigger:32778 trigger:32791 trigger:32821 "
                             "trigger:32815 trigger:32816 trigger:32820 trigger:32822 trigger:57664 trigger:32817 "
                             "walk close\n"
                          << "CCameraInfoDlg click:2\n"
                          << "CFocusAdjustmentDlg click:2\n"
                          << "COpticalZoomDlg click:2\n"
                          << "CLcdBrightnessDlg click:2\n"
                          << "CAutoTakeDlg click:2\n"
                          << "CDownloadAllDlg click:2\n"
                          << "CCameraTestCenter click:2\n"
                          << "CDetectCapabilitiesDlg click:2\n"
                          << "CSelectCameraTypeDlg click:2\n";
    const std::string build = zel::testing::buildDir();
    const int status = RunProgram({std::string(build) + "/bin/dravik"},
                                  {"QT_QPA_PLATFORM=offscreen", "HOME=" + root + "/home", "XDG_DATA_HOME=" + root + "/data",
                                   "ZEL_FORMS_SCRIPT=" + script, "ZEL_FORMS_TRANSCRIPT=" + transcript,
                                   "ZEL_FORMS_TEXTS=" + texts});
    const std::string shown = ReadWholeFile(transcript);
    EXPECT_EQ(status, 0) << shown;
    const zel::forms::WalkedWindows walked = zel::forms::readWindowTexts(QString::fromStdString(texts));
    for (const char* window : {"CSelectCameraTypeDlg", "CMainFrame", "CCameraInfoDlg", "CCapturePropertiesDlg",
                               "CFocusAdjustmentDlg", "COpticalZoomDlg", "CLcdBrightnessDlg", "CAutoTakeDlg",
                               "CDownloadAllDlg", "CCameraTestCenter", "CDetectCapabilitiesDlg", "CAboutDlg"})
        EXPECT_TRUE(walked.windows.contains(window))
            << window << " was not seen: " << walked.windows.join(", ").toStdString() << "\n" << shown;
    EXPECT_EQ(walked.numbers.join("\n").toStdString(), "");
    EXPECT_EQ(walked.cut.join("\n").toStdString(), "") << "texts cut by their controls (needed/shown pixels)";
}

}  // namespace
}  // namespace dravik
