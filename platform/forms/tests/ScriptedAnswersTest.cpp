// Scripted answers for whole-program tests: windows answered in script order, a modal window
// without an answer gets its default button (or is cancelled), and a transcript of every
// window shown.
#include "ScriptedAnswers.h"
#include "FormsRuntime.h"
#include "FileOpenDialog.h"
#include "InputBox.h"

#include <QAction>
#include <QImage>
#include <QSlider>
#include <QTabWidget>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTreeWidget>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A dialog like the folder choice: a label, a text box, OK (default) and Cancel.
struct Dialog {
    QDialog d;
    QLineEdit* txt;
    // Stays empty unless one of the two buttons was clicked, so a test can tell a press of Cancel
    // from a dialog that was rejected in some other way.
    QString clicked;
    // With withDefault false there is no button for Enter to press, which is the case where an
    // unanswered window has to be cancelled instead.
    explicit Dialog(const QString& name, bool withDefault = true) {
        d.setObjectName(name);
        auto* lbl = new QLabel("Select target directory:", &d);
        txt = new QLineEdit("/offered", &d);
        txt->setObjectName("txtDir");
        auto* ok = new QPushButton("OK", &d);
        ok->setObjectName("cmdOK");
        ok->setDefault(withDefault);
        auto* cancel = new QPushButton("Cancel", &d);
        cancel->setObjectName("cmdCancel");
        // Push buttons in a QDialog start out auto-default, so Qt could make one of them the
        // default by itself. With both switched off, setDefault on OK alone decides whether the
        // dialog has a default button.
        cancel->setAutoDefault(false);
        ok->setAutoDefault(false);
        auto* l = new QVBoxLayout(&d);
        l->addWidget(lbl);
        l->addWidget(txt);
        l->addWidget(ok);
        l->addWidget(cancel);
        // The name is stored before accept() or reject() ends the dialog. The lambdas hold this,
        // so a Dialog has to stay where it was built for as long as its buttons can be clicked.
        QObject::connect(ok, &QPushButton::clicked, &d, [this] { clicked = "ok"; d.accept(); });
        QObject::connect(cancel, &QPushButton::clicked, &d, [this] { clicked = "cancel"; d.reject(); });
    }
};

// A file that cannot be opened yields an empty string, so a transcript that was never written
// shows up as a failed expectation in the test and not as an error here.
QString readAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// Each dialog shown uses up the next script line for its name: the first takes the set and click,
// the second takes the Cancel, and the third finds nothing left.
TEST(ScriptedAnswers, WindowsAreAnsweredInScriptOrder) {
    QTemporaryDir dir;
    const QString script = dir.filePath("script"), transcript = dir.filePath("transcript");
    {
        // The inner block closes the file, so the whole script is on disk before ScriptedAnswers
        // is given its path.
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QTextStream(&f) << "# answers\n"
                        << "frmSelectDir set:txtDir=/chosen/pics click:cmdOK\n"
                        << "frmSelectDir click:cmdCancel\n";
    }
    zel::forms::ScriptedAnswers answers(script, transcript);
    // A filter on the application object sees events before the widgets they are meant for, so the
    // dialogs need no code of their own to be answered. It has to be in place before the first
    // window is shown.
    qApp->installEventFilter(&answers);

    Dialog first("frmSelectDir");
    // exec() runs its own event loop and returns only once the dialog is closed, so the answer has
    // to be given from inside that loop.
    EXPECT_EQ(first.d.exec(), QDialog::Accepted);
    EXPECT_EQ(first.txt->text(), "/chosen/pics");
    Dialog second("frmSelectDir");
    EXPECT_EQ(second.d.exec(), QDialog::Rejected);
    EXPECT_EQ(second.clicked, "cancel");
    // No answer left: the default button, as a person pressing Enter.
    Dialog third("frmSelectDir");
    EXPECT_EQ(third.d.exec(), QDialog::Accepted);
    EXPECT_EQ(third.txt->text(), "/offered");
    // No default button: cancelled.
    Dialog other("frmOther", false);
    EXPECT_EQ(other.d.exec(), QDialog::Rejected);
    // Rejected with clicked still empty means that the dialog was closed directly, not through its
    // Cancel button.
    EXPECT_EQ(other.clicked, "");

    qApp->removeEventFilter(&answers);
    // The comparison is exact: one line for each of the four dialogs, answered or not, in the
    // order shown. It holds the label's text but not the content of the text box.
    EXPECT_EQ(readAll(transcript), "frmSelectDir: Select target directory:\n"
                                   "frmSelectDir: Select target directory:\n"
                                   "frmSelectDir: Select target directory:\n"
                                   "frmOther: Select target directory:\n");
}

