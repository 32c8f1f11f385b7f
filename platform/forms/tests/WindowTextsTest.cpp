// The static texts of a window and the string numbers among them that nothing replaced; the
// scripted answers writing them for a whole-program test. This program's own string table
// (own_strings.txt) holds 102, 231 and 1011, not 4711.
#include "ScriptedAnswers.h"
#include "WindowTexts.h"
#include "WindowPlacement.h"
#include "FormsRuntime.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace zel::forms;
using ::testing::UnorderedElementsAre;

namespace {

std::vector<std::string> lines(const std::vector<StaticText>& texts) {
    std::vector<std::string> out;
    for (const StaticText& t : texts) out.push_back((t.control + " " + t.kind + " " + t.text).toStdString());
    return out;
}

}  // namespace

TEST(WindowTexts, NumbersOfTheTableLeftInStaticTextsAreFound) {
    EXPECT_TRUE(loadedTablesHold(102));
    EXPECT_TRUE(loadedTablesHold(1011));
    EXPECT_FALSE(loadedTablesHold(4711));

    QMainWindow win;
    win.setObjectName("frmTest");
    win.setWindowTitle("231");
    auto* central = new QWidget(&win);
    win.setCentralWidget(central);
    auto* tabs = new QTabWidget(central);
    tabs->setObjectName("SSTab1");
    auto* page0 = new QWidget;
    auto* page1 = new QWidget;  // not in front: its texts count all the same
    tabs->addTab(page0, "General");
    tabs->addTab(page1, "&102");
    tabs->setTabToolTip(0, "1011");
    auto* frame = new QGroupBox("102", page1);
    frame->setObjectName("Frame4");
    auto* unnamed = new QLabel(" 231 ", frame);  // a label the program never named
    (void)unnamed;
    auto* words = new QLabel("Port:", frame);
    words->setObjectName("lblSpeed");
    auto* notInTable = new QLabel("4711", frame);
    notInTable->setObjectName("lblCount");
    auto* hidden = new QLabel("102", frame);
    hidden->setObjectName("lblHidden");
    hidden->hide();
    auto* check = new QCheckBox("1011", page0);
    check->setObjectName("chkAuto");
    auto* button = new QPushButton("OK", page0);
    button->setObjectName("cmdOK");
    button->setToolTip("231");
    // What the user types or the program lists is not a static text; a text box's tip is.
    auto* edit = new QLineEdit("102", page0);
    edit->setObjectName("txtPort");
    edit->setToolTip("1011");
    auto* combo = new QComboBox(page0);
    combo->setObjectName("cmbPort");
    combo->addItem("102");
    auto* list = new QTreeWidget(page0);
    list->setObjectName("lv");
    (new QTreeWidgetItem(list))->setText(0, "102");
    win.statusBar()->addWidget(new QLabel("231"));
    // Menus: a menu title, an item, an item of a sub-menu; a separator and an invisible item
    // are not seen.
    QMenu* file = win.menuBar()->addMenu("102");
    file->menuAction()->setObjectName("mnuFile");
    QAction* exit = file->addAction("E&xit");
    exit->setObjectName("mnuExit");
    file->addSeparator();
    QMenu* sub = file->addMenu("Recent");
    sub->addAction("231")->setObjectName("mnuRecent");
    file->addAction("1011")->setVisible(false);
    QToolBar* tools = win.addToolBar("tools");
    tools->setObjectName("tb");
    tools->addAction("Play")->setToolTip("1011");

    EXPECT_THAT(lines(unresolvedNumbers(&win)),
                UnorderedElementsAre("frmTest caption 231", "SSTab1/QTabBar tab &102", "SSTab1/QTabBar tool tip 1011",
                                     "SSTab1/Frame4 frame 102", "SSTab1/Frame4/QLabel label  231 ",
                                     "SSTab1/chkAuto button 1011", "SSTab1/cmdOK tool tip 231",
                                     "SSTab1/txtPort tool tip 1011", "mnuFile menu 102", "mnuRecent menu 231",
                                     "tb tool tip 1011"));
    // Words are static texts, but not numbers.
    EXPECT_THAT(lines(staticTexts(&win)), ::testing::Contains("SSTab1/Frame4/lblSpeed label Port:"));
    EXPECT_THAT(lines(staticTexts(&win)), ::testing::Contains("mnuExit menu E&xit"));
}

