/*
 * Exercises the forms runtime through real Qt widgets and compares what its free functions report
 * with what was built or set. The tests share one QApplication, and the hooks, the environment and
 * the clipboard are process-wide, so a test that installs a hook or changes the tests' switch puts
 * it back before it ends. The address-space test changes a limit that would hamper the whole
 * process, so it does so in forked children and reads their answers from exit codes.
 */
#include "FormsRuntime.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace zel::forms;

namespace {

// Keeps the order in which controls() returns the objects, so a comparison with a list checks
// order as well as content.
std::vector<std::string> namesAndTypes(QWidget* w) {
    std::vector<std::string> out;
    for (QObject* c : controls(w)) out.push_back(objectName(c) + ":" + typeName(c));
    return out;
}

} // namespace

TEST(FormsRuntime, ControlsCollectionListsControlsNotTheirParts) {
    QMainWindow win;
    auto* central = new QWidget(&win);
    win.setCentralWidget(central);
    auto* frame = new QGroupBox("Frame", central);
    frame->setObjectName("fra");
    auto* lbl = new QLabel("102", frame);
    lbl->setObjectName("lbl");
    auto* cmd = new QPushButton("9", central);
    cmd->setObjectName("cmdOK");
    auto* txt = new QLineEdit(central);
    txt->setObjectName("txtName");
    auto* lv = new QTreeWidget(central);
    lv->setObjectName("lv");
    auto* tabs = new QTabWidget(central);
    tabs->setObjectName("sst");
    auto* page = new QWidget;
    auto* chk = new QCheckBox("5", page);
    chk->setObjectName("chk");
    tabs->addTab(page, "21");
    auto* menu = win.menuBar()->addMenu("100");
    menu->setObjectName("mnuFile");
    // The menu and its action are two objects with one name; the expected list holds mnuFile once.
    menu->menuAction()->setObjectName("mnuFile");
    menu->addAction("101")->setObjectName("mnuFileExit");
    auto* custom = new QWidget(central);
    custom->setObjectName("pic");
    custom->setProperty("zelType", "PictureBox");

    // Children follow their container, and menus come last although pic was created after them.
    // The unnamed central widget and tab page are left out, yet chk inside the page is found. The
    // plain QWidget pic gets its type from its zelType property.
    std::vector<std::string> expected = {"fra:Frame", "lbl:Label", "cmdOK:CommandButton",
                                         "txtName:TextBox", "lv:ListView", "sst:SSTab",
                                         "chk:CheckBox", "pic:PictureBox", "mnuFile:Menu",
                                         "mnuFileExit:Menu"};
    EXPECT_EQ(namesAndTypes(&win), expected);
}

TEST(FormsRuntime, ElementsOfCommonControls) {
    QTreeWidget lv;
    lv.setColumnCount(3);
    lv.setHeaderLabels({"a", "b", "c"});
    auto cols = elements(&lv);
    ASSERT_EQ(cols.size(), 3u);
    setElementTag(cols[1], "42");
    EXPECT_EQ(elementTag(cols[1]), "42");
    EXPECT_TRUE(setElementCaption(cols[1], "Name"));
    EXPECT_EQ(lv.headerItem()->text(1), "Name");

    QToolBar tb;
    tb.addAction("10");
    tb.addSeparator();
    auto* a = tb.addAction("11");
    // Three actions were added, but the separator is not an element, so index 1 is the action
    // "11".
    EXPECT_EQ(elements(&tb).size(), 2u);
    // QAction::toolTip() falls back on the action's text, here "11"; elementToolTip must give an
    // empty text instead. The "?" would show that no value came back at all.
    EXPECT_EQ(elementToolTip(elements(&tb)[1]).value_or("?"), "");
    setElementToolTip(elements(&tb)[1], "tip");
    EXPECT_EQ(a->toolTip(), "tip");
}