// A window with a combo box, a list box, a list view and a key recorder.
struct Chooser {
    QDialog d;
    QComboBox* cmb;
    QListWidget* lst;
    QTreeWidget* lv;
    QString typed;
    Chooser() {
        d.setObjectName("frmChoose");
        cmb = new QComboBox(&d);
        cmb->setObjectName("cmb");
        cmb->addItems({"Alpha", "Beta", "Gamma"});
        lst = new QListWidget(&d);
        lst->setObjectName("lst");
        lst->addItems({"one", "two", "two words"});
        lv = new QTreeWidget(&d);
        lv->setObjectName("lv");
        // Each row has two columns; the test compares the text of column 0 with the scripted
        // value.
        for (auto t : {"cam0", "cam1"}) lv->addTopLevelItem(new QTreeWidgetItem(QStringList{t, "Type"}));
        auto* l = new QVBoxLayout(&d);
        l->addWidget(cmb);
        l->addWidget(lst);
        l->addWidget(lv);
    }
};

// Writes down the key presses a window receives as one string. Escape has a control character as
// its text, so it is recorded as a readable mark instead.
struct KeyRecorder : QObject {
    QString typed;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            typed += k->key() == Qt::Key_Escape ? QString("<esc>") : k->text();
        }
        // Returning false lets the key go on to the window, so recording does not change how the
        // dialog reacts to it.
        return false;
    }
};

TEST(ScriptedAnswers, SelectsEntriesTypesKeysAndAnswersMessageBoxes) {
    QTemporaryDir dir;
    const QString script = dir.filePath("script"), transcript = dir.filePath("transcript");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The unknown entry comes after Gamma on the same line, so the combo box already has a
        // choice to lose when that action is run.
        QTextStream(&f) << "frmChoose select:cmb=Gamma select:lst=\"two words\" select:lv=cam1 select:cmb=Nothing\n"
                        << "frmKeys key:bX{Space}{Esc}\n"
                        << "MsgBox click:No\n";
    }
    zel::forms::ScriptedAnswers answers(script, transcript);
    qApp->installEventFilter(&answers);

    Chooser c;
    // show() returns at once, unlike exec(), so the answer is given while qWaitFor below runs the
    // event loop, for at most ten seconds.
    c.d.show();
    // An unknown text changes nothing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.cmb->currentText() == QString("Gamma"); }, 10000))
        << c.cmb->currentText().toStdString();
    // Both pointers are null while nothing is selected, so this has to stop the test before the
    // lines below use them.
    ASSERT_TRUE(c.lst->currentItem() && c.lv->currentItem());
    EXPECT_EQ(c.lst->currentItem()->text(), "two words");  // a quoted value with a blank
    EXPECT_EQ(c.lv->currentItem()->text(0), "cam1");
    c.d.hide();

    QDialog keyWindow;
    keyWindow.setObjectName("frmKeys");
    KeyRecorder keys;
    keyWindow.installEventFilter(&keys);
    keyWindow.show();
    // The expected string follows the script key by key: b, X, a blank for {Space} and the
    // recorder's mark for {Esc}.
    EXPECT_TRUE(QTest::qWaitFor([&] { return keys.typed == QString("bX <esc>"); }, 10000)) << keys.typed.toStdString();

    // A message box: its buttons by name; one without an answer takes its default.
    EXPECT_EQ(zel::forms::messageBox("Replace it?", "Framewick", 4), 7);
    // The only MsgBox line was used up by the question above, where clicking No gave 7. This box
    // finds no answer, takes its default button and gives 1.
    EXPECT_EQ(zel::forms::messageBox("Saved.", "Framewick", 0), 1);
    qApp->removeEventFilter(&answers);
    EXPECT_TRUE(readAll(transcript).contains("MsgBox: Replace it?\n"));
}

