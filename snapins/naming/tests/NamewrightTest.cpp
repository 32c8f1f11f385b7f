// The snap-in class frame over both in-process snap-ins (FindKor and Namewright, created by
// ProgID from their libraries) and Namewright's naming window on the event orders of the
// host's roads, answered through ScriptedAnswers.
#include "FWKCam2.h"
#include "ScriptedAnswers.h"
#include "SnapInFrame.h"
#include "automation/ErrorRecord.h"
#include "automation/SafeArray.h"
#include "com/ComObject.h"
#include "com/ComRuntime.h"
#include "testing/CtestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace FWKCam2;

namespace {

// Every by-reference argument of the contract, with values a member must not touch.
struct Args {
    std::string dir = "/home/me/Pictures/ä x";
    bool showDialog = true;
    // The bytes include 0x00 and values above 0x7F, so a detour through text or a stop at the
    // first zero would show in the comparison.
    zel::SafeArray pic = zel::SafeArray::fromBytes(std::vector<std::uint8_t>{0xFF, 0xD8, 0x00, 0x7F, 0xFF});
    std::string file = "PIC0001";
    FWKPreviewTypes preview = static_cast<FWKPreviewTypes>(1);
    double total = 307200.5;
    // Stays null: Init is called with no configuration object, and the tests do not compare this
    // field.
    zel::ComPtr<zel::IDispatch> config;
};

// The name serves twice: it marks the failing member in messages, and it is the part of the error
// source that AFailureCarriesTheMembersLabel expects after "FWK_SnapIn_".
struct Member {
    const char* name;
    std::function<void(FWK_SnapIn&, Args&)> call;
};

// The order counts, since one object gets the whole list in a row. BeforeDownloadAll comes after
// BeforeCapture and disarms Namewright again before BeforeFileSave is reached, and Shutdown stands
// last so that the other members meet an object that was not shut down by the list itself.
const std::vector<Member>& Members()
{
    static const std::vector<Member> members = {
        {"AfterCapture", [](FWK_SnapIn& s, Args&) { s.AfterCapture("a"); }},
        {"BeforeCapture", [](FWK_SnapIn& s, Args&) { s.BeforeCapture(); }},
        {"AfterDownloadAll", [](FWK_SnapIn& s, Args& a) { s.AfterDownloadAll(a.dir); }},
        {"BeforeDownloadAll", [](FWK_SnapIn& s, Args& a) { s.BeforeDownloadAll(a.dir, a.showDialog); }},
        {"AfterDownloadPic", [](FWK_SnapIn& s, Args& a) { s.AfterDownloadPic(a.pic); }},
        {"BeforeDownloadPic", [](FWK_SnapIn& s, Args&) { s.BeforeDownloadPic(3); }},
        {"AfterFileSave", [](FWK_SnapIn& s, Args& a) { s.AfterFileSave(a.file); }},
        {"BeforeFileSave", [](FWK_SnapIn& s, Args& a) { s.BeforeFileSave(a.file); }},
        {"AfterUpdatePreview", [](FWK_SnapIn& s, Args&) { s.AfterUpdatePreview(); }},
        {"BeforeUpdatePreview", [](FWK_SnapIn& s, Args& a) { s.BeforeUpdatePreview(a.preview); }},
        {"AfterTimelapseInterval", [](FWK_SnapIn& s, Args& a) { s.AfterTimelapseInterval(a.file); }},
        {"BeforeTimelapseInterval", [](FWK_SnapIn& s, Args&) { s.BeforeTimelapseInterval(); }},
        {"AfterTimelapseStart", [](FWK_SnapIn& s, Args&) { s.AfterTimelapseStart(); }},
        {"BeforeTimelapseStart", [](FWK_SnapIn& s, Args&) { s.BeforeTimelapseStart(); }},
        {"AfterTimelapseStop", [](FWK_SnapIn& s, Args&) { s.AfterTimelapseStop(); }},
        {"BeforeTimelapseStop", [](FWK_SnapIn& s, Args&) { s.BeforeTimelapseStop(); }},
        {"AfterMotionDetected", [](FWK_SnapIn& s, Args& a) { s.AfterMotionDetected(a.file, "r1", 12.0, a.total); }},
        {"BeforeMotionDetected", [](FWK_SnapIn& s, Args&) { s.BeforeMotionDetected(); }},
        {"AfterMotionDetectionStart", [](FWK_SnapIn& s, Args&) { s.AfterMotionDetectionStart(); }},
        {"BeforeMotionDetectionStart", [](FWK_SnapIn& s, Args&) { s.BeforeMotionDetectionStart(); }},
        {"AfterMotionDetectionStop", [](FWK_SnapIn& s, Args&) { s.AfterMotionDetectionStop(); }},
        {"BeforeMotionDetectionStop", [](FWK_SnapIn& s, Args&) { s.BeforeMotionDetectionStop(); }},
        {"Init", [](FWK_SnapIn& s, Args& a) { s.Init(a.config); }},
        {"GetMenuInfo", [](FWK_SnapIn& s, Args&) { s.GetMenuInfo(); }},
        {"HandleMenu", [](FWK_SnapIn& s, Args&) { s.HandleMenu("mnuOther", "c", "t"); }},
        {"Shutdown", [](FWK_SnapIn& s, Args&) { s.Shutdown(); }},
    };
    return members;
}

// A snap-in on the frame whose every hook fails, as a fault inside a snap-in would.
class FailingSnapIn : public zel::ComObject<FailingSnapIn, snapin::SnapInFrame> {
protected:
// The property macros expand to nothing, so only the methods in the member list get an override.
// ZEL_METHOD turns each of them into an On hook that throws the same record, whose five values the
// test looks for again on the other side of the frame.
#define ZEL_GET(name, id, R, ...)
#define ZEL_LET(name, id, ...)
#define ZEL_SET(name, id, ...)
#define ZEL_METHOD(name, id, R, ...)                                                        \
    ZEL_PP_TYPE(R) On##name(ZEL_FOR_EACH_COMMA(ZEL_PP_PARAM_TYPE, __VA_ARGS__)) override    \
    {                                                                                       \
        throw zel::ErrorRecord(9001, "frmMain.Inner", "refused", "help.txt", 77);           \
    }
#include "FWK_SnapIn.members"
#include "com/DescribeEnd.h"
};

// Gives each test its own temporary folder for script and transcript. A test calls Script before
// it causes a window, because the answers come from an event filter that Script installs on the
// application. The filter object is declared after the folder and so is destroyed before the
// folder is removed.
class SnapIns : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void Script(const std::string& lines)
    {
        QFile f(dir.filePath("script"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(lines.c_str());
        // Closed first, so that the lines are flushed to the file before ScriptedAnswers gets its
        // path.
        f.close();
        answers.reset(new zel::forms::ScriptedAnswers(dir.filePath("script"), dir.filePath("transcript")));
        qApp->installEventFilter(answers.get());
    }
    std::string Transcript()
    {
        QFile f(dir.filePath("transcript"));
        // If the file cannot be opened, readAll gives nothing and the text is empty, which a test
        // counting windows reports as zero shown.
        f.open(QIODevice::ReadOnly);
        return f.readAll().toStdString();
    }
    QTemporaryDir dir;
    std::unique_ptr<zel::forms::ScriptedAnswers> answers;
};

}  // namespace

TEST_F(SnapIns, EveryMemberLeavesItsArgumentsAsTheyCame)
{
    Script("");  // a naming window is answered with Enter: the proposal goes back as it is
    for (const char* progId : {"FindKor1.CFWKSnapIn", "Namewright1.CFWKSnapIn"}) {
        auto snapIn = zel::ComRuntime::CreateObjectAs<FWK_SnapIn>(progId);
        ASSERT_TRUE(snapIn) << progId;
        // Shutdown before FWKCommand was ever set, and twice, does no harm.
        snapIn->Shutdown();
        snapIn->Shutdown();
        Args args;
        // Built separately instead of copied from args, so the expected values cannot share
        // storage with the ones handed to the members.
        const Args original;
        // The arguments are not reset between members. Once one is changed, the later members
        // report it too, so the first name in the output is the member that did it.
        for (const Member& m : Members()) {
            m.call(*snapIn, args);
            EXPECT_EQ(args.dir, original.dir) << progId << " " << m.name;
            EXPECT_EQ(args.showDialog, original.showDialog) << progId << " " << m.name;
            EXPECT_EQ(args.pic.bytes(), original.pic.bytes()) << progId << " " << m.name;
            EXPECT_EQ(args.file, original.file) << progId << " " << m.name;
            EXPECT_EQ(args.preview, original.preview) << progId << " " << m.name;
            EXPECT_EQ(args.total, original.total) << progId << " " << m.name;
        }
        // Shutdown was also the last entry of the list, so this call again meets an object already
        // shut down.
        snapIn->Shutdown();
    }
    // GetMenuInfo: Namewright adds no items.
    auto namewright = zel::ComRuntime::CreateObjectAs<FWK_SnapIn>("Namewright1.CFWKSnapIn");
    EXPECT_TRUE(namewright->GetMenuInfo().isEmpty());
    // Namewright gets the texts of a menu item that is not its own and must answer that it did not
    // handle it.
    EXPECT_FALSE(namewright->HandleMenu("mnuSnapIns", "Find Korvath Strings", "show_findkor"));
}

TEST_F(SnapIns, AFailureCarriesTheMembersLabel)
{
    // Created directly from the class, with no ProgID and no library involved.
    auto snapIn = FailingSnapIn::create();
    Args args;
    for (const Member& m : Members()) {
        try {
            m.call(*snapIn, args);
            // Records the failure without leaving the test, so the remaining members are still
            // tried.
            ADD_FAILURE() << m.name << " did not fail";
        } catch (const zel::ErrorRecord& e) {
            EXPECT_EQ(e.number(), 9001);
            // For Init this is "CFWKSnapIn.FWK_SnapIn_Init!frmMain.Inner". The class here is
            // FailingSnapIn, so the prefix is the frame's fixed label and not the name of the
            // derived class.
            EXPECT_EQ(e.source(), std::string("CFWKSnapIn.FWK_SnapIn_") + m.name + "!frmMain.Inner");
            EXPECT_EQ(e.description(), "refused");
            EXPECT_EQ(e.helpFile(), "help.txt");
            EXPECT_EQ(e.helpContext(), 77);
        }
    }
    // FWKCommand is not wrapped and keeps the object.
    zel::ComPtr<FWK_Command> none;
    // A null reference must be accepted as well.
    EXPECT_NO_THROW(snapIn->putref_FWKCommand(none));
}

// Plays the host's event sequences against one object and compares the name that comes back. The
// script lines are used up in order, so an unexpected window would take the answer meant for a
// later one and shift the results after it.
TEST_F(SnapIns, NamewrightAsksOnlyForCapturedPictures)
{
    // One line per naming window shown, in order of showing.
    Script("frmMain set:txtNamewright=Holiday click:cmdAction(0)\n"
           "frmMain set:txtNamewright=Enter-name key:{Enter}\n"
           "frmMain close\n"
           "frmMain set:txtNamewright= click:cmdAction(0)\n"
           "frmMain set:txtNamewright=../x click:cmdAction(0)\n"
           "frmMain set:txtNamewright=second click:cmdAction(0)\n");
    auto s = zel::ComRuntime::CreateObjectAs<FWK_SnapIn>("Namewright1.CFWKSnapIn");
    zel::SafeArray pic = zel::SafeArray::fromBytes(std::vector<std::uint8_t>{1, 2});
    // The events of one capture with its download. BeforeCapture arms the snap-in, and
    // BeforeFileSave may rewrite name through its reference; the later events and the caller get
    // the rewritten name.
    auto captureWithDownload = [&](const std::string& proposal) {
        std::string name = proposal;
        s->BeforeCapture();
        s->BeforeDownloadPic(1);
        s->AfterDownloadPic(pic);
        s->BeforeFileSave(name);
        s->AfterFileSave(name);
        s->AfterCapture(name);
        return name;
    };
    // A preview raises BeforeFileSave too. Only the BeforeUpdatePreview ahead of it keeps the
    // window away, so that call has to stay first.
    auto preview = [&](const std::string& proposal) {
        std::string name = proposal;
        FWKPreviewTypes size = static_cast<FWKPreviewTypes>(0);
        s->BeforeUpdatePreview(size);
        s->BeforeDownloadPic(0);
        s->BeforeFileSave(name);
        s->AfterUpdatePreview();
        return name;
    };
    // A preview before any capture: no window.
    EXPECT_EQ(preview("preview"), "preview");
    EXPECT_EQ(captureWithDownload("PIC0001"), "Holiday");
    // The script presses Enter here instead of clicking, which works because OK is the default
    // button.
    EXPECT_EQ(captureWithDownload("PIC0002"), "Enter-name");
    EXPECT_EQ(captureWithDownload("PIC0003"), "PIC0003");  // close box: the proposal stays
    EXPECT_EQ(captureWithDownload("PIC0004"), "");  // an empty answer is handed back as it is
    EXPECT_EQ(captureWithDownload("PIC0005"), "x");        // no way out of the target folder
    // Capture without download keeps it armed; a preview disarms it; so does download-all.
    s->BeforeCapture();
    s->AfterCapture("");
    EXPECT_EQ(preview("preview"), "preview");
    std::string dir = "/d";
    bool show = false;
    // Armed again on purpose, since the preview above had already disarmed it; otherwise the
    // download of all pictures would prove nothing.
    s->BeforeCapture();
    s->BeforeDownloadAll(dir, show);
    std::string name = "ALL0001";
    s->BeforeFileSave(name);
    EXPECT_EQ(name, "ALL0001");
    // A timelapse shot is a capture.
    s->BeforeTimelapseInterval();
    // The object was disarmed by BeforeDownloadAll; the BeforeCapture inside this call arms it
    // again, and the window takes the sixth and last script line.
    EXPECT_EQ(captureWithDownload("TL0007"), "second");

    const std::string transcript = Transcript();
    std::size_t shown = 0;
    // Each search starts one character after the previous hit, so every entry is counted once. Six
    // entries match the six captureWithDownload calls, which shows that the previews and the
    // download of all pictures opened no window.
    for (std::size_t at = transcript.find("frmMain: File name:"); at != std::string::npos;
         at = transcript.find("frmMain: File name:", at + 1))
        ++shown;
    EXPECT_EQ(shown, 6u) << transcript;
    s->Shutdown();
}

TEST_F(SnapIns, TheNamingWindowShowsTheProposalSelected)
{
    // What the user sees, kept as a picture beside the build for a look.
    Script("frmMain click:cmdAction(0)\n");
    auto s = zel::ComRuntime::CreateObjectAs<FWK_SnapIn>("Namewright1.CFWKSnapIn");
    QImage shot;
    QLineEdit* box = nullptr;
    // Queued before BeforeFileSave, because that call blocks in the window's modal loop. The timer
    // fires inside that loop, while the window is on screen and the locals captured by reference
    // still exist.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "frmMain" && w->isVisible()) {
                box = w->findChild<QLineEdit*>("txtNamewright");
                EXPECT_EQ(w->windowTitle().toStdString(), "Namewright Snap-In");
                // The selection equals the whole proposal only if the text was set before the
                // window was shown and showEvent then selected it.
                EXPECT_EQ(box->selectedText().toStdString(), "PIC0042");
                shot = w->grab().toImage();
            }
    });
    std::string name = "PIC0042";
    s->BeforeCapture();
    s->BeforeFileSave(name);
    EXPECT_EQ(name, "PIC0042");
    // The checks in the timer run only for a visible frmMain. A box that is still null means that
    // none was found and that they were skipped.
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(shot.isNull());
    shot.save(QDir(QString::fromUtf8(zel::testing::buildDir().c_str())).filePath("namewright-window.png"));
    s->Shutdown();
}

int main(int argc, char** argv)
{
    // Widgets and qApp need the application object, so it is created before the tests run and
    // outlives them.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
