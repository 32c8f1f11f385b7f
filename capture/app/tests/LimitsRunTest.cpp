// The program dravik as a whole, offscreen on the simulator daemon, started under the system's
// limits as `ulimit` in the shell that starts it sets them (in its own process only): Download
// All of the camera's pictures, answered by script.
// - Open files: soft limits under a hard limit of 1024 are raised, and the download saves every
//   picture, as it does under hard limits of 22 and 16 (on one processor); a hard limit of just
//   the program's need lets it start, and the save that meets "Too many open files" says so in
//   its box as 0x21 (never as 0x04); one below ends the start with the line naming the open-file
//   limit and both figures. Never a signal.
// - Camera-size pictures a few MB above the need: the download ends with a box naming memory and
//   the pictures still on the camera, and nothing is lost. Built in the normal tree only: the
//   address sanitizer's shadow memory needs more address space than any of these limits.
// The rows run on one processor, where the figures are the same on every machine. Little address
// space at the start: programs_address_space_test (scripts/tests), with every window program.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CamSimControlClient.h"
#include "CamSimProcess.h"
#include "FormsRuntime.h"
#include "app/StartNeeds.h"
#include "testing/MeasuredRun.h"
#include "testing/Skip.h"
#include "testing/CtestEnvironment.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

constexpr int kPictures = 3;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    zel::testing::MeasuredRun run;
    std::string transcript;
    int saved = 0;
};

// The simulated camera of a run: `pictures` small pictures of its own, then the picture files
// `files` as they stand.
struct Card {
    int pictures = kPictures;
    std::vector<std::string> files;
    bool erase = false;                         // Download All's "delete" ticked
    std::vector<std::string>* after = nullptr;  // the camera's pictures after the run, when asked for
};

// Dravik on a simulated Gorwin camera of its own with kPictures pictures, in a folder of its
// own under `root`: the first start's camera type answered, then Download All into a folder.
Outcome DownloadAll(const std::string& root, zel::testing::RunOptions limits, const Card& card = Card()) {
    Outcome o;
    const std::string devices = root + "/devices", pictures = root + "/pictures";
    fs::create_directories(devices);
    fs::create_directories(pictures);
    fs::create_directories(root + "/home");
    fs::copy_file(zel::testing::testRegistry(), root + "/registry.db");
    camsimtest::CamSimProcess daemon(
        {"--dir", devices, "--pictures", std::to_string(card.pictures), "--profile", "gorwin"});
    EXPECT_EQ(daemon.FirstLine().rfind("ready", 0), 0u) << daemon.FirstLine();
    std::unique_ptr<camsimtest::CamSimControlClient> control;
    if (!card.files.empty() || card.after)
        control = std::make_unique<camsimtest::CamSimControlClient>(devices + "/camsim.control");
    for (const std::string& file : card.files)
        EXPECT_TRUE(control->Ask({{"cmd", "addPictures"}, {"file", QString::fromStdString(file)}}).value("ok").toBool())
            << file;
    std::ofstream(root + "/answers") << "CSelectCameraTypeDlg select:1098=\"Gorwin Ultra Zoom\" click:1\n"
                                     << "CMainFrame trigger:32816 close\n"
                                     << "CDownloadAllDlg set:1073=" << pictures << (card.erase ? " set:1085=1" : "")
                                     << " click:1 close\n"
                                     << "MsgBox click:OK\n";
    limits.inherit = false;
    for (const QString& e : zel::forms::unattendedEnvironment().toStringList())
        limits.environment.push_back(e.toStdString());
    for (const std::string& e :
         {"HOME=" + root + "/home", "XDG_DATA_HOME=" + root + "/data", "XDG_RUNTIME_DIR=" + root,
          "ZEL_REGISTRY=" + root + "/registry.db", "KORVATH_DEVICES=" + devices, "TMPDIR=" + root,
          "ZEL_FORMS_SCRIPT=" + root + "/answers", "ZEL_FORMS_TRANSCRIPT=" + root + "/transcript"})
        limits.environment.push_back(e);
    limits.errFile = root + "/err.txt";
    if (limits.processors == 0) limits.processors = 1;
    o.run = zel::testing::runMeasured({zel::testing::buildDir() + "/bin/dravik"}, limits);
    o.transcript = ReadAll(root + "/transcript");
    for (const auto& e : fs::directory_iterator(pictures)) o.saved += e.is_regular_file() ? 1 : 0;
    if (card.after) *card.after = control->Pictures();
    return o;
}

