// The programs' own help window: the page shown with its title as the caption, one window per
// window that asks, topics of a page, help that belongs to its owner and goes with it, help
// that no modal window blocks (a dialog's own, and the main window's under a dialog), and files
// that cannot be a help page refused with a reason.
#include "HelpViewer.h"

#include "FormsRuntime.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

QList<QDialog*> helpWindows() {
    QList<QDialog*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "frmHelp" && w->isVisible()) out << static_cast<QDialog*>(w);
    return out;
}

QString writePage(const QTemporaryDir& dir, const QString& name, const QByteArray& html) {
    const QString page = dir.filePath(name);
    QFile f(page);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(html);
    return page;
}

// A page long enough to scroll, with a topic far down.
QByteArray longPage() {
    QByteArray html = "<html><head><title>Dravik Help</title></head><body><a name=\"TOP\"></a><h1>Start</h1>";
    for (int i = 0; i < 200; ++i) html += "<p>Line " + QByteArray::number(i) + "</p>";
    html += "<h2><a name=\"AUTO_TAKE\"></a>Taking pictures automatically</h2><p>Count and interval.</p>";
    for (int i = 0; i < 50; ++i) html += "<p>More " + QByteArray::number(i) + "</p>";
    return html + "</body></html>";
}

void settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A left click at the middle of `button`, delivered to its top-level window's QWindow as the
// window system delivers one: a window blocked by a modal window does not get it.
void clickThroughTheWindowSystem(QPushButton* button) {
    QWindow* window = button->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint at = button->mapTo(button->window(), button->rect().center());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
    settle();
}

// Runs `inside` while `dialog` is shown modally by exec, then closes the dialog.
void whileModal(QDialog& dialog, const std::function<void()>& inside) {
    QTimer::singleShot(0, &dialog, [&] {
        inside();
        dialog.reject();
    });
    dialog.exec();
}

}  // namespace

TEST(HelpViewer, ShowsThePageOnceWithItsTitle) {
    QTemporaryDir dir;
    const QString page = writePage(dir, "help.html",
                                   "<html><head><title>Framewick Help</title></head><body><h1>Keys</h1><p>Space: capture</p>"
                                   "<a href=\"more.html\">more</a></body></html>");
    QString why;
    ASSERT_TRUE(zel::forms::showHelpFile(page, nullptr, &why)) << why.toStdString();
    ASSERT_EQ(helpWindows().size(), 1);
    QDialog* window = helpWindows().front();
    EXPECT_EQ(window->windowTitle(), "Framewick Help");
    auto* browser = window->findChild<QTextBrowser*>("txtHelp");
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->toPlainText().contains("Space: capture"));
    EXPECT_GE(window->width(), 600);
    EXPECT_FALSE(window->isModal());

    // Asked again: the same window, not a second one.
    EXPECT_TRUE(zel::forms::showHelpFile(page, nullptr));
    EXPECT_EQ(helpWindows().size(), 1);
    window->close();
    settle();
    EXPECT_EQ(zel::forms::helpWindow(nullptr), nullptr);
}

