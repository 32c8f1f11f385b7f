// Camera creation and the camera dialogs offscreen, answered by the forms layer's scripted
// answers: a copy of the build's test registry (where the USB control is registered), the
// simulator daemon's driver devices and a CamData folder of the test's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextStream>

#include <stdlib.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CamSimProcess.h"
#include "FormsRuntime.h"
#include "RecordingCamera.h"
#include "ScriptedAnswers.h"
#include "app/CameraDialogs.h"
#include "app/CreateCamera.h"
#include "app/ShowHelp.h"
#include "app/StatusText.h"
#include "camera/CamData.h"
#include "camera/KnownCameras.h"
#include "CaptureTestWorld.h"
#include "errors/ReportError.h"
#include "registry/RegKey.h"
#include "testing/CtestEnvironment.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

// Keeps the texts in the order they arrive, so a test can compare the whole sequence and notice a
// repeated "Error.", not just the last text shown.
struct StatusLog : IStatusText {
    std::vector<std::string> texts;
    void SetStatusText(const std::string& text) override { texts.push_back(text); }
};

// Every test runs in a temporary folder of its own: SetUp places the test world in it and copies
// the world's registry and device paths, and TearDown leaves the world again. googletest builds a
// new fixture for each test, so the run counter starts at 0 each time.
class CameraDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.path().toStdString();
        // A fatal assertion ends only the function it stands in. The wrapper ends SetUp too, so
        // the paths below are not copied from a world that was only half entered.
        ASSERT_NO_FATAL_FAILURE(world_.Enter(root_));
        registry_ = world_.registry;
        devices_ = world_.devices;
        EnableErrorReports(true);
    }
    void TearDown() override {
        world_.Leave();
    }
    // Runs f with the windows answered by the script; returns the transcript's lines.
    template <class F>
    std::vector<std::string> Answered(const std::string& script, F&& f) {
        // The counter is raised here and only read on the next line, so script and transcript
        // share a number: script1 with transcript1, then script2 with transcript2 when a test
        // calls this again.
        const QString scriptPath = dir_.filePath(QStringLiteral("script%1").arg(++runs_));
        const QString transcript = dir_.filePath(QStringLiteral("transcript%1").arg(runs_));
        {
            // The stream is a temporary that flushes at the end of its statement, and the file
            // closes at the end of this block. The script is therefore completely written before
            // its path is handed on.
            QFile file(scriptPath);
            file.open(QIODevice::WriteOnly);
            QTextStream(&file) << QString::fromStdString(script);
        }
        zel::forms::ScriptedAnswers answers(scriptPath, transcript);
        // Installed on the application object, the filter sees the events of windows that f opens
        // by itself, such as a dialog created deep inside CreateCamera.
        qApp->installEventFilter(&answers);
        f();
        qApp->removeEventFilter(&answers);
        std::vector<std::string> lines;
        std::ifstream in(transcript.toStdString());
        // A transcript that was never written reads like an empty one, since getline fails at
        // once. An empty result therefore stands for "no window was recorded", which some tests
        // rely on.
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static std::string Value(const char* name) {
        zel::RegKey key;
        // Returned when the key cannot be opened, so that case differs from a value stored as an
        // empty string.
        std::string v = "<missing>";
        if (key.Open(zel::HKEY_CURRENT_USER, kDravikKey) == 0) key.GetString(name, v);
        return v;
    }
    static void SetValue(const char* name, const std::string& v) {
        zel::RegKey key;
        key.Create(zel::HKEY_CURRENT_USER, kDravikKey);
        key.SetString(name, v);
    }
    static std::string TypeS() {
        zel::RegKey key;
        std::string v;
        // This is another key than the one Value() reads. If it cannot be opened the result is
        // empty, and the callers' search for a model name in it then fails as it should.
        if (key.Open(zel::HKEY_CURRENT_USER, "SOFTWARE\\Korvath\\Yarv\\SupportedCamera") == 0) key.GetString("Type_S", v);
        return v;
    }
    static std::vector<std::string> Windows(const std::vector<std::string>& transcript) {
        std::vector<std::string> names;
        // The window's name is the part before the first colon. A line without a colon is kept
        // whole, because find gives npos and substr then runs to the end.
        for (const auto& line : transcript) names.push_back(line.substr(0, line.find(':')));
        return names;
    }
    std::unique_ptr<camsimtest::CamSimProcess> Daemon(const std::string& profiles, int cameras = 1) {
        // Starts the simulator on the folder the test world uses for devices. Several profiles go
        // into one string separated by commas, as in "varnel,generic" with two cameras. The caller
        // keeps the returned pointer for as long as the test needs the devices.
        auto d = std::make_unique<camsimtest::CamSimProcess>(std::vector<std::string>{
            "--dir", devices_, "--pictures", "2", "--profile", profiles, "--cameras", std::to_string(cameras)});
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the line begins with "ready". It has to be EXPECT: the fatal ASSERT forms cannot be used
        // in a function that returns a value.
        EXPECT_EQ(d->FirstLine().rfind("ready", 0), 0u) << d->FirstLine();
        return d;
    }

    // Declared before world_ and so destroyed after it: the folder is still there while the
    // world's members are torn down.
    QTemporaryDir dir_;
    std::string root_, registry_, devices_;
    CaptureTestWorld world_;
    int runs_ = 0;
};

