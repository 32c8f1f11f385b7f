// The error window, the message boxes of DisplayError, localising windows, positions, column
// widths and frame metrics (offscreen Qt).
#include "TestFolder.h"
#include "CMiscUtils.h"
#include "CUserErr.h"
#include "EscapedErrorDisplay.h"
#include "FakeSettings.h"
#include "FormsApplication.h"
#include "FormsRuntime.h"
#include "ScriptedAnswers.h"
#include "frmDisplayError.h"
#include "WindowTexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace zel;

namespace {

// Reads the items in list order; this works while the list is hidden too.
std::vector<std::string> listLines(QListWidget* lv) {
    std::vector<std::string> out;
    for (int i = 0; i < lv->count(); ++i) out.push_back(lv->item(i)->text().toStdString());
    return out;
}

// Runs `during` while the error window of err is shown modally, then clicks OK.
void whileShown(CUserErr& err, const std::function<void(frmDisplayError*)>& during) {
    // The timer fires once the modal loop inside DisplayError handles events, so this must be
    // called before DisplayError. The function is copied into the timer, but err is held by
    // reference and has to live until the window is closed.
    QTimer::singleShot(0, [&err, during] {
        frmDisplayError* w = err.errorWindow();
        ASSERT_NE(w, nullptr);
        during(w);
        // This click ends the modal loop. Without it DisplayError would not return and the test
        // would hang.
        w->cmdAction(0)->click();
    });
}

// While an object of this type exists, message boxes and beeps are recorded instead of reaching
// the desktop, and each box is answered with 1. A box is kept as "caption|text|style". The hooks
// point into this object, so the destructor takes them out before the two lists go away.
struct Boxes {
    std::vector<std::string> shown;
    std::vector<unsigned> beeps;
    Boxes() {
        forms::setMessageBoxHook([this](const QString& t, const QString& c, int s) {
            shown.push_back(c.toStdString() + "|" + t.toStdString() + "|" + std::to_string(s));
            return 1;
        });
        forms::setBeepHook([this](unsigned b) { beeps.push_back(b); });
    }
    ~Boxes() {
        forms::setMessageBoxHook({});
        forms::setBeepHook({});
    }
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

TEST(ErrorWindow, ListsTheChainInnermostFirst) {
    struct Case { std::string source; std::vector<std::string> lines; };
    // The last name in the source is the one that threw, so it heads the list. "!!" has nothing
    // but empty parts and gives no line at all, and a name without a closing "!" counts like one
    // with it.
    const Case cases[] = {
        {"A!B!", {"thrown by - B", "called by - A"}},
        {"frmMain.tb_ButtonClick!CApplication.CapturePic!CBase.CapturePic!",
         {"thrown by - CBase.CapturePic", "called by - CApplication.CapturePic", "called by - frmMain.tb_ButtonClick"}},
        {"!!", {}},
        {"Lonely", {"thrown by - Lonely"}},
    };
    for (const auto& c : cases) {
        CUserErr err;
        std::vector<std::string> seen;
        // The list is read without switching the view: it is filled at activation, while it is
        // still hidden.
        whileShown(err, [&](frmDisplayError* w) { seen = listLines(w->lv()); });
        err.DisplayError(ErrorRecord(1030, c.source, "Snap-in failed"));
        EXPECT_EQ(seen, c.lines) << c.source;
        // Once DisplayError has returned, the error object no longer offers a window.
        EXPECT_EQ(err.errorWindow(), nullptr);
    }
}

TEST(ErrorWindow, ViewsCopyEscapeAndClosing) {
    std::string log = (testFolder("window") / "window.log").string();
    std::filesystem::remove(log);
    CUserErr err;
    err.OpenLog(log);
    err.setLogErrors(true);
    Boxes boxes;
    whileShown(err, [&](frmDisplayError* w) {
        EXPECT_EQ(w->windowTitle(), "Error");
        EXPECT_EQ(w->lblErrorNumber()->text(), "1030");
        EXPECT_EQ(w->lbl()->text(), "Snap-in failed");
        EXPECT_EQ(w->cmdAction(1)->text(), "&View Source");
        EXPECT_TRUE(w->lv()->isHidden());
        // The caption names the view the next click leads to, so it changes along with the view:
        // "&View Source" over the description, "&View Description" over the list.
        w->cmdAction(1)->click();
        EXPECT_FALSE(w->lv()->isHidden());
        EXPECT_TRUE(w->lbl()->isHidden());
        EXPECT_EQ(w->cmdAction(1)->text(), "&View Description");
        w->cmdAction(1)->click();
        EXPECT_TRUE(w->lv()->isHidden());

        // Escape copies and leaves the window open; a user's close is refused.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(w, &esc);
        EXPECT_TRUE(w->isVisible());
        // The list is hidden again at this point, and still the copy holds its lines.
        EXPECT_EQ(forms::clipboardText().toStdString(),
                  "Number: 1030\r\nDescription: Snap-in failed\r\nthrown by - B\r\ncalled by - A");
        // This goes through closeEvent() with mode 0. OK has not been clicked, so the event is
        // ignored and the window stays, but the attempt is logged.
        w->close();
        EXPECT_TRUE(w->isVisible());
    });
    err.DisplayError(ErrorRecord(1030, "A!B!", "Snap-in failed"));
    EXPECT_EQ(boxes.beeps, std::vector<unsigned>{0x30});
    err.CloseLog();

    std::string text = readFile(log);
    size_t record = text.find("\"A!B!\",1030,\"Snap-in failed\"");
    size_t refused = text.find("\"frmDisplayError\",0,\"Form_QueryUnload,0\"");
    size_t closed = text.find("\"frmDisplayError\",0,\"Form_QueryUnload,1\"");
    size_t ended = text.find("\"frmDisplayError\",0,\"terminated\"");
    ASSERT_NE(record, std::string::npos);
    ASSERT_NE(refused, std::string::npos);
    ASSERT_NE(closed, std::string::npos);
    ASSERT_NE(ended, std::string::npos);
    // The order in the file follows the window's life: the error is logged first, then the refused
    // close with mode 0, then the one through OK with mode 1, and last the message from the
    // destructor.
    EXPECT_LT(record, refused);
    EXPECT_LT(refused, closed);
    EXPECT_LT(closed, ended);
}

TEST(ErrorWindow, ADescriptionLongerThanItsLinesIsShownWhole) {
    // A snap-in's creation error as the host shows it: its own text, then the component's
    // reason on a second line, longer than the three lines the window was designed for.
    const std::string longer =
        "Could not create Snap-in object.  Snap-in:'Slidora'.\r\nActiveX component can't create object (the local "
        "server of class {DBD61641-3F91-4EA2-BA52-6FA7CBA0E4CC} (org.zel.Server.Slidora1.CFWKSnapin.R740158f08dbb886e) "
        "did not answer: The name org.zel.Server.Slidora1.CFWKSnapin.R740158f08dbb886e was not provided by any "
        ".service files)";
    for (const std::string& description : {std::string("Snap-in failed"), longer}) {
        SCOPED_TRACE(description);
        CUserErr err;
        int height = 0, designed = 0;
        std::vector<forms::CutText> cut;
        int labelBottom = 0, numberTop = 0, numberBottom = 0, buttonsTop = 0;
        whileShown(err, [&](frmDisplayError* w) {
            // Pending layout and paint events are handled first, so the measurements below are
            // those of the finished window.
            QApplication::processEvents();
            // The values are copied out here because the window is gone when DisplayError returns.
            height = w->height();
            designed = int(2205 / forms::twipsPerPixelY(w));
            cut = forms::cutTexts(w);
            labelBottom = w->lbl()->geometry().bottom();
            numberTop = w->lblErrorNumber()->geometry().top();
            numberBottom = w->lblErrorNumber()->geometry().bottom();
            buttonsTop = w->cmdAction(0)->geometry().top();
        });
        err.DisplayError(ErrorRecord(1030, "modMain.LoadSnapIns!Framewick", description));
        // Each text that does not fit its control is reported with the room it needs and the room
        // it has.
        for (const forms::CutText& c : cut)
            ADD_FAILURE() << "cut: " << c.control.toStdString() << " " << c.needed << "/" << c.room;
        // bottom() is the last pixel row inside a control, so "less than" allows controls that
        // touch and rejects those that overlap.
        EXPECT_LT(labelBottom, numberTop);
        EXPECT_LT(numberBottom, buttonsTop);
        if (description == longer)
            EXPECT_GT(height, designed);
        else
            EXPECT_EQ(height, designed);
    }
}

// A second error while the window shows one (an event running during its modal display):
// the window shows the second error and stays until OK; nothing runs the window modally
// inside itself, so Qt reports no recursive call. A third error does the same.
TEST(ErrorWindow, ASecondErrorTakesThePlaceOfTheFirstUntilOK) {
    // The message handler is a plain function pointer and cannot capture a local variable, so the
    // list is static. It is cleared because it would otherwise keep the texts of an earlier run of
    // this test.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings << text; });
    std::string log = (testFolder("second") / "second.log").string();
    std::filesystem::remove(log);
    CUserErr err;
    // setLogErrors is not called here. The window's own messages, such as "terminated", are
    // expected in the log all the same.
    err.OpenLog(log);
    Boxes boxes;
    struct Seen {
        bool visible = false;
        std::string number, text, chain, view;
    };
    std::vector<Seen> seen;
    // Takes down what the window shows at this moment. Without a window it adds an empty entry
    // with visible false, so the number of entries stays the same and the checks below fail on the
    // right one.
    auto look = [&] {
        frmDisplayError* w = err.errorWindow();
        if (!w) return seen.push_back({});
        seen.push_back({w->isVisible(), w->lblErrorNumber()->text().toStdString(), w->lbl()->text().toStdString(),
                        w->lv()->count() ? w->lv()->item(0)->text().toStdString() : "",
                        w->lv()->isHidden() ? w->cmdAction(1)->text().toStdString() : "source view"});
    };
    bool returned = false;
    // This runs inside the modal loop of the first DisplayError at the end of the sequence. That
    // call is still waiting, so the local variables captured by reference remain valid, also for
    // the timer nested inside.
    QTimer::singleShot(0, [&] {
        look();
        err.errorWindow()->cmdAction(1)->click();  // the source view: the second error comes back to the description
        // This call must come back without waiting for OK. The click on OK follows only in the
        // inner timer, which is not even started yet, so a call that waited here would never end.
        err.DisplayError(ErrorRecord(1005, "frmMain.tmr_Timer!frmMain.Forward!", "Image 'p3.jpg' file not found."));
        returned = true;
        look();
        err.DisplayError(ErrorRecord(11, "frmMain.tmr_Timer!", "Division by zero"));
        look();
        // A second timer lets the event loop turn once more, to show that the window does not
        // close by itself after the later errors.
        QTimer::singleShot(0, [&] {
            look();  // still up, after events ran
            err.errorWindow()->cmdAction(0)->click();
        });
    });
    err.DisplayError(ErrorRecord(1005, "frmMain.tmr_Timer!frmMain.Forward!", "Image 'p2.jpg' file not found."));
    qInstallMessageHandler(previous);
    err.CloseLog();

    EXPECT_TRUE(returned);
    // The four entries are the first error, the second, the third, and the third again after
    // events ran.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].text, "Image 'p2.jpg' file not found.");
    EXPECT_TRUE(seen[1].visible);
    EXPECT_EQ(seen[1].number, "1005");
    EXPECT_EQ(seen[1].text, "Image 'p3.jpg' file not found.");
    EXPECT_EQ(seen[1].chain, "thrown by - frmMain.Forward");
    // The source view was on when the second error came. The caption shows that the window went
    // back to the description.
    EXPECT_EQ(seen[1].view, "&View Source");
    EXPECT_EQ(seen[2].number, "11");
    EXPECT_EQ(seen[2].text, "Division by zero");
    EXPECT_TRUE(seen[3].visible);
    EXPECT_EQ(seen[3].text, "Division by zero");
    EXPECT_EQ(err.errorWindow(), nullptr);
    EXPECT_EQ(boxes.beeps, (std::vector<unsigned>{0x30, 0x30, 0x30}));
    for (const QString& w : warnings) EXPECT_FALSE(w.contains("Recursive")) << w.toStdString();
    // One window object: one end logged.
    const std::string text = readFile(log);
    // The first and the last place found are the same, so the word occurs at most once; the next
    // check rules out that it is missing altogether.
    EXPECT_EQ(text.find("terminated"), text.rfind("terminated"));
    EXPECT_NE(text.find("terminated"), std::string::npos);
}

TEST(ErrorWindow, CopyWithEmptyChainHasTwoLines) {
    CUserErr err;
    whileShown(err, [&](frmDisplayError* w) { w->cmdAction(2)->click(); });
    err.DisplayError(ErrorRecord(7, "", "Out of memory"));
    // An empty source gives one empty part, which is skipped. No chain lines follow, and the text
    // does not end in a line break.
    EXPECT_EQ(forms::clipboardText().toStdString(), "Number: 7\r\nDescription: Out of memory");
}

TEST(EscapedErrors, ShownByTheErrorDialogOrOnlyLoggedWhereNothingAnswers) {
    std::string log = (testFolder("escaped") / "escaped.log").string();
    std::filesystem::remove(log);
    CUserErr err;
    err.OpenLog(log);
    err.setLogErrors(true);
    // Connects err with the handling of escaped errors: what handleEscapedError receives below
    // appears in the window of err and in its log.
    EscapedErrorDisplay shown(err);
    struct Case {
        std::exception_ptr error;
        std::int32_t number;
        std::string description;
    };
    // Memory that ran out gets its one line and no window, answered or not: a window needs
    // memory itself.
    const Case cases[] = {
        {std::make_exception_ptr(ErrorRecord(1030, "frmMain.mnuSnapIn_Click!", "Snap-in failed")), 1030, "Snap-in failed"},
        {std::make_exception_ptr(std::runtime_error("a library failed")), 440, "a library failed"},
        {std::make_exception_ptr(std::bad_alloc()), 0, ""},
        {std::make_exception_ptr(42), 440, "Unexpected error."},
    };
    for (const Case& c : cases) {
        // Something answers windows (scripted answers exist): the error dialog shows it.
        {
            // The script file does not exist. That the object is there is enough for windows to
            // count as answered; the buttons are pressed by whileShown.
            forms::ScriptedAnswers answering(QString::fromStdString((testFolder("escaped") / "no-script").string()), {});
            std::int32_t number = 0;
            std::string description;
            // For the case without a window no timer is started. It would find no window when it
            // fired, and its own check would fail.
            if (c.number != 0)
                whileShown(err, [&](frmDisplayError* w) { number = w->Number, description = w->Description; });
            forms::FormsApplication::handleEscapedError(c.error);
            EXPECT_EQ(number, c.number) << c.description;
            EXPECT_EQ(description, c.description);
        }
        // Offscreen and nothing answers (no scripted answers, no message box hook, the tests'
        // switch off for the moment): no window, the error only logged (and on standard error).
        bool opened = false;
        // Should a window open against expectation, it is closed with OK so that the test fails
        // instead of hanging.
        QTimer::singleShot(0, [&] {
            if (frmDisplayError* w = err.errorWindow()) opened = true, w->cmdAction(0)->click();
        });
        // The switch is kept and put back right after the call, since the other tests rely on it.
        const QByteArray testsAnswer = qgetenv(forms::kTestsAnswerWindows);
        qunsetenv(forms::kTestsAnswerWindows);
        forms::FormsApplication::handleEscapedError(c.error);
        qputenv(forms::kTestsAnswerWindows, testsAnswer);
        // Lets the timer above fire now if it has not yet done so; later it would write to a
        // variable that no longer exists.
        QCoreApplication::processEvents();
        EXPECT_FALSE(opened) << c.description;
    }
    err.CloseLog();
    const std::string text = readFile(log);
    std::size_t records = 0;
    for (std::size_t at = text.find("\"Snap-in failed\""); at != std::string::npos; at = text.find("\"Snap-in failed\"", at + 1))
        ++records;
    // The snap-in error passes through twice, once with a window and once without, and each pass
    // has to leave one record.
    EXPECT_EQ(records, 2u) << "shown and unshown errors are both logged";
    EXPECT_NE(text.find("440,\"a library failed\""), std::string::npos);
}

// A script answers the error window by its buttons' array names, as it answers every other
// window: "View Source" and then "OK" are found and pressed.
TEST(EscapedErrors, AScriptPressesTheErrorWindowsButtonsByTheirIndex) {
    const std::filesystem::path folder = testFolder("scripted-error");
    const std::string script = (folder / "answers").string(), transcript = (folder / "transcript").string();
    // One line holds the window's name and then its actions in order. The unnamed stream is closed
    // at the end of this statement, so the script is complete on disk before it is read.
    std::ofstream(script) << "frmDisplayError click:cmdAction(1) read:cmdAction click:cmdAction(0)\n";
    std::filesystem::remove(transcript);
    CUserErr err;
    EscapedErrorDisplay shown(err);
    {
        forms::ScriptedAnswers answering(QString::fromStdString(script), QString::fromStdString(transcript));
        // The script sees windows through this event filter. It is removed again before the object
        // goes out of scope, and the transcript is read after that.
        qApp->installEventFilter(&answering);
        forms::FormsApplication::handleEscapedError(std::make_exception_ptr(std::runtime_error("a library failed")));
        qApp->removeEventFilter(&answering);
    }
    const std::string said = readFile(transcript);
    EXPECT_NE(said.find("frmDisplayError: (cmdAction="), std::string::npos) << said;
    EXPECT_EQ(said.find("no button"), std::string::npos) << said;
}

TEST(DisplayError, NumberBitsChooseTheBox) {
    struct Case { std::int32_t number; std::int32_t style; std::string box; std::string windowNumber; };
    // A style of 64 asks for a box by itself. With style 0 the number decides: 0x20000000 alone
    // makes 5 a warning box, and warning codes, which begin with 0xA, contain that bit. Error
    // codes begin with 0xE, so they have 0x40000000 as well and go to the window, which shows 12
    // without the type bits. -2147024809 is 0x80070057 and has neither bit, so the window shows it
    // in full.
    const Case cases[] = {
        {1030, 64, "Message|text|64", ""},
        {CUserErr::MakeErrorCode(12, zelmtWarning), 0, "Warning|text|48", ""},
        {CUserErr::MakeErrorCode(12, zelmtInformational), 0, "Message|text|64", ""},
        {5 | 0x20000000, 0, "Warning|text|48", ""},
        {CUserErr::MakeErrorCode(12, zelmtError), 0, "", "12"},
        {1030, 0, "", "1030"},
        {-2147024809, 0, "", "-2147024809"},
    };
    for (const auto& c : cases) {
        CUserErr err;
        Boxes boxes;
        std::string windowNumber;
        // The timer is started only where a window is expected; in the box cases nothing would be
        // there for it to close.
        if (!c.windowNumber.empty())
            whileShown(err, [&](frmDisplayError* w) { windowNumber = w->lblErrorNumber()->text().toStdString(); });
        err.DisplayError(ErrorRecord(c.number, "S!", "text"), c.style);
        EXPECT_EQ(boxes.shown.empty() ? "" : boxes.shown[0], c.box) << c.number;
        EXPECT_EQ(windowNumber, c.windowNumber) << c.number;
    }
}

TEST(Localizing, NumericTextsBecomeTableTexts) {
    CMiscUtils misc;
    misc.LoadResources(programFile());
    QMainWindow win;
    win.setObjectName("frmMain");
    win.setWindowTitle("102");
    auto* central = new QWidget(&win);
    win.setCentralWidget(central);
    // Works for each widget type used here, since setCaption takes labels, buttons and check boxes
    // alike.
    auto make = [&](auto* w, const char* name, const QString& caption) {
        w->setObjectName(name);
        forms::setCaption(w, caption);
        return w;
    };
    auto* lbl = make(new QLabel(central), "lblCap", "102");
    auto* plain = make(new QLabel(central), "lblPlain", "Capture");
    auto* zero = make(new QLabel(central), "lblZero", "0");
    // 70000 does not fit into 16 bits. As a caption it stays as it is, but as a tool tip, below,
    // it is looked up, not found and emptied.
    auto* wide = make(new QLabel(central), "lblWide", "70000");
    auto* cmd = make(new QPushButton(central), "cmdMissing", "9999");
    auto* txt = new QLineEdit("keep me", central);
    txt->setObjectName("txtName");
    txt->setToolTip("12");
    auto* txtWide = new QLineEdit(central);
    txtWide->setObjectName("txtWide");
    txtWide->setToolTip("70000");
    auto* other = make(new QCheckBox(central), "chk", "102");
    auto* pic = new QLabel(central);
    pic->setObjectName("pic");
    // This property makes the label count as a picture box, which is localized from its tag and
    // not from its text. The tag "12abc" is read up to the first letter and gives text 12; "abc"
    // holds no number and leaves the label alone.
    pic->setProperty("zelType", "PictureBox");
    forms::setTag(pic, "12abc");
    auto* pic2 = new QLabel("same", central);
    pic2->setObjectName("pic2");
    pic2->setProperty("zelType", "PictureBox");
    forms::setTag(pic2, "abc");
    auto* tabs = new QTabBar(central);
    tabs->setObjectName("tbs");
    tabs->addTab("x");
    tabs->addTab("y");
    // A tab bar keeps its text numbers in the tab data, so the captions "x" and "y" play no part.
    // The tab widget below has them in the captions themselves.
    tabs->setTabData(0, "21");
    tabs->setTabData(1, "22");
    auto* sst = new QTabWidget(central);
    sst->setObjectName("sst");
    sst->addTab(new QWidget, "21");
    sst->addTab(new QWidget, "22");
    sst->addTab(new QWidget, "stay");
    // The last page is selected so that a change of the current page during localizing would show.
    sst->setCurrentIndex(2);
    auto* lv = new QTreeWidget(central);
    lv->setObjectName("lv");
    lv->setHeaderLabels({"a", "b"});
    // Only the first column has a number here. The second has no data and must keep its heading
    // "b".
    lv->headerItem()->setData(0, Qt::UserRole, "21");
    auto* menu = win.menuBar()->addMenu("102");
    menu->menuAction()->setObjectName("mnuCapture");

    QFont before = cmd->font();
    misc.LoadResStringsForm(&win);

    EXPECT_EQ(win.windowTitle(), "&Capture");
    EXPECT_EQ(lbl->text(), "&Capture");
    EXPECT_EQ(plain->text(), "Capture");
    EXPECT_EQ(zero->text(), "");
    EXPECT_EQ(wide->text(), "70000");
    EXPECT_EQ(cmd->text(), "");
    EXPECT_EQ(txt->text(), "keep me");
    EXPECT_EQ(txt->toolTip(), "Twelve");
    EXPECT_EQ(txtWide->toolTip(), "");      // looked up as a 32-bit number, and missing
    EXPECT_EQ(other->text(), "&Capture");
    EXPECT_EQ(pic->text(), "Twelve");
    EXPECT_EQ(pic2->text(), "same");
    EXPECT_EQ(tabs->tabText(0), "First tab");
    EXPECT_EQ(tabs->tabText(1), "Second tab");
    EXPECT_EQ(sst->tabText(0), "First tab");
    EXPECT_EQ(sst->tabText(2), "stay");
    EXPECT_EQ(sst->currentIndex(), 2);
    EXPECT_EQ(lv->headerItem()->text(0), "First tab");
    EXPECT_EQ(lv->headerItem()->text(1), "b");
    EXPECT_EQ(menu->title(), "&Capture");
    EXPECT_EQ(cmd->font(), before);          // text 1 absent: no font changes
}

TEST(Localizing, FontFromTextsOneAndTwo) {
    CUserErr err;
    // This module has the texts 1 and 2, which give the font's name and size; in the test above
    // text 1 is absent and the fonts stay.
    err.Init(OTHER_MODULE);
    QWidget win;
    win.setWindowTitle("102");
    auto* lbl = new QLabel("102", &win);
    lbl->setObjectName("lbl");
    auto* chk = new QCheckBox("x", &win);
    chk->setObjectName("chk");
    auto* cmd = new QPushButton("x", &win);
    cmd->setObjectName("cmd");
    auto* txt = new QLineEdit(&win);
    txt->setObjectName("txt");
    // Both fonts are taken before localizing, because buttons and text fields must come out
    // unchanged. The label and the check box take the new font, the check box although its caption
    // is no number.
    QFont buttonFont = cmd->font(), textFont = txt->font();
    err.LoadResStringsForm(&win);
    EXPECT_EQ(win.windowTitle(), "&Aufnahme");
    EXPECT_EQ(lbl->text(), "&Aufnahme");
    EXPECT_EQ(lbl->font().family(), "DejaVu Sans");
    EXPECT_DOUBLE_EQ(lbl->font().pointSizeF(), 9.0);
    EXPECT_EQ(chk->font(), lbl->font());
    EXPECT_EQ(cmd->font(), buttonFont);
    EXPECT_EQ(txt->font(), textFont);
}

TEST(WindowUtilities, PositionsKeepTheNormalRectangle) {
    CMiscUtils misc;
    FakeSettings settings;
    QWidget w;
    w.setObjectName("frmExifData");
    forms::moveWindow(&w, 1500, 3000, 6000, 4500);
    w.show();
    misc.SaveFormPosition(&w, &settings);
    // The stored form is left, top, width, height and window state, with the measures in twips.
    EXPECT_EQ(settings.items["frmExifData"], "1500,3000,6000,4500,0");
    w.showMaximized();
    misc.SaveFormPosition(&w, &settings);
    // For a maximized window the rectangle it returns to is stored, not the one it fills; only the
    // state at the end changes to 2.
    EXPECT_EQ(settings.items["frmExifData"], "1500,3000,6000,4500,2");

    QWidget other;
    other.setObjectName("frmOther");
    settings.items["frmOther"] = "300,600,3000,2250,2";
    misc.SetFormPosition(&other, &settings);
    EXPECT_EQ(forms::windowState(&other), 2);
    forms::TwipsRect r = forms::normalRect(&other);
    EXPECT_DOUBLE_EQ(r.left, 300);
    EXPECT_DOUBLE_EQ(r.width, 3000);

    QWidget dialog;
    dialog.setObjectName("frmFixed");
    dialog.setProperty("borderStyle", 3);
    forms::moveWindow(&dialog, 0, 0, 3000, 1500);
    // A window with border style 3 takes the stored position but keeps its own size, so the two
    // 9999 have no effect.
    settings.items["frmFixed"] = "100,200,9999,9999,0";
    misc.SetFormPosition(&dialog, &settings);
    r = forms::normalRect(&dialog);
    EXPECT_DOUBLE_EQ(r.left, 105);     // whole pixels: 100 twips is 7 pixels at 15 twips each
    EXPECT_DOUBLE_EQ(r.width, 3000);

    QWidget four;
    four.setObjectName("frmFour");
    // An entry without the fifth field is accepted, and the state then counts as 0.
    settings.items["frmFour"] = "150,150,3000,1500";
    misc.SetFormPosition(&four, &settings);
    EXPECT_EQ(forms::windowState(&four), 0);
    EXPECT_DOUBLE_EQ(forms::normalRect(&four).height, 1500);
}

TEST(WindowUtilities, PositionErrorsCarryTheSource) {
    CMiscUtils misc;
    FakeSettings settings;
    QWidget w;
    w.setObjectName("frmBad");
    struct Case { std::string stored; std::int32_t number; };
    // Fewer than four fields raise error 9, and four fields that are not numbers raise 13.
    for (const Case& c : {Case{"", 9}, Case{"1", 9}, Case{"1,2,3", 9}, Case{"a,b,c,d", 13}}) {
        settings.items["frmBad"] = c.stored;
        try {
            misc.SetFormPosition(&w, &settings);
            ADD_FAILURE() << c.stored;
        } catch (const ErrorRecord& e) {
            EXPECT_EQ(e.number(), c.number) << c.stored;
            // rfind with start 0 looks at the beginning of the string alone, so this checks that
            // the source starts with the procedure's name, whatever follows it.
            EXPECT_EQ(e.source().rfind("CMiscUtils.SetFormPosition!", 0), 0u) << e.source();
        }
    }
    // A minimized window is saved by way of the entry already stored. There is none here, so
    // saving fails, and the read leaves an empty entry behind.
    w.showMinimized();
    settings.items.erase("frmBad");
    EXPECT_THROW(misc.SaveFormPosition(&w, &settings), ErrorRecord);
    EXPECT_EQ(settings.items["frmBad"], "");   // created empty by the read, nothing else
}

TEST(WindowUtilities, ColumnWidths) {
    CMiscUtils misc;
    FakeSettings settings;
    QWidget w;
    w.setObjectName("frmExifData");
    auto* lv = new QTreeWidget(&w);
    lv->setObjectName("lv");
    lv->setColumnCount(3);
    forms::setColumnWidth(lv, 0, 1440);
    forms::setColumnWidth(lv, 1, 2000 - 5);   // 133 pixels: 1995 twips
    forms::setColumnWidth(lv, 2, 960);
    misc.SaveLVColWidths(&w, lv, &settings);
    EXPECT_EQ(settings.items["frmExifData_lv"], "1440~1995~960");

    // The entry has four widths for three columns; the surplus 500 is ignored.
    settings.items["frmExifData_lv"] = "1440~2010~960~500";
    misc.SetLVColWidths(&w, lv, &settings);
    EXPECT_DOUBLE_EQ(forms::columnWidth(lv, 0), 1440);
    EXPECT_DOUBLE_EQ(forms::columnWidth(lv, 1), 2010);
    EXPECT_DOUBLE_EQ(forms::columnWidth(lv, 2), 960);

    auto* empty = new QTreeWidget(&w);
    empty->setObjectName("lvNew");
    // A list without a stored entry is no error. The read creates an empty entry, and the widths
    // are left alone.
    misc.SetLVColWidths(&w, empty, &settings);
    EXPECT_EQ(settings.items.count("frmExifData_lvNew"), 1u);
    EXPECT_EQ(settings.items["frmExifData_lvNew"], "");

    // The widths are applied one after the other as they are read. The bad second part raises an
    // error, but the first column already has its 600 and is not set back.
    settings.items["frmExifData_lv"] = "600~oops~700";
    EXPECT_THROW(misc.SetLVColWidths(&w, lv, &settings), ErrorRecord);
    EXPECT_DOUBLE_EQ(forms::columnWidth(lv, 0), 600);   // set before the bad part
}

TEST(WindowUtilities, FrameMetrics) {
    CMiscUtils misc;
    QMainWindow w;
    w.menuBar()->addMenu("File");
    forms::moveWindow(&w, 0, 0, 9000, 6000);
    w.show();
    float h = misc.FormClientHeight(&w);
    // The 6000 twips are the outer height. Taking off the border twice, the title bar and the menu
    // leaves the client height.
    EXPECT_FLOAT_EQ(h, 6000 - 2 * misc.FormBorderHeight(&w) - misc.FormTitleBarHeight(&w) - misc.FormMenuHeight(&w));
    EXPECT_GT(misc.FormMenuHeight(&w), 0);
    EXPECT_FLOAT_EQ(misc.FormClientWidth(&w), 9000 - 2 * misc.FormBorderWidth(&w));

    // The client area of a window without a menu is its whole inside, whatever frame the
    // platform draws (none without a window manager): a layout from it leaves no band.
    // Here the platform's frame, and a window it draws no frame around (as on an X server
    // without a window manager).
    QWidget framed, unframed(nullptr, Qt::Window | Qt::FramelessWindowHint);
    for (QWidget* sizable : {&framed, &unframed}) {
        // setGeometry sets the inside of a window without its frame, so the client area must come
        // out as exactly 300 by 200 pixels, whatever the frame.
        sizable->setGeometry(40, 40, 300, 200);
        sizable->show();
        const double tx = forms::twipsPerPixelX(sizable), ty = forms::twipsPerPixelY(sizable);
        EXPECT_NEAR(misc.FormClientWidth(sizable), 300 * tx, 0.01);
        EXPECT_NEAR(misc.FormClientHeight(sizable), 200 * ty, 0.01);
        const QMargins frame = forms::frameMargins(sizable);
        EXPECT_NEAR(misc.FormBorderHeight(sizable), frame.bottom() * ty, 0.01);
        // The upper margin holds the border and the title bar together, and the border is as thick
        // as the lower margin, so the difference is the title bar.
        EXPECT_NEAR(misc.FormTitleBarHeight(sizable), (frame.top() - frame.bottom()) * ty, 0.01);
    }
    // Confirms that the second window really had no frame, so that the loop covered that case.
    EXPECT_TRUE(forms::frameMargins(&unframed).isNull());

    QWidget none;
    // Border style 0 means no frame, so the border, title bar and menu are reported as 0 without
    // the window ever being shown.
    none.setProperty("borderStyle", 0);
    EXPECT_EQ(misc.FormBorderWidth(&none), 0);
    EXPECT_EQ(misc.FormTitleBarHeight(&none), 0);
    EXPECT_EQ(misc.FormMenuHeight(&none), 0);
    EXPECT_EQ(misc.SetTopMostWindow(&none, false), 0);
}

int main(int argc, char** argv) {
    // Qt needs the application object before the first widget is created, so it comes before the
    // tests and outlives them.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