TEST(HelpViewer, EachOwnerHasOneHelpWindowThatGoesToItsTopics) {
    QTemporaryDir dir;
    const QString page = writePage(dir, "Dravik.htm", longPage());
    QWidget main;
    main.setObjectName("main");
    main.resize(400, 300);
    main.show();
    auto* inside = new QWidget(&main);  // a control of the window asks for the window
    QDialog dialog(&main);
    dialog.resize(300, 200);
    dialog.show();

    ASSERT_TRUE(zel::forms::showHelpPage(page, QString(), inside));
    QWidget* mainHelp = zel::forms::helpWindow(&main);
    ASSERT_NE(mainHelp, nullptr);
    EXPECT_EQ(mainHelp->parentWidget(), &main);
    EXPECT_EQ(mainHelp->windowTitle(), "Dravik Help");
    auto* mainBrowser = mainHelp->findChild<QTextBrowser*>("txtHelp");
    EXPECT_EQ(mainBrowser->verticalScrollBar()->value(), 0) << "no topic: the start of the page";

    // The dialog's topic opens in a window of the dialog's own, at the topic.
    ASSERT_TRUE(zel::forms::showHelpPage(page, "AUTO_TAKE", &dialog));
    QWidget* dialogHelp = zel::forms::helpWindow(&dialog);
    ASSERT_NE(dialogHelp, nullptr);
    EXPECT_NE(dialogHelp, mainHelp);
    EXPECT_EQ(dialogHelp->parentWidget(), &dialog);
    EXPECT_EQ(helpWindows().size(), 2);
    auto* browser = dialogHelp->findChild<QTextBrowser*>("txtHelp");
    EXPECT_EQ(browser->source().fragment(), "AUTO_TAKE");
    const int atTopic = browser->verticalScrollBar()->value();
    EXPECT_GT(atTopic, 0) << "scrolled to the topic";

    // Asked again by the same window: the same help window, at the asked topic again.
    browser->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(zel::forms::showHelpPage(page, "AUTO_TAKE", &dialog));
    EXPECT_EQ(zel::forms::helpWindow(&dialog), dialogHelp);
    EXPECT_EQ(browser->verticalScrollBar()->value(), atTopic);
    ASSERT_TRUE(zel::forms::showHelpPage(page, "TOP", &dialog));
    EXPECT_LT(browser->verticalScrollBar()->value(), atTopic / 10) << "back at the start";
    EXPECT_EQ(helpWindows().size(), 2);

    // The dialog ends: its help closes, the main window's stays.
    QPointer<QWidget> gone(dialogHelp);
    dialog.hide();
    settle();
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(zel::forms::helpWindow(&dialog), nullptr);
    EXPECT_EQ(zel::forms::helpWindow(&main), mainHelp);

    // Closing every help window of the program.
    zel::forms::closeHelpWindows();
    settle();
    EXPECT_TRUE(helpWindows().isEmpty());
    EXPECT_EQ(zel::forms::helpWindow(&main), nullptr);
}

// The help a modal dialog opened is the user's to read and to close while the dialog is still
// open: clicks reach it through the window system. A window that does not belong to the
// dialog is blocked by it, as the same click shows.
TEST(HelpViewer, HelpOfAModalDialogClosesWhileTheDialogIsOpen) {
    QTemporaryDir dir;
    const QString page = writePage(dir, "Dravik.htm", longPage());
    QWidget main;
    main.resize(400, 300);
    main.show();
    QDialog dialog(&main);
    dialog.resize(300, 200);

    bool helpClosed = false, strangerBlocked = false, dialogOpen = false;
    whileModal(dialog, [&] {
        dialogOpen = QApplication::activeModalWidget() == &dialog;
        // A parentless window with a button: the modal dialog blocks it.
        QWidget stranger;
        auto* strangerButton = new QPushButton("Close", &stranger);
        QObject::connect(strangerButton, &QPushButton::clicked, &stranger, &QWidget::close);
        stranger.show();
        clickThroughTheWindowSystem(strangerButton);
        strangerBlocked = stranger.isVisible();

        ASSERT_TRUE(zel::forms::showHelpPage(page, "AUTO_TAKE", &dialog));
        QPointer<QWidget> help = zel::forms::helpWindow(&dialog);
        ASSERT_FALSE(help.isNull());
        auto* close = help->findChild<QPushButton*>("cmdClose");
        ASSERT_NE(close, nullptr);
        clickThroughTheWindowSystem(close);
        helpClosed = help.isNull() || !help->isVisible();
        dialogOpen = dialogOpen && dialog.isVisible();
    });
    EXPECT_TRUE(dialogOpen);
    EXPECT_TRUE(strangerBlocked) << "the click would not show blocking";
    EXPECT_TRUE(helpClosed);
    EXPECT_TRUE(helpWindows().isEmpty());
}