// Buttons of a control array share one object name and differ in their index property, so the
// script addresses them as name(index). The second round checks the fallback when the named button
// does not exist.
TEST(ScriptedAnswers, ControlArrayElementsAndButtonsTheWindowLacks) {
    QTemporaryDir dir;
    const QString script = dir.filePath("script"), transcript = dir.filePath("transcript");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QTextStream(&f) << "frmArray click:cmdAction(1)\n" << "frmArray click:cmdOK\n";
    }
    zel::forms::ScriptedAnswers answers(script, transcript);
    qApp->installEventFilter(&answers);
    // These are the buttons expected in each round: 1 from the scripted click, then 0 from the
    // default button.
    for (const char* expected : {"1", "0"}) {
        QDialog d;
        d.setObjectName("frmArray");
        QString clicked;
        auto* l = new QVBoxLayout(&d);
        for (int i = 0; i < 2; ++i) {
            auto* b = new QPushButton(QString("Button %1").arg(i), &d);
            b->setObjectName("cmdAction");
            // This property is what the (1) in cmdAction(1) refers to; the object name alone would
            // fit both buttons.
            b->setProperty("index", i);
            // Only element 0 is the default, so a result of 1 in the first round cannot have come
            // from the fallback.
            b->setDefault(i == 0);
            l->addWidget(b);
            // i is captured by value because it changes with the loop, while clicked and d are
            // captured by reference and outlive the exec() below.
            QObject::connect(b, &QPushButton::clicked, &d, [&, i] { clicked = QString::number(i); d.accept(); });
        }
        d.exec();
        // The second line names a button the window lacks: answered as by Enter (element 0).
        EXPECT_EQ(clicked, expected);
    }
    qApp->removeEventFilter(&answers);
    EXPECT_TRUE(readAll(transcript).contains("frmArray: (no button cmdOK)"));
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper, not the
// test that called it. The file is closed on return, so the script is complete when
// ScriptedAnswers gets the path.
void writeScript(const QString& path, const QString& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QTextStream(&f) << text;
}

// Several actions on one line act on the same window from left to right. The lines for InputBox
// and FileOpen come in pairs, one that confirms and one that cancels, and are used up in that
// order by the calls below.
TEST(ScriptedAnswers, SlidersTabsTheInputBoxAndTheFileDialog) {
    QTemporaryDir dir;
    const QString script = dir.filePath("script"), transcript = dir.filePath("transcript");
    // The file is left empty but has to exist, because the dialog below is opened with
    // cdlOFNFileMustExist.
    QFile rgn(dir.filePath("zones.rgn"));
    ASSERT_TRUE(rgn.open(QIODevice::WriteOnly));
    rgn.close();
    writeScript(script, "frmTool set:sldr=6 tab:tabs=2 click:cmdOK\n"
                        "InputBox set:txtInput=\"Evening shots\" click:cmdOK\n"
                        "InputBox set:txtInput=ignored click:cmdCancel\n"
                        "FileOpen set:txtFileName=" + rgn.fileName() + " click:cmdOpen\n"
                        "FileOpen click:cmdCancel\n");
    zel::forms::ScriptedAnswers answers(script, transcript);
    qApp->installEventFilter(&answers);

    Dialog tool("frmTool");
    // The slider and the tabs are children of the dialog but not part of its layout; being
    // children is enough for them to be found by object name.
    auto* sldr = new QSlider(Qt::Horizontal, &tool.d);
    sldr->setObjectName("sldr");
    // Setting the range moves the slider from 0 to its minimum of 1, so the 6 checked below can
    // only come from the script.
    sldr->setRange(1, 7);
    auto* tabs = new QTabWidget(&tool.d);
    tabs->setObjectName("tabs");
    // Tab indexes count from 0 and the first tab starts out current, so tab:tabs=2 has to move to
    // the third of four.
    for (int i = 0; i < 4; ++i) tabs->addTab(new QWidget, QString::number(i));
    EXPECT_EQ(tool.d.exec(), QDialog::Accepted);
    EXPECT_EQ(sldr->value(), 6);
    EXPECT_EQ(tabs->currentIndex(), 2);

    EXPECT_EQ(zel::forms::inputBox("Configuration Name:"), "Evening shots");
    // Cancelling gives an empty string: neither the offered text nor the text the script typed
    // before the click comes back.
    EXPECT_EQ(zel::forms::inputBox("Configuration Name:", "Framewick", "offered"), "");  // cancelled
    EXPECT_EQ(zel::forms::fileOpenDialog(nullptr, "Open", "Detection Region files (*.rgn)|*.rgn|All files (*.*)|*.*",
                                         zel::forms::cdlOFNFileMustExist | zel::forms::cdlOFNExplorer, dir.path()),
              rgn.fileName());
    // A cancelled file dialog gives an empty path, which is how a caller tells it from a choice.
    EXPECT_EQ(zel::forms::fileOpenDialog(nullptr, "Open", "", zel::forms::cdlOFNExplorer, dir.path()), "");
    qApp->removeEventFilter(&answers);
    EXPECT_TRUE(readAll(transcript).contains("InputBox: Configuration Name:"));
}