TEST_F(CameraDialogsTest, FirstStartAsksAndStoresTheChoice) {
    auto daemon = Daemon("gorwin");
    CCamera* camera = nullptr;
    // With no type stored, the interactive call opens the type dialog. The script picks an entry
    // in list 1098 and presses button 1, which accepts.
    auto transcript = Answered("CSelectCameraTypeDlg select:1098=\"Gorwin Ultra Zoom\" click:1\n",
                               [&] { camera = CreateCamera(nullptr, nullptr, true); });
    // CreateCamera hands over a raw pointer that the test must free. It is wrapped before the
    // first ASSERT, which would leave the function, and after the daemon, so the camera is
    // destroyed while the simulator object still exists.
    std::unique_ptr<CCamera> owned(camera);
    ASSERT_EQ(Windows(transcript), std::vector<std::string>{"CSelectCameraTypeDlg"});
    EXPECT_NE(transcript[0].find("Welcome to Dravik."), std::string::npos);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetCameraModel(), "GorwinUZ");
    EXPECT_EQ(camera->GetDisplayName(), "Gorwin Ultra Zoom");
    EXPECT_EQ(Value("LastUsedCamera"), "Gorwin Ultra Zoom");
    EXPECT_EQ(Value("LastUsedCameraType"), "KOR_SDK3.0");
    EXPECT_NE(TypeS().find("GorwinUZ"), std::string::npos);
    EXPECT_EQ(camera->Connect(), 1);
    EXPECT_EQ(camera->Disconnect(), 0);
}

TEST_F(CameraDialogsTest, AStoredTypeInAnyCaseConnectsWithoutAsking) {
    auto daemon = Daemon("gorwin");
    // The type dialog stores this type as "KOR_SDK3.0"; the lower-case form here shows that the
    // lookup must ignore case.
    SetValue("LastUsedCameraType", "kor_sdk3.0");
    CCamera* camera = nullptr;
    // The script is empty on purpose: the camera must come from the stored type alone, and the
    // empty transcript below confirms that no window appeared.
    auto transcript = Answered("", [&] { camera = CreateCamera(nullptr, nullptr, true); });
    std::unique_ptr<CCamera> owned(camera);
    EXPECT_TRUE(transcript.empty());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetCameraModel(), "GorwinUZ");
}