namespace {

std::vector<std::string> cut(QWidget* window) {
    std::vector<std::string> out;
    for (const CutText& t : cutTexts(window)) out.push_back((t.control + " " + t.kind + " " + t.text).toStdString());
    return out;
}

// A window of every kind of control, placed by hand as the suite's designed windows are; with
// `room` each text has the room it needs, without it each is cut by its control.
struct Fixture {
    explicit Fixture(bool room) {
        win.setObjectName("frmFixture");
        win.resize(900, 700);
        const int w = room ? 420 : 60;
        auto place = [&](QWidget* c, const char* name, int y, int width, int height) {
            c->setObjectName(name);
            c->setGeometry(10, y, width, height);
        };
        place(new QLabel("Keep the picture in the camera", &win), "lblKeep", 10, w, 24);
        auto* wrapped = new QLabel("The thumbnail is stored in the picture file as its first segment.", &win);
        wrapped->setWordWrap(true);
        place(wrapped, "lblWrapped", 40, room ? 420 : 200, 24);
        place(new QPushButton("&Other Folder...", &win), "cmdOther", 70, room ? 160 : 50, 28);
        place(new QCheckBox("Make a thumbnail for pictures without one", &win), "chkThumb", 100, w, 24);
        place(new QRadioButton("Four pictures per page", &win), "optFour", 130, w, 24);
        auto* group = new QGroupBox("Camera power down", &win);
        place(group, "fraPower", 160, room ? 300 : 70, 40);
        auto* combo = new QComboBox(&win);
        combo->addItems({"Delete it", "Keep the picture in the camera"});
        combo->setCurrentIndex(1);
        place(combo, "cmbAfter", 210, room ? 320 : 120, 26);
        // A drop-down list whose entry fits, and an editable one: a typed text is not the window's.
        auto* fits = new QComboBox(&win);
        fits->addItems({"Keep the picture in the camera", "Delete it"});
        fits->setCurrentIndex(1);
        place(fits, "cmbFits", 240, 120, 26);
        auto* typed = new QComboBox(&win);
        typed->setEditable(true);
        typed->setEditText("a folder name much longer than its box");
        place(typed, "cmbTyped", 270, 80, 26);
        auto* table = new QTableWidget(2, 2, &win);
        table->setHorizontalHeaderLabels({"Date Modified", "Size"});
        table->setItem(0, 0, new QTableWidgetItem("2024-05-12 10:31:07"));
        table->setItem(1, 1, new QTableWidgetItem("12 KB"));
        table->setColumnWidth(0, room ? 200 : 50);
        table->setColumnWidth(1, 80);
        place(table, "lvFiles", 300, 400, 120);
        auto* tree = new QTreeWidget(&win);
        tree->setHeaderLabels({"Name"});
        auto* parent = new QTreeWidgetItem(tree, {"Pictures"});
        new QTreeWidgetItem(parent, {room ? "PICT0001.JPG" : "PICT0001 taken on the twelfth of May.JPG"});
        tree->expandAll();
        tree->setColumnWidth(0, 240);
        place(tree, "tvFolders", 430, 260, 100);
        auto* area = new QMdiArea(&win);
        place(area, "mdiClient", 540, 600, 150);
        auto* child = area->addSubWindow(new QLabel("picture"));
        child->setObjectName("CPhotoFrame");
        child->setWindowTitle("PIC0004.JPG (1:1)");
        child->setGeometry(0, 0, room ? 320 : 90, 100);
        // A button that draws a picture in place of its text has no text to cut.
        auto* picture = new QPushButton("Take Picture", &win);
        picture->setProperty(kPictureForText, true);
        place(picture, "cmdTake", 160, 30, 28);
        picture->move(400, 160);
        // Within a scrolled area a text is reached by scrolling; outside its frame it is cut.
        auto* scroll = new QScrollArea(&win);
        auto* inner = new QWidget;
        inner->resize(800, 40);
        (new QLabel("A label reached by scrolling to the right of its area", inner))->setGeometry(0, 0, 600, 24);
        scroll->setWidget(inner);
        place(scroll, "scrPanel", 10, 0, 0);
        scroll->setGeometry(450, 10, 200, 60);
        auto* frame = new QGroupBox("Port", &win);
        place(frame, "fraPort", 80, 0, 0);
        frame->setGeometry(450, 80, room ? 400 : 150, 60);
        auto* beyond = new QLabel("Speed (bps):", frame);
        beyond->setObjectName("lblSpeed");
        beyond->setGeometry(100, 20, 120, 24);
        win.show();
    }
    QWidget win;
};

}  // namespace