// The first script line holds a trigger and then a grab, so the missing picture shows that a
// waiting action also holds back the ones behind it.
TEST(ScriptedAnswers, TriggersAnActionOnceEnabledGrabsAndSavesFiles) {
    QTemporaryDir dir;
    const QString script = dir.filePath("script"), transcript = dir.filePath("transcript");
    const QString shot = dir.filePath("shot.png"), saved = dir.filePath("picture.JPG");
    // The FileSave line types a path that differs from the name offered below, so the result shows
    // that the script's text was used.
    writeScript(script, "frmMain trigger:32794 grab:" + shot + "\n"
                        "FileSave set:txtFileName=" + saved + " click:cmdSave\n"
                        "FileSave click:cmdCancel\n");
    zel::forms::ScriptedAnswers answers(script, transcript);
    qApp->installEventFilter(&answers);

    QWidget window;
    window.setObjectName("frmMain");
    window.resize(120, 80);
    auto* take = new QAction("Take", &window);
    take->setObjectName("32794");
    // The action has to be disabled before the window is shown, or the script could trigger it
    // straight away.
    take->setEnabled(false);
    int taken = 0;
    QObject::connect(take, &QAction::triggered, [&] { ++taken; });
    window.show();
    // Disabled: the script waits; once the action is enabled it is triggered, then the grab.
    for (int i = 0; i < 10; ++i) QTest::qWait(10);
    EXPECT_EQ(taken, 0);
    EXPECT_FALSE(QFile::exists(shot));
    take->setEnabled(true);
    // This polls for up to about a second and stops as soon as the picture exists. The grab comes
    // after the trigger, so by then the count is final.
    for (int i = 0; i < 100 && !QFile::exists(shot); ++i) QTest::qWait(10);
    EXPECT_EQ(taken, 1);
    // An image that could not be read has a size of 0x0, so this also checks that the picture is
    // readable.
    EXPECT_EQ(QImage(shot).size(), window.size());

    EXPECT_EQ(zel::forms::fileSaveDialog(nullptr, "Save", "JPEG files (*.JPG)|*.JPG", "S0612000.JPG", dir.path(), "JPG"),
              saved);
    EXPECT_EQ(zel::forms::fileSaveDialog(nullptr, "Save", "", "x.JPG", dir.path()), "");
    qApp->removeEventFilter(&answers);
    // The hook takes the place of the dialog, so no filter is needed to answer it. It gets the
    // offered name and the folder, and joins them here: /f and a.JPG give /f/a.JPG.
    zel::forms::setFileSaveHook([](const QString&, const QString&, const QString& name, const QString& folder) {
        return folder + "/" + name;
    });
    EXPECT_EQ(zel::forms::fileSaveDialog(nullptr, "t", "", "a.JPG", "/f"), "/f/a.JPG");
    // The hook is not tied to an object of this test, so it has to be cleared or later tests would
    // still go through it.
    zel::forms::setFileSaveHook({});
}