// The build and its test registry, which ctest names in the environment, looked up before a test
// makes its folders: run by hand without them, the test ends at once with the reason and leaves
// nothing behind.
void NeedCtestEnvironment() {
    zel::testing::buildDir();
    zel::testing::testRegistry();
}

std::string Shown(const Outcome& o) {
    return "exit " + std::to_string(o.run.exitCode) + ", signal " + std::to_string(o.run.signal) + "\n" + o.run.err +
           "\n" + o.transcript;
}

TEST(DravikLimits, FewOpenFilesAreRaisedOrNamedAndNeverEndTheProgramBySignal) {
    NeedCtestEnvironment();
    enum class Ends { Saves, SaveMeetsTheLimit, Line };
    // On one processor the program starts and connects with its need; the save needs one more.
    const long need = static_cast<long>(kOpenFilesNeeded.files(1));
    struct Row {
        long soft, hard;
        Ends ends;
    } rows[] = {
        {12, 1024, Ends::Saves}, {16, 1024, Ends::Saves},         {19, 1024, Ends::Saves},
        {22, 1024, Ends::Saves}, {22, 22, Ends::Saves},           {16, 16, Ends::Saves},
        {need, need, Ends::SaveMeetsTheLimit}, {need - 1, need - 1, Ends::Line},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("ulimit -Sn " + std::to_string(row.soft) + " -Hn " + std::to_string(row.hard));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        zel::testing::RunOptions limits;
        limits.openFilesSoft = row.soft;
        limits.openFilesHard = row.hard;
        limits.timeoutSeconds = 120;
        // A camera the program could not claim leaves Download All greyed: the script gives up
        // waiting for it well before the run's limit and ends the program with its line, so
        // such a fault shows what the program said instead of a killed run.
        limits.environment.push_back("ZEL_FORMS_SCRIPT_WAIT_S=30");
        const Outcome o = DownloadAll(dir.path().toStdString(), limits);
        ASSERT_EQ(o.run.signal, 0) << Shown(o);
        EXPECT_EQ(o.transcript.find("(0x04)"), std::string::npos) << Shown(o);
        switch (row.ends) {
        case Ends::Saves:
            EXPECT_EQ(o.run.exitCode, 0) << Shown(o);
            EXPECT_EQ(o.saved, kPictures) << Shown(o);
            break;
        case Ends::SaveMeetsTheLimit:
            EXPECT_LT(o.saved, kPictures) << Shown(o);
            EXPECT_NE(o.transcript.find("MsgBox: Error: Too many open files: the system lets Dravik open no more(0x21)"),
                      std::string::npos)
                << Shown(o);
            break;
        case Ends::Line:
            EXPECT_EQ(o.run.exitCode, 1) << Shown(o);
            EXPECT_EQ(o.run.err, "dravik: the open-file limit (ulimit -n) is " + std::to_string(row.hard) +
                                     " open files; dravik needs at least " + std::to_string(kOpenFilesNeeded.files(1)) + " on 1 processor\n");
            EXPECT_EQ(o.saved, 0);
            EXPECT_EQ(o.transcript, "") << "no window was shown";
            break;
        }
    }
}