TEST_F(CameraDialogsTest, AStoredTypeWithoutCameraAsksAgainAndCancelChangesNothing) {
    // No daemon is started, so the stored type is a known one but there is no device behind it.
    // The interactive call falls back to the type dialog, which opens with the reason as its text.
    SetValue("LastUsedCameraType", "KOR_SDK3.0");
    SetValue("LastUsedCamera", "Gorwin Ultra Zoom");
    CCamera* camera = nullptr;
    auto transcript = Answered("CSelectCameraTypeDlg click:2\n", [&] { camera = CreateCamera(nullptr, nullptr, true); });
    EXPECT_EQ(camera, nullptr);
    ASSERT_EQ(Windows(transcript), std::vector<std::string>{"CSelectCameraTypeDlg"});
    EXPECT_NE(transcript[0].find("Cannot connect to the camera."), std::string::npos);
    // Both values are still those stored at the start: cancelling must not erase or replace the
    // last camera that worked.
    EXPECT_EQ(Value("LastUsedCamera"), "Gorwin Ultra Zoom");
    EXPECT_EQ(Value("LastUsedCameraType"), "KOR_SDK3.0");
    // Not interactive: the failure reaches the caller.
    EXPECT_THROW(CreateCamera(nullptr, "KOR_SDK3.0", false), _kor_take_error);
    // A caller that does not ask the user has two outcomes to handle: a known type without a
    // camera throws, while a type that is not known gives a null pointer.
    EXPECT_EQ(CreateCamera(nullptr, "KOR_SDK9.9", false), nullptr);
}

TEST_F(CameraDialogsTest, TheStoredNameIsSelectedByItsBeginning) {
    // "Gorwin" is enough to pick "Gorwin Ultra Zoom", and "marvik zoom" finds its entry in spite
    // of the case. "Gone Camera" begins no entry, so nothing may be selected in its place.
    struct Case {
        const char* stored;
        const char* selected;  // "" for none (OK disabled)
    } cases[] = {{"Gorwin", "Gorwin Ultra Zoom"}, {"marvik zoom", "Marvik Zoom"}, {"Gone Camera", ""}};
    for (const Case& c : cases) {
        SetValue("LastUsedCamera", c.stored);
        CCamera* slot = nullptr;
        CSelectCameraTypeDlg dialog(142, "", slot, nullptr);
        auto* list = dialog.findChild<QComboBox*>(QStringLiteral("1098"));
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("1"));
        ASSERT_TRUE(list && ok);
        EXPECT_EQ(list->currentText().toStdString(), c.selected) << c.stored;
        // The first character of the expected name is zero only for the empty string, so OK must
        // be enabled exactly when an entry is selected.
        EXPECT_EQ(ok->isEnabled(), *c.selected != 0) << c.stored;
        // Each of these entries carries its camera type as item data behind the visible name. The
        // types are grouped, with SDK 2.0 at the top and 3.0 at the bottom, so a test can reach a
        // 3.0 camera through the last entry.
        EXPECT_EQ(list->itemData(0).toString().toStdString(), "KOR_SDK2.0");
        EXPECT_EQ(list->itemData(list->count() - 1).toString().toStdString(), "KOR_SDK3.0");
    }
}

TEST_F(CameraDialogsTest, HelpOpensTheProgramsHelpOnPreparingTheCamera) {
    // The folder is set outside the dialog and outlives it, so the test puts it back to empty at
    // the end. Here it points into the source tree, where the help page is read from.
    SetHelpFolder(zel::testing::sourceDir() + "/capture/app");
    CCamera* slot = nullptr;
    CSelectCameraTypeDlg dialog(142, "", slot, nullptr);
    auto* help = dialog.findChild<QPushButton*>(QStringLiteral("1099"));
    ASSERT_NE(help, nullptr);
    help->click();
    QWidget* window = HelpWindow(&dialog);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->parentWidget(), &dialog) << "the dialog's own help window";
    auto* page = window->findChild<QTextBrowser*>(QStringLiteral("txtHelp"));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->source().isLocalFile());
    EXPECT_EQ(page->source().fileName().toStdString(), "Dravik.htm");
    // The page is opened at an anchor, so renaming that anchor in the help page means changing the
    // dialog as well.
    EXPECT_EQ(page->source().fragment().toStdString(), "PREPARING_CAMERA");
    CHtmlHelpOwner::CloseAll();
    // After closing, the lookup must give null and not a pointer to the window that is gone.
    EXPECT_EQ(HelpWindow(&dialog), nullptr);
    SetHelpFolder("");
}