// Every kind of control that can show its text only in part is found when it does, and only
// then: labels (on one line and wrapped), buttons, check and option boxes, a frame's title, a
// drop-down list's entry, a list's header and cells (also below a tree's branch), an MDI
// child's title, and a text its frame cuts.
TEST(WindowTexts, TextsTheirControlsCutAreFound) {
    Fixture cutting(false);
    EXPECT_THAT(cut(&cutting.win),
                UnorderedElementsAre("lblKeep label Keep the picture in the camera",
                                     "lblWrapped label The thumbnail is stored in the picture file as its first segment.",
                                     "cmdOther button &Other Folder...",
                                     "chkThumb button Make a thumbnail for pictures without one",
                                     "optFour button Four pictures per page", "fraPower frame Camera power down",
                                     "cmbAfter combo box Keep the picture in the camera",
                                     "lvFiles/QHeaderView header Date Modified", "lvFiles cell 2024-05-12 10:31:07",
                                     "tvFolders cell PICT0001 taken on the twelfth of May.JPG",
                                     "mdiClient/CPhotoFrame caption PIC0004.JPG (1:1)",
                                     "fraPort/lblSpeed label Speed (bps):"));
    for (const CutText& t : cutTexts(&cutting.win))
        EXPECT_GT(t.needed, t.room) << t.control.toStdString();
    // An MDI child as wide as its title asks shows it whole.
    auto* child = cutting.win.findChild<QMdiSubWindow*>("CPhotoFrame");
    child->resize(mdiWidthForTitle(child), child->height());
    EXPECT_THAT(cut(&cutting.win), ::testing::Not(::testing::Contains("mdiClient/CPhotoFrame caption PIC0004.JPG (1:1)")));
    child->resize(child->width() - 1, child->height());
    EXPECT_THAT(cut(&cutting.win), ::testing::Contains("mdiClient/CPhotoFrame caption PIC0004.JPG (1:1)"));

    Fixture fitting(true);
    EXPECT_THAT(cut(&fitting.win), ::testing::IsEmpty());
}