TEST(ScriptedAnswers, TriggersAMenuItemByItsTextOnceThereAndReadsControls) {
    // The item comes later (as a snap-in adds its items) and greyed; the script waits for it,
    // triggers it once, then writes what two controls show and notes a control the window
    // lacks.
    QTemporaryDir dir;
    const QString script = dir.filePath("script"), transcript = dir.filePath("transcript");
    // The menu is addressed by its object name and the item by its visible text without the
    // ampersand, so "SlideShow Tool" has to find "&SlideShow Tool".
    writeScript(script, "frmMain trigger:mnuView=\"SlideShow Tool\" read:txtTypeS read:lblName read:nothing\n");
    zel::forms::ScriptedAnswers answers(script, transcript);
    qApp->installEventFilter(&answers);

    QMainWindow window;
    window.setObjectName("frmMain");
    QMenu* view = window.menuBar()->addMenu("&View");
    view->setObjectName("mnuView");
    view->addAction("&Slide");  // another item whose text only begins alike
    auto* central = new QWidget(&window);
    auto* txt = new QLineEdit("YARV DSC", central);
    txt->setObjectName("txtTypeS");
    auto* lbl = new QLabel("a.JPG", central);
    lbl->setObjectName("lblName");
    window.setCentralWidget(central);
    int shown = 0;
    window.show();
    // The item does not exist during this wait; in the second wait below it exists but is
    // disabled. Neither state may let the script go on.
    for (int i = 0; i < 10; ++i) QTest::qWait(10);
    view->addSeparator();
    QAction* item = view->addAction("&SlideShow Tool");
    item->setEnabled(false);
    QObject::connect(item, &QAction::triggered, [&] { ++shown; });
    for (int i = 0; i < 10; ++i) QTest::qWait(10);
    EXPECT_EQ(shown, 0);
    // The read actions stand behind the trigger, so nothing of them may be in the transcript yet.
    EXPECT_FALSE(readAll(transcript).contains("txtTypeS"));
    item->setEnabled(true);
    // The note about the missing control belongs to the last action of the line, so once it
    // appears the two reads before it have been written as well.
    for (int i = 0; i < 200 && !readAll(transcript).contains("no control"); ++i) QTest::qWait(10);
    qApp->removeEventFilter(&answers);
    EXPECT_EQ(shown, 1);
    const QString text = readAll(transcript);
    EXPECT_TRUE(text.contains("frmMain: (txtTypeS=\"YARV DSC\")")) << text.toStdString();
    EXPECT_TRUE(text.contains("frmMain: (lblName=\"a.JPG\")")) << text.toStdString();
    EXPECT_TRUE(text.contains("frmMain: (no control nothing)")) << text.toStdString();
}