TEST_F(CameraDialogsTest, AnUnknownCameraIsUsedUnderItsDescription) {
    auto daemon = Daemon("varnel");
    CCamera* camera = nullptr;
    // The script answers the unknown camera's window first, yet the transcript lists the type
    // dialog first: the question comes up while the type dialog is already open and has to be
    // settled before that one can be accepted.
    auto transcript = Answered(
        "CUnknownCameraDlg set:1067=\"My Varnel\" click:1\nCSelectCameraTypeDlg click:1\n",
        [&] { camera = CreateCamera(nullptr, nullptr, true); });
    std::unique_ptr<CCamera> owned(camera);
    EXPECT_EQ(Windows(transcript), (std::vector<std::string>{"CSelectCameraTypeDlg", "CUnknownCameraDlg"}));
    ASSERT_NE(camera, nullptr);
    // The model stays the device's own string, while the display name is what was typed. The "Used
    // Cameras" entry ties the two together, and the type list gets the model, not the typed name.
    EXPECT_EQ(camera->GetCameraModel(), "VarnelZ");
    EXPECT_EQ(camera->GetDisplayName(), "My Varnel");
    EXPECT_EQ(Value("LastUsedCamera"), "My Varnel");
    const auto used = ReadCameraSection("Used Cameras");
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0].cameraId, "VarnelZ");
    EXPECT_EQ(used[0].displayName, "My Varnel");
    EXPECT_NE(TypeS().find("VarnelZ"), std::string::npos);
}

TEST_F(CameraDialogsTest, DoNotUseRemembersOnlyWhenToldNeverToRemind) {
    auto daemon = Daemon("varnel");
    // The order of the cases matters. The first leaves nothing behind, so the device is asked
    // about again (two windows); the second stores an ignored entry, after which only the type
    // dialog opens (one window). Swapped, the entry would silence the question in the other case.
    struct Case {
        const char* answer;
        std::size_t ignored;
        bool askedAgain;
    } cases[] = {{"CUnknownCameraDlg click:1129\n", 0, true}, {"CUnknownCameraDlg set:1128=1 click:1129\n", 1, false}};
    for (const Case& c : cases) {
        auto first = Answered(std::string(c.answer) + "CSelectCameraTypeDlg click:2\n", [&] {
            CCamera* slot = nullptr;
            CSelectCameraTypeDlg(142, "", slot, nullptr).exec();
        });
        EXPECT_EQ(Windows(first), (std::vector<std::string>{"CSelectCameraTypeDlg", "CUnknownCameraDlg"}));
        EXPECT_EQ(ReadCameraSection("Ignored Cameras").size(), c.ignored);
        EXPECT_TRUE(ReadCameraSection("Used Cameras").empty());
        // The script keeps an answer for the unknown camera's window even where none is expected,
        // so an unwanted question shows up as a second window in the transcript.
        auto again = Answered("CUnknownCameraDlg click:2\nCSelectCameraTypeDlg click:2\n", [&] {
            CCamera* slot = nullptr;
            CSelectCameraTypeDlg(142, "", slot, nullptr).exec();
        });
        EXPECT_EQ(Windows(again).size(), c.askedAgain ? 2u : 1u) << c.answer;
    }
}