// Glyphs drawn without hinting (as on an X display) advance by fractions of a pixel: a title
// whose advance is 82.08 pixels is drawn cut short in 82. At the width an MDI child asks for
// its title, the style's own elision keeps every title whole, in every title-bar font size;
// a pixel less cuts it.
TEST(WindowTexts, AnMdiChildAsWideAsItsTitleAsksShowsItWholeWithFractionalGlyphs) {
  const QFont before = QApplication::font("QMdiSubWindowTitleBar");
  QMdiArea area;
  area.resize(900, 400);
  QWidget* inner = new QWidget;
  QMdiSubWindow* child = area.addSubWindow(inner);
  area.show();
  int fractional = 0;
  for (double points : {8.0, 8.5, 9.0, 9.5, 10.0, 11.25}) {
    QFont font(before);
    font.setPointSizeF(points);
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font, "QMdiSubWindowTitleBar");
    for (const char* title : {"PIC0001 (1:1)", "PIC0002 (1:1)", "small.jpg (1:1)", "Camera (12 pictures)",
                              "TMPL0004 (1:2)"}) {
      SCOPED_TRACE(std::string(title) + " at " + std::to_string(points));
      child->setWindowTitle(title);
      child->resize(mdiWidthForTitle(child), 120);
      const QFontMetrics metrics(font);
      const QFontMetricsF exact(font);
      if (exact.horizontalAdvance(title) != metrics.horizontalAdvance(title)) ++fractional;
      const TitleFit fit = mdiTitleFit(child);
      EXPECT_LE(fit.needed, fit.room);
      EXPECT_EQ(metrics.elidedText(title, Qt::ElideRight, fit.room), QString(title));
      child->resize(child->width() - 1, 120);
      EXPECT_NE(metrics.elidedText(title, Qt::ElideRight, mdiTitleFit(child).room), QString(title));
    }
  }
  QApplication::setFont(before, "QMdiSubWindowTitleBar");
  EXPECT_GT(fractional, 0) << "no title advanced by a fraction of a pixel: the case is not shown";
}

// What the program lists may be longer than its control: a cell or a drop-down list's entry
// whose tool tip holds it whole is read whole there, one whose tool tip holds only a part (or
// nothing) is cut. A designed text (a label) is cut whatever its tool tip says.
TEST(WindowTexts, ListedTextsReadWholeInTheirToolTipsAreNotCut) {
    const QString value = "Fired:No;StrobeReturn:N/A;Mode:AlwaysOff;Function:Yes;Redeye:No";
    struct Case {
        const char* name;
        QString tip;
        bool cut;
    };
    for (const Case& c : {Case{"no tool tip", QString(), true}, Case{"part of it", value.left(20), true},
                          Case{"the whole text", value, false},
                          Case{"the whole text among others", "Flash\n" + value + "\n(bits)", false}}) {
        SCOPED_TRACE(c.name);
        QWidget win;
        win.setObjectName("frmExif");
        win.resize(400, 300);
        auto* list = new QTreeWidget(&win);
        list->setObjectName("lv");
        list->setHeaderLabels({"Name", "Value"});
        auto* row = new QTreeWidgetItem(list, {"Flash", value});
        row->setToolTip(1, c.tip);
        list->setGeometry(10, 10, 300, 120);
        auto* combo = new QComboBox(&win);
        combo->setObjectName("cmbDevice");
        combo->addItem(value);
        combo->setToolTip(c.tip);
        combo->setGeometry(10, 140, 120, 26);
        auto* label = new QLabel(value, &win);
        label->setObjectName("lblValue");
        label->setToolTip(c.tip);
        label->setGeometry(10, 180, 120, 24);
        win.show();
        QApplication::processEvents();
        const std::string whole = value.toStdString();
        std::vector<std::string> expected{"lblValue label " + whole};
        if (c.cut) {
            expected.push_back("lv cell " + whole);
            expected.push_back("cmbDevice combo box " + whole);
        }
        EXPECT_THAT(cut(&win), ::testing::UnorderedElementsAreArray(expected));
    }
}

