// The program dravik as a whole on the simulator daemon, started with a file-size limit (set in
// its own process, as `ulimit -f` in the shell that starts it): a picture larger than the limit
// is taken and saved, by File > Save and by Auto Take. The save ends with the error box of the
// file-size limit (223), nothing is left in the folder (no cut file, no temporary), the picture
// is held in the program (Exit asks about it) and the program runs on to its normal end.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/resource.h>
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
#include "registry/RegKey.h"
#include "testing/CtestEnvironment.h"

extern char** environ;

namespace dravik {
namespace {

namespace fs = std::filesystem;

// Above the program's settings store (a copy of the test registry) and below the picture.
constexpr rlim_t kLimit = 256 * 1024;

// Runs the program with the environment changed as given and the file-size limit set in its
// own process; its wait status.
int RunLimited(const std::string& program, const std::vector<std::string>& changes) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(changes.begin(), changes.end(), [&](const std::string& c) { return c.rfind(name, 0) == 0; }))
            environment.push_back(entry);
    }
    environment.insert(environment.end(), changes.begin(), changes.end());
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const struct rlimit limit {kLimit, kLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(121);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    int status = -1;
    if (pid > 0) ::waitpid(pid, &status, 0);
    return status;
}

// A JPEG of noise that the camera stores as its next picture: far larger than the limit, and
// the best quality that the simulator's request line (1 MB, base64) still carries.
QByteArray LargePicture() {
    QImage image(640, 480, QImage::Format_RGB32);
    QRandomGenerator random(84);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, random.generate() | 0xFF000000u);
    QByteArray bytes;
    for (int quality = 100; quality > 50; quality -= 5) {
        bytes.clear();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", quality);
        if (bytes.toBase64().size() < 1000000) break;
    }
    return bytes;
}

TEST(DravikFileSizeLimit, APictureOverTheLimitIsHeldAndTheProgramRunsOn) {
    const QByteArray picture = LargePicture();
    ASSERT_GT(static_cast<rlim_t>(picture.size()), 2 * kLimit);
    ASSERT_LT(picture.toBase64().size(), 1000000) << "the simulator takes at most 1 MB a line";
    const std::string limitError = "Error: The file size exceeds the limit allowed and cannot be saved.(0xdf)";
    struct Case {
        const char* what;
        std::string script;      // after the folder is known: %F stands for it
        std::string afterError;  // the error box's text after its first line
    } cases[] = {
        {"File > Save",
         "CMainFrame trigger:32794 trigger:32793 close\n"
         "FileSave set:txtFileName=%F/saved.JPG click:cmdSave\n"
         "MsgBox click:OK\n"
         "MsgBox click:Yes\n",
         "%F/saved.JPG"},
        {"Auto Take",
         "CMainFrame trigger:32815 close\n"
         "CAutoTakeDlg set:1073=%F set:1076=A set:1003=1 set:1067=1 click:1 wait:MsgBox click:2\n"
         "MsgBox click:OK\n"
         "MsgBox click:Yes\n",
         "%F/A000.JPG\nAuto Take stopped. The picture is held in Dravik unsaved; it is no longer on the camera."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string root = dir.path().toStdString();
        CaptureTestWorld world;
        ASSERT_NO_FATAL_FAILURE(world.Enter(root));
        CaptureTestWorld::LeaveOnExit leave{world};
        ASSERT_LT(fs::file_size(world.registry), kLimit / 2) << "the settings store must fit under the limit";
        zel::RegKey key;
        ASSERT_EQ(key.Create(zel::HKEY_CURRENT_USER, "SOFTWARE\\Orvelle\\Dravik"), zel::ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("LastUsedCameraType", "KOR_SDK3.0"), zel::ERROR_SUCCESS);
        key.Close();

        camsimtest::CamSimProcess daemon({"--dir", world.devices, "--pictures", "2", "--profile", "gorwin"});
        ASSERT_EQ(daemon.FirstLine().rfind("ready", 0), 0u) << daemon.FirstLine();
        camsimtest::CamSimControlClient control(world.devices + "/camsim.control");
        ASSERT_TRUE(control.Connected());
        ASSERT_TRUE(control.Ask({{"cmd", "nextPicture"}, {"bytes", QString::fromLatin1(picture.toBase64())}})
                        .value("ok")
                        .toBool());
        const auto onCard = [&] {
            return control.Ask({{"cmd", "status"}}).value("cameras").toArray().at(0).toObject().value("pictures").toInt(-1);
        };
        const int before = onCard();

        const std::string folder = root + "/pictures";
        fs::create_directories(folder);
        const auto withFolder = [&](std::string text) {
            for (std::size_t at; (at = text.find("%F")) != std::string::npos;) text.replace(at, 2, folder);
            return text;
        };
        const std::string script = root + "/answers", transcript = root + "/transcript";
        std::ofstream(script) << withFolder(c.script);
        const std::string build = zel::testing::buildDir();
        const int status = RunLimited(std::string(build) + "/bin/dravik",
                                      {"QT_QPA_PLATFORM=offscreen", "HOME=" + root + "/home",
                                       "XDG_DATA_HOME=" + root + "/data", "ZEL_FORMS_SCRIPT=" + script,
                                       "ZEL_FORMS_TRANSCRIPT=" + transcript});
        const std::string shown = ReadWholeFile(transcript);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << shown;
        EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
        // The limit's box, then Exit's question about the picture held unsaved.
        const std::string box = "MsgBox: " + limitError + "\n" + withFolder(c.afterError);
        const std::size_t error = shown.find(box);
        EXPECT_NE(error, std::string::npos) << shown;
        const std::size_t question = shown.find("1 picture(s) of the series were not saved.");
        EXPECT_NE(question, std::string::npos) << shown;
        EXPECT_LT(error, question) << shown;
        // Nothing in the folder: neither the picture cut at the limit nor a temporary.
        EXPECT_TRUE(fs::is_empty(folder)) << fs::directory_iterator(folder)->path();
        // The picture left the card only for the program's series.
        EXPECT_EQ(onCard(), before);
    }
}

}  // namespace
}  // namespace dravik