TEST(FormsRuntime, TwipsAndWindowRectangles) {
    QWidget w;
    EXPECT_DOUBLE_EQ(twipsPerPixelX(&w), 15.0);  // 96 logical DPI
    // At 15 twips a pixel (1440 per inch / 96) this is 100, 200, 400 and 300 pixels; whole pixels
    // let the values come back exactly.
    moveWindow(&w, 1500, 3000, 6000, 4500);
    w.show();
    TwipsRect r = normalRect(&w);
    EXPECT_DOUBLE_EQ(r.left, 1500);
    EXPECT_DOUBLE_EQ(r.top, 3000);
    EXPECT_DOUBLE_EQ(r.width, 6000);
    EXPECT_DOUBLE_EQ(r.height, 4500);
    setWindowState(&w, 2);
    EXPECT_EQ(windowState(&w), 2);
    TwipsRect kept = normalRect(&w);   // the normal rectangle survives maximising
    EXPECT_DOUBLE_EQ(kept.width, 6000);
    EXPECT_DOUBLE_EQ(kept.left, 1500);
}

TEST(FormsRuntime, HooksAnswerModalBoxes) {
    std::vector<std::string> seen;
    setMessageBoxHook([&](const QString& t, const QString& c, int s) {
        seen.push_back(c.toStdString() + "|" + t.toStdString() + "|" + std::to_string(s));
        return 7;
    });
    EXPECT_EQ(messageBox("Sure?", "Question", 36), 7);
    // The hook holds a reference to the local seen, so it must be removed before the test returns.
    setMessageBoxHook({});
    EXPECT_EQ(seen, std::vector<std::string>{"Question|Sure?|36"});
    setFolderHook([](const QString&, const QString& start) { return start + "/x"; });
    EXPECT_EQ(browseForFolder(nullptr, "t", "/tmp"), "/tmp/x");
    setFolderHook({});
    setClipboardText("copied");
    EXPECT_EQ(clipboardText(), "copied");
}

// Offscreen, the forms layer answers modal windows itself only when nothing else does: no
// scripted answers, no message box hook, and not the tests' switch (which every test runs
// under, answering its windows itself).
TEST(FormsRuntime, NobodyAnswersOnlyWithoutSwitchScriptOrHook) {
    const QByteArray saved = qgetenv(kTestsAnswerWindows);
    struct Case { const char* switchValue; bool hook; bool nobody; };
    // Only "1" turns the switch on: "0" and an empty value count like an unset one. In the last
    // case a hook alone is enough for somebody to answer.
    const Case cases[] = {
        {nullptr, false, true}, {"1", false, false}, {"0", false, true}, {"", false, true}, {nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.switchValue ? c.switchValue : "unset") + (c.hook ? " hook" : ""));
        if (c.switchValue) qputenv(kTestsAnswerWindows, c.switchValue);
        else qunsetenv(kTestsAnswerWindows);
        if (c.hook) setMessageBoxHook([](const QString&, const QString&, int) { return 1; });
        EXPECT_EQ(windowsInvisible(), true);
        EXPECT_EQ(testsAnswerWindows(), c.switchValue && std::string(c.switchValue) == "1");
        EXPECT_EQ(nobodyAnswers(), c.nobody);
        setMessageBoxHook({});
    }
    qputenv(kTestsAnswerWindows, saved);
    EXPECT_FALSE(nobodyAnswers()) << "this test runs under the switch";
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Room for a window: there while the address-space limit leaves the room a box takes, not once
// the limit is all but reached (in a child, with its limit a little and well above what it
// holds).
TEST(RoomForAWindow, ThereUnlessTheAddressSpaceLimitIsAllButReached)
{
    EXPECT_TRUE(zel::forms::roomForAWindow());
    // VmSize is given in kB; substr(7) skips the label, and stol passes over the blanks and stops
    // before the unit.
    const auto heldKb = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
        return 0L;
    };
    for (const auto& [aboveMb, room] : {std::pair{4L, false}, std::pair{256L, true}}) {
        SCOPED_TRACE(std::to_string(aboveMb) + " MB above what the process holds");
        // The parent keeps its own limit, so the second case starts unhampered by the first.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Kilobytes to bytes: with 200000 kB held and 4 MB above, (200000 + 4096) * 1024 =
            // 208994304.
            const rlim_t limit = rlim_t(heldKb() + aboveMb * 1024) * 1024;
            const struct rlimit r {limit, limit};
            // Code 3 keeps a failed setrlimit apart from the answers 0 and 1. _exit leaves without
            // running the exit handlers and buffer flushes inherited from the parent.
            if (::setrlimit(RLIMIT_AS, &r) != 0) ::_exit(3);
            ::_exit(zel::forms::roomForAWindow() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), room ? 1 : 0);
    }
}