TEST_F(CameraDialogsTest, TwoUnknownDevicesAreAskedOneAfterTheOther) {
    auto daemon = Daemon("varnel,generic", 2);
    // Each device needs an answer of its own: cancelling the question for the first must not skip
    // the second. That makes three windows with the type dialog.
    auto transcript = Answered("CUnknownCameraDlg click:2\nCUnknownCameraDlg click:2\nCSelectCameraTypeDlg click:2\n", [&] {
        CCamera* slot = nullptr;
        CSelectCameraTypeDlg(142, "", slot, nullptr).exec();
    });
    EXPECT_EQ(Windows(transcript),
              (std::vector<std::string>{"CSelectCameraTypeDlg", "CUnknownCameraDlg", "CUnknownCameraDlg"}));
}

TEST_F(CameraDialogsTest, UnknownCameraDialogReadsItsData) {
    CUnknownCameraDlg dialog("VarnelZ");
    auto* description = dialog.findChild<QLineEdit*>(QStringLiteral("1067"));
    auto* never = dialog.findChild<QCheckBox*>(QStringLiteral("1128"));
    auto* use = dialog.findChild<QPushButton*>(QStringLiteral("1"));
    auto* dontUse = dialog.findChild<QPushButton*>(QStringLiteral("1129"));
    ASSERT_TRUE(description && never && use && dontUse);
    EXPECT_EQ(description->text().toStdString(), "VarnelZ");
    never->setChecked(true);
    // Asking never to be reminded contradicts using the camera, so ticking the box takes the Use
    // button away.
    EXPECT_FALSE(use->isEnabled());
    description->setText("");
    dontUse->click();
    // Declining also closes the dialog as accepted. The result code alone therefore does not say
    // what was chosen; a caller has to ask UseCamera() as well.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.UseCamera());
    EXPECT_TRUE(dialog.NeverRemind());
    EXPECT_EQ(dialog.GetDescription(), "VarnelZ");  // an empty description is the device's string
}

// A camera whose control fails with no error of the program's (memory that ran out, a foreign
// exception, no exception class) when it starts and when it names itself.
class ForeignFailingCamera : public testing::TestCamera {
public:
    ForeignFailingCamera(zel::ComPtr<testing::ScriptedControl> c, std::function<void()> raise)
        : TestCamera(std::move(c)), raise_(std::move(raise)) {}
    void InitCameraControl(bool, QWidget*) override { raise_(); }
    // The empty string is returned only if raise_ comes back; each of the failures used below
    // throws, so the caller never gets a name.
    std::string GetDisplayName() override {
        raise_();
        return {};
    }

private:
    std::function<void()> raise_;
};