// A dialog waits with its answer until another window (a help window) has been closed, and the
// help window notes where its Close button is on the screen (a control it lacks is noted too).
TEST(ScriptedAnswers, PlacesAControlAndWaitsUntilAWindowHasClosed) {
    QTemporaryDir dir;
    const QString script = dir.filePath("script"), transcript = dir.filePath("transcript");
    // The two windows have separate lines, and the dialog's click depends on the other window
    // through waitclose.
    writeScript(script, "frmHelp place:cmdClose place:cmdNothing\n"
                        "dlgAuto waitclose:frmHelp click:cmdCancel\n");
    zel::forms::ScriptedAnswers answers(script, transcript);
    qApp->installEventFilter(&answers);

    QWidget help;
    help.setObjectName("frmHelp");
    help.resize(300, 200);
    help.move(40, 30);
    auto* close = new QPushButton("Close", &help);
    close->setObjectName("cmdClose");
    close->setGeometry(200, 160, 80, 26);
    help.show();
    // The missing control is the second place action, so its note means that the first one has
    // been written too.
    for (int i = 0; i < 200 && !readAll(transcript).contains("cmdNothing"); ++i) QTest::qWait(10);
    // The position is asked from Qt instead of being added up from move() and setGeometry(), since
    // the window's frame or the window manager can shift the content.
    const QPoint at = close->mapToGlobal(QPoint(0, 0));
    const QString text = readAll(transcript);
    EXPECT_TRUE(text.contains(QStringLiteral("frmHelp: (cmdClose at %1,%2 80x26)").arg(at.x()).arg(at.y())))
        << text.toStdString();
    EXPECT_TRUE(text.contains("frmHelp: (no control cmdNothing)")) << text.toStdString();

    // The dialog's answer has run and found the help open: the dialog stays; once the help
    // closes, it is cancelled.
    Dialog dialog("dlgAuto");
    bool openWhileHelpShown = false;
    // The outer timer fires inside the event loop of exec() below, and the inner one in a later
    // round, which gives the dialog's answer time to run in between. If the wait did not hold,
    // clicked would be set by then or the dialog gone, and the flag would stay false.
    QTimer::singleShot(0, &dialog.d, [&] {
        QTimer::singleShot(0, &dialog.d, [&] {
            openWhileHelpShown = dialog.d.isVisible() && dialog.clicked.isEmpty();
            help.close();
        });
    });
    // This returns only after help.close() has let the waiting click go ahead.
    EXPECT_EQ(dialog.d.exec(), QDialog::Rejected);
    qApp->removeEventFilter(&answers);
    EXPECT_TRUE(openWhileHelpShown);
    EXPECT_EQ(dialog.clicked, "cancel");
}

TEST(ScriptedAnswers, PopUpMenusChooseAnItemOrClose) {
    QTemporaryDir dir;
    const QString script = dir.filePath("script"), transcript = dir.filePath("transcript");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QTextStream(&f) << "mnuRegion choose:\"Show Regions\"\n"
                        << "mnuRegion choose:\"Show Video\"\n"  // greyed: the menu closes
                        << "mnuRegion choose:Nothing\n";           // no such item: it closes
    }
    // active() is checked before, during and after the life of the object in the inner block, so
    // it has to follow that object's construction and destruction.
    EXPECT_FALSE(zel::forms::ScriptedAnswers::active());
    {
        zel::forms::ScriptedAnswers answers(script, transcript);
        EXPECT_TRUE(zel::forms::ScriptedAnswers::active());
        qApp->installEventFilter(&answers);
        QWidget owner;
        QMenu menu(&owner);
        menu.setObjectName("mnuRegion");
        QAction* add = menu.addAction("&Add Region");
        menu.addSeparator();
        QAction* show = menu.addAction("Show &Regions");
        QAction* video = menu.addAction("Show &Video");
        video->setEnabled(false);
        // QMenu::exec() returns the chosen action, or null when the menu closes without a choice.
        // The script's "Show Regions" has to match "Show &Regions", where the ampersand stands in
        // the middle.
        EXPECT_EQ(menu.exec(QPoint(10, 10)), show);
        EXPECT_EQ(menu.exec(QPoint(10, 10)), nullptr);
        EXPECT_EQ(menu.exec(QPoint(10, 10)), nullptr);
        EXPECT_EQ(menu.exec(QPoint(10, 10)), nullptr) << "without an answer left the menu closes";
        (void)add;
        // The filter is taken off while answers still exists; the block's end destroys it, and the
        // transcript is read after that.
        qApp->removeEventFilter(&answers);
    }
    EXPECT_FALSE(zel::forms::ScriptedAnswers::active());
    const QString text = readAll(transcript);
    EXPECT_TRUE(text.contains("mnuRegion: (greyed item Show Video)")) << text.toStdString();
    EXPECT_TRUE(text.contains("mnuRegion: (no item Nothing)")) << text.toStdString();
}