// keepEntryInToolTip: the box's current entry on the first line of its tool tip, above the tool
// tip given to the box (also one set later, as a localiser does); none while nothing is chosen.
TEST(WindowTexts, ABoxKeepsItsEntryWholeInItsToolTip) {
    QComboBox box;
    box.setToolTip("370");
    box.addItems({"/dev/v4l/by-path/pci-0000:00:14.0-usb-0:2:1.0-video-index0", "Synthetic scene"});
    box.setCurrentIndex(-1);
    keepEntryInToolTip(&box);
    keepEntryInToolTip(&box);  // once is enough
    EXPECT_EQ(box.toolTip(), "370");
    box.setToolTip("The name of the video capture device.");
    EXPECT_EQ(box.toolTip(), "The name of the video capture device.");
    box.setCurrentIndex(0);
    EXPECT_EQ(box.toolTip(), "/dev/v4l/by-path/pci-0000:00:14.0-usb-0:2:1.0-video-index0\n"
                             "The name of the video capture device.");
    box.setCurrentIndex(1);
    EXPECT_EQ(box.toolTip(), "Synthetic scene\nThe name of the video capture device.");
    box.setToolTip("Another tip.");
    EXPECT_EQ(box.toolTip(), "Synthetic scene\nAnother tip.");
    // A box without a tool tip of its own shows the entry alone.
    QComboBox bare;
    bare.addItem("/dev/video0");
    keepEntryInToolTip(&bare);
    EXPECT_EQ(bare.toolTip(), "/dev/video0");
}

// A tool window the run opens just before a modal dialog is kept from its answer by the
// dialog, and the run closes it before the dialog ends: it is never answered, yet its texts
// are walked whole once it has laid itself out, so a text it cuts is found.
TEST(WindowTexts, AWindowAModalDialogKeepsFromItsAnswerIsWalkedWhole) {
    QTemporaryDir dir;
    const QString texts = dir.filePath("texts.txt");
    const QString script = dir.filePath("script.txt");
    qputenv("ZEL_FORMS_TEXTS", texts.toUtf8());
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("dlgModal waitclose:frmTool click:cmdOK\n");
    }
    ScriptedAnswers answers(script, QString());
    qApp->installEventFilter(&answers);
    QWidget tool;
    tool.setObjectName("frmTool");
    tool.resize(200, 100);
    auto* value = new QLabel("Fired:No;StrobeReturn:N/A;Mode:Auto", &tool);  // narrower than its text
    value->setObjectName("lblValue");
    value->setGeometry(10, 10, 60, 20);
    tool.show();
    QDialog dialog;
    dialog.setObjectName("dlgModal");
    auto* ok = new QPushButton("OK", &dialog);
    ok->setObjectName("cmdOK");
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    // Closed by the run while the dialog is up, after the answers have looked at both.
    QTimer::singleShot(0, &tool, [&] { QTimer::singleShot(0, &tool, [&] { tool.close(); }); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    qApp->removeEventFilter(&answers);
    qunsetenv("ZEL_FORMS_TEXTS");
    const WalkedWindows walked = readWindowTexts(texts);
    EXPECT_TRUE(walked.windows.contains("frmTool"));
    ASSERT_EQ(walked.cut.size(), 1) << walked.cut.join("\n").toStdString();
    EXPECT_TRUE(walked.cut[0].startsWith("frmTool lblValue label ")) << walked.cut[0].toStdString();
}

TEST(WindowTexts, MenuItemCaptionedWithADashIsASeparator) {
    QMenu menu;
    QAction* a = menu.addAction("125");
    EXPECT_TRUE(setCaption(a, "-"));
    EXPECT_TRUE(a->isSeparator());
    EXPECT_EQ(a->text(), "");  // no text a style would draw as a section title
    // Outside a menu a dash stays a text.
    QToolBar bar;
    QAction* b = bar.addAction("x");
    EXPECT_TRUE(setCaption(b, "-"));
    EXPECT_FALSE(b->isSeparator());
    EXPECT_EQ(b->text(), "-");
}

TEST(WindowTexts, ScriptedAnswersWriteEveryAnsweredWindowAndTriggerMenuArrays) {
    QTemporaryDir dir;
    const QString texts = dir.filePath("texts.txt");
    const QString script = dir.filePath("script.txt");
    qputenv("ZEL_FORMS_TEXTS", texts.toUtf8());
    QMainWindow win;
    win.setObjectName("frmMain");
    win.setWindowTitle("Main");
    QMenu* tools = win.menuBar()->addMenu("&Tools");
    int opened = 0;
    for (int i = 0; i < 2; ++i) {
        QAction* a = tools->addAction(i == 0 ? "&Options" : "&About");
        a->setObjectName("mnuTools");
        a->setProperty("index", i);
    }
    QDialog* dialog = nullptr;
    QObject::connect(tools->actions()[1], &QAction::triggered, &win, [&] {
        ++opened;
        QDialog d(&win);
        d.setObjectName("frmAbout");
        auto* l = new QLabel("102", &d);  // never replaced by its text
        l->setObjectName("lblVersion");
        auto* notice = new QLabel("All rights reserved.", &d);  // narrower than its text
        notice->setObjectName("lblNotice");
        notice->setGeometry(0, 40, 30, 20);
        auto* ok = new QPushButton("OK", &d);
        ok->setObjectName("cmdOK");
        QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
        dialog = &d;
        d.exec();
        dialog = nullptr;
        tools->addAction("231")->setObjectName("mnuLate");  // a menu the run changed
    });
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("frmMain trigger:mnuTools(1) walk close\nfrmAbout click:cmdOK\n");
    }
    ScriptedAnswers answers(script, QString());
    qApp->installEventFilter(&answers);
    win.show();
    // (QTest's QTRY macros would end the test without failing it: the wait is checked here.)
    EXPECT_TRUE(QTest::qWaitFor([&] { return !win.isVisible(); }, 10000));
    qApp->removeEventFilter(&answers);
    qunsetenv("ZEL_FORMS_TEXTS");
    EXPECT_EQ(opened, 1);
    QFile f(texts);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList written = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // Cut texts once the window is answered (it has laid itself out), not as it shows.
    EXPECT_EQ(written.join(" | ").replace(QRegularExpression(" \\d+/30 "), " n/30 ").toStdString(),
              "window frmMain | window frmMain | window frmAbout | number frmAbout lblVersion label 102 | window frmAbout | "
              "number frmAbout lblVersion label 102 | cut frmAbout lblNotice label n/30 All rights reserved. | "
              "window frmMain | number frmMain mnuLate menu 231");
    const WalkedWindows walked = readWindowTexts(texts);
    ASSERT_EQ(walked.cut.size(), 1);
    EXPECT_TRUE(walked.cut[0].startsWith("frmAbout lblNotice label ")) << walked.cut[0].toStdString();
}