// Download All of camera-size pictures (4000 x 3000 JPEGs of 5 to 21 MB), delete on, under
// address-space limits a few MB above what the program needs to start: a picture's buffer the
// memory cannot hold ends the download with one box that names memory and says which pictures
// are still on the camera, never a bare "Unknown Error" nor a signal; with more room every
// picture is saved. Nothing is lost in any run: every picture of the camera is either in the
// folder whole or still on the camera, and the folder holds nothing else.
TEST(DravikLimits, CameraSizePicturesUnderALittleAddressSpaceEndWithAMemoryBoxAndLoseNothing) {
    NeedCtestEnvironment();
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    // Noise at three qualities: camera-size files from about 5 MB to about 20 MB.
    QImage noise(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(2006);
    for (int y = 0; y < noise.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) row[x] = random.generate() | 0xFF000000u;
    }
    std::vector<std::string> files, pictures;
    for (const int quality : {60, 85, 97}) {
        const QString path = made.filePath(QStringLiteral("KVR%1.JPG").arg(quality));
        ASSERT_TRUE(noise.save(path, "JPG", quality));
        files.push_back(path.toStdString());
        pictures.push_back(ReadAll(path.toStdString()));
        EXPECT_GE(pictures.back().size(), std::size_t(4) << 20) << "a camera-size picture";
    }
    noise = QImage();
    int memoryBoxes = 0, whole = 0;
    // 4 and 8 MB above the need: too little for the larger pictures (each needs its size twice
    // over while it is fetched); 64 MB: room for all of them.
    for (const long extraMb : {4L, 8L, 64L}) {
        const long kb = long(kAddressSpaceNeeded.kb(1)) + extraMb * 1024;
        SCOPED_TRACE("ulimit -v " + std::to_string(kb));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        zel::testing::RunOptions limits;
        limits.addressSpace = kb << 10;
        limits.processors = 1;
        limits.timeoutSeconds = 120;
        std::vector<std::string> after;
        const Outcome o = DownloadAll(dir.path().toStdString(), limits, Card{0, files, true, &after});
        ASSERT_FALSE(o.run.timedOut) << Shown(o);
        ASSERT_EQ(o.run.signal, 0) << Shown(o);
        // Nothing lost: the folder's files and the camera's pictures are the pictures of the
        // start, each once and whole; nothing else is in the folder (no cut file, no temporary).
        std::multiset<std::string> now(after.begin(), after.end());
        for (const auto& e : fs::directory_iterator(dir.path().toStdString() + "/pictures")) {
            EXPECT_TRUE(e.is_regular_file()) << e.path();
            now.insert(ReadAll(e.path().string()));
        }
        EXPECT_TRUE(now == std::multiset<std::string>(pictures.begin(), pictures.end()))
            << "the pictures of the start are not each in the folder or on the camera\n" << Shown(o);
        EXPECT_EQ(o.transcript.find("Unknown Error"), std::string::npos) << Shown(o);
        if (o.run.err.find("ulimit -v") != std::string::npos) {
            // A start that could not go on here (at random, so close to the need): its line.
            EXPECT_EQ(o.run.exitCode, 1) << Shown(o);
            continue;
        }
        if (o.saved == int(pictures.size())) {
            EXPECT_TRUE(after.empty()) << Shown(o);
            EXPECT_EQ(o.transcript.find("MsgBox"), std::string::npos) << Shown(o);
            ++whole;
            continue;
        }
        // One box: its first line names memory, its last says where the download stopped (the
        // camera's names run KVR_0001.JPG on, the saved ones erased) and what is still on it.
        const std::size_t box = o.transcript.find("MsgBox: ");
        ASSERT_NE(box, std::string::npos) << Shown(o);
        EXPECT_EQ(o.transcript.find("MsgBox: ", box + 1), std::string::npos) << "one box\n" << Shown(o);
        const std::string text = o.transcript.substr(box);
        EXPECT_NE(text.substr(0, text.find('\n')).find("memory"), std::string::npos) << text;
        const std::string line = "\nThe download stopped at KVR_000" + std::to_string(o.saved + 1) +
                                 ".JPG: it and the pictures after it are still on the camera.\n";
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), line.size())), line) << text;
        EXPECT_EQ(after.size(), pictures.size() - std::size_t(o.saved)) << Shown(o);
        ++memoryBoxes;
    }
    EXPECT_GT(memoryBoxes, 0) << "no limit of these ran out of memory";
    EXPECT_GT(whole, 0) << "no limit of these left room for the pictures";
}

}  // namespace
}  // namespace dravik