// The camera type dialog's two catches (the camera it was given naming itself, the chosen type
// starting) show the box that names the failure, "Error." in the status bar, and drop the
// camera.
TEST_F(CameraDialogsTest, AForeignFailureOfTheCameraIsNamedInTheTypeDialog) {
    // The box depends on what was thrown: memory that ran out has a message of its own, a standard
    // exception adds its what() text below "Unknown Error", and a thrown int has no text, so only
    // the heading and the blank line remain.
    struct Failure {
        const char* label;
        std::function<void()> raise;
        std::string box;
    } failures[] = {
        {"memory", [] { throw std::bad_alloc(); }, "Error: Not enough memory is available to process this command.(0x08)\n"},
        {"another exception", [] { throw std::runtime_error("the control's window is gone"); },
         "Unknown Error\n\nthe control's window is gone"},
        {"no exception class", [] { throw 42; }, "Unknown Error\n\n"},
    };
    std::vector<std::string> boxes;
    // The hook stands in for the user and answers every box with 1. It writes to the local list
    // above, which is why it has to be removed before the test returns.
    zel::forms::setMessageBoxHook([&](const QString& text, const QString&, int) {
        boxes.push_back(text.toStdString());
        return 1;
    });
    auto control = zel::makeObject<testing::ScriptedControl>();
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.label);
        // Supplies the camera for the type chosen later, so accept() meets the same failure when
        // the new camera starts. The camera put in the slot below fails earlier, when the dialog's
        // constructor asks for its name.
        SetCameraClassMaker([&](bool) { return new ForeignFailingCamera(control, f.raise); });
        StatusLog status;
        boxes.clear();
        CCamera* slot = new ForeignFailingCamera(control, f.raise);
        // The slot goes in by reference, and the constructor sets it to null when the camera
        // fails. The test must not delete that camera itself.
        CSelectCameraTypeDlg dialog(142, "", slot, nullptr, &status);
        EXPECT_EQ(slot, nullptr) << "the camera that failed is dropped";
        EXPECT_EQ(boxes, std::vector<std::string>{f.box});
        auto* list = dialog.findChild<QComboBox*>(QStringLiteral("1098"));
        ASSERT_TRUE(list);
        list->setCurrentIndex(list->count() - 1);  // a USB camera type
        // Only the boxes are cleared between the two failures, so each comparison covers one of
        // them. The status log runs on, which is why it holds "Error." twice at the end.
        boxes.clear();
        // accept() is public in QDialog, so calling through the base works whatever access the
        // dialog gives its override. The call is virtual and still reaches the dialog's own
        // version.
        static_cast<QDialog&>(dialog).accept();
        EXPECT_EQ(boxes, std::vector<std::string>{f.box});
        EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(status.texts, (std::vector<std::string>{"Error.", "Error."}));
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }
    // The maker and the box hook both refer to locals of this test and would outlive them, so they
    // are reset before it ends.
    SetCameraClassMaker(nullptr);
    zel::forms::setMessageBoxHook({});
}

TEST_F(CameraDialogsTest, TheOwnerNoticeIsShownOnceForItsModelOnly) {
    auto control = zel::makeObject<testing::ScriptedControl>();
    testing::TestCamera other(control);
    other.SetModel("QuarnelZ");
    testing::TestCamera camera(control);
    camera.SetModel("SevrinZ/QuarnelZ");
    // Three calls, one window: the model "QuarnelZ" alone does not bring the notice up,
    // "SevrinZ/QuarnelZ" does, and the value NoQuarnelMsg, set to 1 by then, holds back the third
    // call.
    auto transcript = Answered("", [&] {
        ShowOwnerNoticeOnce(other);
        ShowOwnerNoticeOnce(camera);
        ShowOwnerNoticeOnce(camera);
    });
    EXPECT_EQ(Windows(transcript), std::vector<std::string>{"CNoticeDlg"});
    zel::RegKey key;
    std::uint32_t shown = 0;
    ASSERT_EQ(key.Open(zel::HKEY_CURRENT_USER, kDravikKey), 0);
    EXPECT_EQ(key.GetDWord("NoQuarnelMsg", shown), 0);
    EXPECT_EQ(shown, 1u);
    // From the Help menu: the notice without its closing remark, the registry untouched.
    key.Close();
    {
        zel::RegKey k;
        k.Create(zel::HKEY_CURRENT_USER, kDravikKey);
        // The mark left by the first part has to go. Otherwise the last check could not tell
        // whether the menu's notice had written it.
        k.DeleteValue("NoQuarnelMsg");
    }
    transcript = Answered("", [&] { ShowOwnerNotice(nullptr); });
    ASSERT_EQ(Windows(transcript), std::vector<std::string>{"CNoticeDlg"});
    EXPECT_EQ(transcript[0].find("This notice is shown once"), std::string::npos);
    zel::RegKey k;
    k.Open(zel::HKEY_CURRENT_USER, kDravikKey);
    // A read that succeeds returns 0, so any other result means the value is still absent. The
    // notice opened from the menu must not use up the one shown automatically.
    EXPECT_NE(k.GetDWord("NoQuarnelMsg", shown), 0);
}

}  // namespace
}  // namespace dravik

int main(int argc, char** argv) {
    // Qt needs the application object before a widget is built, and Answered reaches it through
    // qApp. It also takes Qt's own options out of the arguments before googletest reads the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