TEST(FileOpenDialog, FiltersInTheSystemsFormAndTheHook) {
    // The filter string alternates descriptions and patterns. Here each description already shows
    // its pattern, so the pattern is not added a second time.
    EXPECT_EQ(zel::forms::qtNameFilters("Detection Region files (*.rgn)|*.rgn|All files (*.*)|*.*"),
              (QStringList{"Detection Region files (*.rgn)", "All files (*.*)"}));
    // This description lacks its pattern, so it is added with the semicolon turned into a blank:
    // *.jpg;*.tif becomes (*.jpg *.tif). The last part has no pattern to go with it and is
    // dropped.
    EXPECT_EQ(zel::forms::qtNameFilters("Pictures|*.jpg;*.tif|broken"), (QStringList{"Pictures (*.jpg *.tif)"}));
    EXPECT_TRUE(zel::forms::qtNameFilters("").isEmpty());
    int seenFlags = 0;
    // The lambda refers to the local seenFlags, so the hook must be cleared before this test
    // returns.
    zel::forms::setFileOpenHook([&](const QString&, const QString&, int flags, const QString&) {
        seenFlags = flags;
        return QString("/chosen/editor");
    });
    EXPECT_EQ(zel::forms::fileOpenDialog(nullptr, "t", "", 0x81000), "/chosen/editor");
    EXPECT_EQ(seenFlags, 0x81000);
    zel::forms::setFileOpenHook({});
    zel::forms::setInputBoxHook([](const QString& prompt, const QString&, const QString&) { return prompt + "!"; });
    EXPECT_EQ(zel::forms::inputBox("Name"), "Name!");
    zel::forms::setInputBoxHook({});
}

// A line that waits for a message box its own click brings up, whether the box comes within
// the click or later: the actions after the wait run once the box has been answered and gone.
TEST(ScriptedAnswers, AWaitGoesOnOnceTheAwaitedWindowWasAnswered) {
    // With later false the box opens inside the click handler, so the click does not return until
    // the box is answered. With later true the click returns first and the box comes from the
    // event loop.
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later ? "the box comes later" : "the box comes within the click");
        QTemporaryDir dir;
        const QString script = dir.filePath("script"), transcript = dir.filePath("transcript");
        writeScript(script, "frmRun click:cmdOK wait:MsgBox click:cmdCancel\n"
                            "MsgBox click:OK\n");
        zel::forms::ScriptedAnswers answers(script, transcript);
        qApp->installEventFilter(&answers);

        Dialog run("frmRun");
        QStringList seen;
        // This drops the handler from Dialog that would accept and close the window on OK, since
        // here the window has to stay open for the wait and the second click.
        QObject::disconnect(run.d.findChild<QPushButton*>("cmdOK"), nullptr, nullptr, nullptr);
        // messageBox() blocks, so "box 1" is added only after the box was answered and has
        // returned its result.
        const auto box = [&] {
            seen << "box " + QString::number(zel::forms::messageBox("It stopped.", "Dravik", 0, &run.d));
        };
        QObject::connect(run.d.findChild<QPushButton*>("cmdOK"), &QPushButton::clicked, &run.d, [&] {
            seen << "started";
            if (later)
                QTimer::singleShot(0, &run.d, box);
            else
                box();
        });
        // The actions after the wait run once the code that showed the box has gone on.
        QObject::connect(run.d.findChild<QPushButton*>("cmdCancel"), &QPushButton::clicked, &run.d,
                         [&] { seen << "cancel"; });
        EXPECT_EQ(run.d.exec(), QDialog::Rejected);
        qApp->removeEventFilter(&answers);
        // The order is the point of the test: had the wait ended too early, "cancel" would stand
        // before "box 1".
        EXPECT_EQ(seen.join(", ").toStdString(), "started, box 1, cancel");
        EXPECT_EQ(run.clicked, "cancel");
        EXPECT_TRUE(readAll(transcript).contains("MsgBox: It stopped.\n"));
    }
}

