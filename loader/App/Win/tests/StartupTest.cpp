// Start-up in the test's own process: the splash on the injectable clock, the empty frame,
// the single instance and the missing resource library.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QTest>
#include <QTimer>

#include "CAboutBoxDlg.h"
#include "CMainFrame.h"
#include "CQLApp.h"
#include "LumbraTestSupport.h"
#include "automation/ManualClock.h"
#include "ipc/NamedMutex.h"

using namespace lumbratest;

namespace {

// Runs the application's start-up inside the test process and watches it from within. InitInstance
// blocks while the splash is modal, so the tests queue a zero-delay timer first, and its lambda
// runs in the splash's own event loop. Time comes from a manual clock that moves only when a test
// advances it. The fixture sets the resource path before a test starts and calls ExitInstance
// afterwards, even when start-up failed or was never begun.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { app.m_strResourcePath = ResourcePath(); }
    void TearDown() override { app.ExitInstance(); }
    CQLApp app;
};

// The splash while it runs: its state after each step of the clock.
struct SplashWatch {
    // All three begin as false, so a lambda that never ran, or found no splash, fails the
    // expectations.
    bool shownAtStart = false;
    bool shownAt2999 = false;
    bool goneAt3000 = false;
};

}  // namespace

TEST_F(StartupTest, SplashForThreeSecondsThenAnEmptyFrame)
{
    zel::ManualClock clock;
    // Installed before InitInstance, so that the splash takes its time from this clock.
    zel::Clock::Scoped scoped(clock);
    SplashWatch watch;
    QTimer::singleShot(0, [&] {
        QWidget* splash = QApplication::activeModalWidget();
        watch.shownAtStart = splash && splash->objectName() == "CAboutBoxDlg" && splash->isVisible();
        // The two advances bracket the limit: 2999 ms must leave the splash up, and one more
        // millisecond must end it. Events are processed after each so that the timer can act.
        clock.advance(2999);
        QCoreApplication::processEvents();
        watch.shownAt2999 = splash && splash->isVisible();
        clock.advance(1);
        QCoreApplication::processEvents();
        watch.goneAt3000 = splash && !splash->isVisible();
    });
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(watch.shownAtStart);
    EXPECT_TRUE(watch.shownAt2999);
    EXPECT_TRUE(watch.goneAt3000);
    ASSERT_NE(app.m_pMainFrame, nullptr);
    EXPECT_TRUE(app.m_pMainFrame->isVisible());
    EXPECT_EQ(app.m_pMainWnd, app.m_pMainFrame);
    EXPECT_TRUE(app.m_pMainFrame->MDIClient()->subWindowList().isEmpty()) << "no document window";
    EXPECT_EQ(app.m_pszAppName, "Lumbra");
    EXPECT_EQ(app.ProfileKeyPath(), "Software\\KORVATH\\Lumbra");
    EXPECT_EQ(app.m_settings.speed, 3) << "the profile is loaded last";
}

TEST_F(StartupTest, ClickEndsTheSplash)
{
    zel::ManualClock clock;
    zel::Clock::Scoped scoped(clock);
    bool clicked = false;
    QTimer::singleShot(0, [&] {
        QWidget* splash = QApplication::activeModalWidget();
        if (!splash)
            return;
        QTest::mouseClick(splash, Qt::RightButton);
        clicked = true;
    });
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(clicked);
    // The clock was never advanced, so the three seconds cannot have ended the splash.
    EXPECT_EQ(clock.monotonicMs(), 0) << "no time passed";
}

TEST_F(StartupTest, AboutBoxWithoutTimeOutHasNoTimer)
{
    // InitInstance is not called in this test, so the resources are installed directly.
    ResourcesInstalled res;
    zel::ManualClock clock;
    zel::Clock::Scoped scoped(clock);
    CAboutBoxDlg about(0);
    // Both start with the failing value, so the expectations hold only if the lambda ran.
    bool stayed = false, timer = true;
    QTimer::singleShot(0, [&] {
        clock.advance(60000);
        QCoreApplication::processEvents();
        stayed = about.isVisible();
        // Read before OnCancel, while the box is still open; OnCancel then ends DoModal with 2.
        timer = about.HasTimer(1109);
        about.OnCancel();
    });
    EXPECT_EQ(about.DoModal(), 2);
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(timer);
    EXPECT_EQ(about.size(), QSize(420, 260)) << "the window is the bitmap's size";
    EXPECT_EQ(about.VersionText(), "Lumbra - 2, 0, 2, 0");
}

TEST_F(StartupTest, VersionTextWithOnlyANameOrOnlyAVersion)
{
    const VersionRecord nameOnly{"Lumbra", nullptr};
    const VersionRecord versionOnly{nullptr, "2, 0, 2, 0"};
    const VersionRecord none{nullptr, nullptr};
    // The separator goes with the name, so it stays even when no version follows. A record without
    // either text and a null record both give an empty string.
    EXPECT_EQ(AboutVersionText(&nameOnly), "Lumbra - ");
    EXPECT_EQ(AboutVersionText(&versionOnly), "2, 0, 2, 0");
    EXPECT_EQ(AboutVersionText(&none), "");
    EXPECT_EQ(AboutVersionText(nullptr), "");
}

// A second instance shows no window and no box; it says on standard error that Lumbra is
// already running (LumbraProgramTest reads the line) and fails.
TEST_F(StartupTest, SecondInstanceEndsWithoutAWindowAndFails)
{
    zel::ipc::NamedMutex first("Lumbra");
    // The test itself plays the first instance. It takes the lock without waiting and holds it
    // until the test ends, so InitInstance finds it taken.
    ASSERT_TRUE(first.lock(0));
    BoxRecorder rec;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(rec.boxes.empty());
    EXPECT_EQ(app.m_pMainFrame, nullptr);
    EXPECT_EQ(app.m_nInitFailureCode, 1);
}

TEST_F(StartupTest, MissingResourceLibraryGivesTheStopBox)
{
    // A full path and a bare name lead to the same text, because the message names the file and
    // not the path tried.
    for (const std::string& path : {std::string("/nonexistent/libLumbraRes.so"), std::string("libLumbraRes.so")}) {
        CQLApp other;
        other.m_strResourcePath = path;
        BoxRecorder rec;
        EXPECT_FALSE(other.InitInstance()) << path;
        ASSERT_EQ(rec.boxes.size(), 1u) << path;
        EXPECT_EQ(rec.boxes[0].text, "Error! not found file:\n     libLumbraRes.so");
        EXPECT_EQ(rec.boxes[0].style, 0x10);
        EXPECT_EQ(rec.beeps, std::vector<unsigned>{0x10});
        EXPECT_EQ(other.m_nInitFailureCode, 1);
        // TearDown ends only the fixture's application, so this one has to be ended here.
        other.ExitInstance();
    }
}