TEST(WindowTexts, ScriptOpensAMenuOfTheMenuBarAsAWindowOfItsOwn) {
    QTemporaryDir dir;
    const QString texts = dir.filePath("texts.txt");
    const QString script = dir.filePath("script.txt");
    qputenv("ZEL_FORMS_TEXTS", texts.toUtf8());
    QMainWindow win;
    win.setObjectName("frmMain");
    for (int i = 0; i < 2; ++i) {
        QMenu* m = win.menuBar()->addMenu(i == 0 ? "&File" : "&Tools");
        m->setObjectName("mnuMain");
        m->menuAction()->setProperty("index", i);
        m->addAction(i == 0 ? "E&xit" : "231");  // the Tools menu holds a number
    }
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("frmMain menu:mnuMain(1)\nmnuMain close\n");
    }
    ScriptedAnswers answers(script, QString());
    qApp->installEventFilter(&answers);
    win.show();
    auto written = [&] {
        QFile f(texts);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // The menu shows (walked), is answered (walked again) and closes.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return written().count("window mnuMain") == 2 && !QApplication::activePopupWidget(); }, 10000));
    qApp->removeEventFilter(&answers);
    qunsetenv("ZEL_FORMS_TEXTS");
    EXPECT_EQ(written().split('\n', Qt::SkipEmptyParts).join(" | ").toStdString(),
              "window frmMain | number frmMain mnuMain menu 231 | window frmMain | number frmMain mnuMain menu 231 | "
              "window mnuMain | number mnuMain mnuMain menu 231 | window mnuMain | number mnuMain mnuMain menu 231");
}