// A box of Qt's own (unnamed, as the overwrite question of its file dialog) is answered by its
// class name; without an answer it takes its default button.
TEST(ScriptedAnswers, AWindowWithoutANameIsAnsweredByItsClass) {
    QTemporaryDir dir;
    const QString script = dir.filePath("script"), transcript = dir.filePath("transcript");
    writeScript(script, "QMessageBox key:y\n");
    zel::forms::ScriptedAnswers answers(script, transcript);
    qApp->installEventFilter(&answers);
    // The default is No, so the Yes from the first call can only come from the scripted key.
    const auto ask = [] {
        return QMessageBox::warning(nullptr, "Save As", "old.jpg already exists.\nDo you want to replace it?",
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    };
    EXPECT_EQ(ask(), QMessageBox::Yes);
    EXPECT_EQ(ask(), QMessageBox::No) << "no answer left: its default";
    qApp->removeEventFilter(&answers);
    EXPECT_TRUE(readAll(transcript).startsWith("QMessageBox: old.jpg already exists.")) << readAll(transcript).toStdString();
}

// A waiting action whose wait never ends (an action kept greyed, a window never shown, a
// window that stays) gives up at its limit: the transcript says what it waited for, the
// actions after it are not run, and the program is ended (here: the hook that stands for it).
TEST(ScriptedAnswers, AWaitThatNeverEndsGivesUpAtItsLimit) {
    // Each row pairs an action whose wait cannot end with the words the transcript has to use for
    // what was awaited.
    struct Row {
        const char* action;
        const char* waitedFor;
    } rows[] = {
        {"trigger:32794", "the action 32794 to be enabled"},
        {"trigger:mnuView=\"SlideShow Tool\"", "the menu item mnuView=SlideShow Tool"},
        {"wait:MsgBox", "the window MsgBox"},
        {"waitclose:frmHelp", "the window frmHelp to close"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        QTemporaryDir dir;
        const QString script = dir.filePath("script"), transcript = dir.filePath("transcript");
        // The read behind the waiting action is the probe: its control exists, so lblName would
        // appear in the transcript if the line went on.
        writeScript(script, QString("frmMain ") + row.action + " read:lblName\n");
        zel::forms::ScriptedAnswers answers(script, transcript);
        int gaveUp = 0;
        // A limit of 0 makes the wait give up without a real delay, which is also why the note
        // below says 0.0 s.
        answers.setWaitLimit(0, [&] { ++gaveUp; });
        qApp->installEventFilter(&answers);

        // This window stays open for the whole round, so waitclose:frmHelp can never be satisfied.
        QWidget help;
        help.setObjectName("frmHelp");
        help.show();
        QMainWindow window;
        window.setObjectName("frmMain");
        // The menu exists but has no items, so the wait is for the item and not for the menu.
        window.menuBar()->addMenu("&View")->setObjectName("mnuView");
        auto* take = new QAction("Take", &window);
        take->setObjectName("32794");
        take->setEnabled(false);
        window.addAction(take);
        auto* lbl = new QLabel("a.JPG", &window);
        lbl->setObjectName("lblName");
        window.setCentralWidget(lbl);
        window.show();
        // This gives the script up to about a second and stops at the first call of the hook.
        for (int i = 0; i < 200 && gaveUp == 0; ++i) QTest::qWait(5);
        qApp->removeEventFilter(&answers);
        EXPECT_EQ(gaveUp, 1);
        const QString text = readAll(transcript);
        EXPECT_TRUE(text.contains(QString("frmMain: (gave up waiting for ") + row.waitedFor + " after 0.0 s)"))
            << text.toStdString();
        EXPECT_FALSE(text.contains("lblName")) << "an action after the wait ran: " << text.toStdString();
    }
}

TEST(ScriptedAnswers, NothingIsInstalledWithoutAScript) {
    // The variable may be set in the environment the tests are run from, so it is removed first.
    qunsetenv("ZEL_FORMS_SCRIPT");
    EXPECT_FALSE(zel::forms::ScriptedAnswers::installFromEnvironment());
}

}  // namespace

// The tests use widgets and qApp, so the QApplication has to exist before they run. It takes the
// arguments Qt knows out of argc and argv, and GoogleTest then reads what is left.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
