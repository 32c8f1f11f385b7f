// The programs' own help window: the page shown with its title as the caption, shown once
// however often it is asked for, and files that cannot be a help page refused with a reason.
#include "HelpViewer.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace {

QList<QDialog*> helpWindows() {
    QList<QDialog*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "frmHelp" && w->isVisible())
            out << static_cast<QDialog*>(w);
    return out;
}

}  // namespace

TEST(HelpViewer, ShowsThePageOnceWithItsTitle) {
    QTemporaryDir dir;
    const QString page = dir.filePath("help.html");
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><head><title>Framewick Help</title></head><body><h1>Keys</h1><p>Space: capture</p>"
            "<a href=\"more.html\">more</a></body></html>");
    f.close();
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
    QApplication::processEvents();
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