// The help of the main window stays the reader's while a modal dialog of the main window is
// open (Auto Take over the main window), also while a second modal window stands over that
// dialog and after it has gone: its Close button takes the click the window system delivers.
// Once the dialog has gone, the help belongs to the main window again.
TEST(HelpViewer, HelpOfTheMainWindowClosesWhateverModalWindowIsUp) {
    QTemporaryDir dir;
    const QString page = writePage(dir, "Dravik.htm", longPage());
    QWidget main;
    main.resize(400, 300);
    main.show();
    QDialog dialog(&main);
    dialog.resize(300, 200);

    // Opens the main window's help and closes it by a click on its Close button; what is
    // wrong, else "".
    auto openAndClose = [&]() -> std::string {
        if (!zel::forms::showHelpPage(page, QString(), &main)) return "help did not open";
        settle();
        QPointer<QWidget> help = zel::forms::helpWindow(&main);
        if (!help) return "no help window";
        if (zel::forms::blockedByModal(help)) return "the help counts as blocked";
        auto* close = help->findChild<QPushButton*>("cmdClose");
        clickThroughTheWindowSystem(close);
        return help.isNull() || !help->isVisible() ? "" : "the click did not close the help";
    };
    std::string underDialog = "not run", underBox = "not run", afterBox = "not run", acrossBox = "not run";
    whileModal(dialog, [&] {
        underDialog = openAndClose();
        QDialog box(&dialog);
        box.resize(200, 100);
        whileModal(box, [&] { underBox = openAndClose(); });
        settle();
        afterBox = openAndClose();
        // Open before a message box over the dialog and still open after it: closed then.
        zel::forms::showHelpPage(page, QString(), &main);
        settle();
        QPointer<QWidget> open = zel::forms::helpWindow(&main);
        QDialog second(&dialog);
        whileModal(second, [&] { settle(); });
        settle();
        if (!open || zel::forms::blockedByModal(open)) {
            acrossBox = "the help counts as blocked";
        } else {
            clickThroughTheWindowSystem(open->findChild<QPushButton*>("cmdClose"));
            acrossBox = open.isNull() || !open->isVisible() ? "" : "the click did not close the help";
        }
        // Open when the dialog ends: the help stays open, the main window's again.
        zel::forms::showHelpPage(page, QString(), &main);
    });
    EXPECT_EQ(underDialog, "");
    EXPECT_EQ(underBox, "") << "a message box over the dialog";
    EXPECT_EQ(afterBox, "") << "the dialog again after the message box";
    EXPECT_EQ(acrossBox, "") << "open before the message box and after it";
    settle();
    QPointer<QWidget> help = zel::forms::helpWindow(&main);
    ASSERT_FALSE(help.isNull());
    EXPECT_TRUE(help->isVisible());
    ASSERT_NE(help->windowHandle(), nullptr);
    EXPECT_EQ(help->windowHandle()->transientParent(), main.windowHandle());
    EXPECT_FALSE(zel::forms::blockedByModal(help));
    zel::forms::closeHelpWindows();
    settle();
}

TEST(HelpViewer, RefusesWhatIsNoHelpPage) {
    QTemporaryDir dir;
    const QString big = dir.filePath("big.html");
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(5 * 1024 * 1024));
    f.close();
    for (const auto& [file, reason] : std::vector<std::pair<QString, QString>>{
             {dir.filePath("missing.html"), "File not found"}, {dir.path(), "is not a file"}, {big, "too large"}}) {
        QString why;
        EXPECT_FALSE(zel::forms::showHelpFile(file, nullptr, &why)) << file.toStdString();
        EXPECT_TRUE(why.contains(reason)) << why.toStdString();
    }
    EXPECT_TRUE(helpWindows().isEmpty());
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
