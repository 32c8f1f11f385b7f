// The progress window and its callbacks, offscreen: the bar, the percent line, Cancel and the
// owner.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "CProgressDlg.h"
#include "CQLApp.h"
#include "LumbraTestSupport.h"

using namespace lumbratest;

namespace {

// Each test gets its own resources, application and visible main window; the window is registered
// as the application's main one, so a dialog created with a null parent still has an owner to
// disable.
class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(res.loaded);
        owner.show();
        app.m_pMainWnd = &owner;
        // This static outlives any one dialog, so a total left by an earlier test would otherwise
        // carry over into the next.
        CProgressDlg::s_nLastTotal = -1;
    }
    std::string Percent(const CProgressDlg& dlg) { return dlg.GetDlgItemText(1004); }

    // Declared first, so the resources are built before app and destroyed after it.
    ResourcesInstalled res;
    CQLApp app;
    QMainWindow owner;
};

}  // namespace

TEST_F(ProgressTest, OwnerIsDisabledWhileTheWindowLives)
{
    {
        // The inner scope ends the dialog's life, so the checks after it see what its destructor
        // restores.
        CProgressDlg dlg(0x84);
        ASSERT_TRUE(dlg.Create(nullptr));
        EXPECT_FALSE(owner.isEnabled());
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.windowTitle().toStdString(), res.lib.LoadString(0x84));
        EXPECT_EQ(app.m_pProgressDlg, &dlg);
        dlg.SetText("Reading P0001.JPG");
        EXPECT_EQ(dlg.GetDlgItemText(1005), "Reading P0001.JPG");
    }
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_EQ(app.m_pProgressDlg, nullptr);
}

TEST_F(ProgressTest, LargeTotalsAreShownInTenths)
{
    CProgressDlg dlg;
    ASSERT_TRUE(dlg.Create(nullptr));
    // 40000 is above 32767, so the bar works in tenths: its maximum is 4000 and position 20000
    // lands on 2000.
    EXPECT_EQ(ProgressCallback(0, 40000, &dlg), 1);
    EXPECT_EQ(dlg.BarMinimum(), 0);
    EXPECT_EQ(dlg.BarMaximum(), 4000);
    EXPECT_EQ(Percent(dlg), "0%");
    ProgressCallback(20000, 40000, &dlg);
    EXPECT_EQ(dlg.BarPos(), 2000);
    EXPECT_EQ(Percent(dlg), "50%");
    ProgressCallback(40000, 40000, &dlg);
    EXPECT_EQ(Percent(dlg), "100%");

    // The edge of the scaling, and totals beyond the 16-bit range after the division.
    struct Case {
        int total, max;
        bool scaled;
    };
    // 32767 is the last total kept as it is; 32768 / 10 drops the remainder and gives 3276.
    for (const Case& c : {Case{32767, 32767, false}, Case{32768, 3276, true}, Case{700000, 70000, true}}) {
        CProgressDlg d;
        ASSERT_TRUE(d.Create(nullptr));
        // Rounding up matters for the odd total: 16384 of 32767 is just over half, while 16383
        // would fall just short of 50%.
        const int half = (c.total + 1) / 2;
        ProgressCallback(half, c.total, &d);
        EXPECT_EQ(d.BarMaximum(), c.max) << c.total;
        EXPECT_EQ(bool(d.m_bScaled), c.scaled) << c.total;
        EXPECT_EQ(d.BarPos(), c.scaled ? half / 10 : half) << c.total;
        EXPECT_EQ(Percent(d), "50%") << c.total;
    }
}

TEST_F(ProgressTest, AnotherTotalMovesNothingButHonoursCancel)
{
    CProgressDlg dlg;
    ASSERT_TRUE(dlg.Create(nullptr));
    // The first callback ties the bar to a total of 100; the later calls with 999 are foreign to
    // it.
    ProgressCallback(10, 100, &dlg);
    EXPECT_EQ(dlg.BarPos(), 10);
    EXPECT_EQ(ProgressCallback(500, 999, &dlg), 1);
    EXPECT_EQ(dlg.BarPos(), 10) << "an inner operation's own count leaves the bar";
    EXPECT_EQ(CancelCallback(70, 100, &dlg), 1);
    EXPECT_EQ(dlg.BarPos(), 10) << "CancelCallback never moves the bar";

    // Enter does nothing; Cancel only notes the wish until the next callback.
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.m_bCancel);
    auto* cancel = dlg.findChild<QPushButton*>("2");
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(app.m_bProgressCancelled, 0);
    // The pending wish is honoured even under a foreign total: the callback returns 0, hides the
    // window and sets the application's flag, with the bar still at 10.
    EXPECT_EQ(ProgressCallback(600, 999, &dlg), 0);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(app.m_bProgressCancelled, 1);
    EXPECT_EQ(dlg.BarPos(), 10);
    EXPECT_EQ(CancelCallback(0, 0, &dlg), 1) << "the wish is taken once";
}

TEST_F(ProgressTest, PhasesAndPercentText)
{
    CProgressDlg dlg;
    ASSERT_TRUE(dlg.Create(nullptr));
    ProgressCallback(100, 100, &dlg);
    dlg.FillPos();
    EXPECT_TRUE(dlg.m_bRestart);
    // The total is still 100, so only the restart flag lets the bar go back from full to 0; this
    // call also clears it.
    ProgressCallback(0, 100, &dlg);
    EXPECT_EQ(dlg.BarPos(), 0) << "after FillPos a phase with the same total starts afresh";
    EXPECT_FALSE(dlg.m_bRestart);

    dlg.SetRange(0, 100);
    // A position past the maximum reads 50% here, neither held at 100% nor shown as 150%.
    dlg.SetPos(150);
    EXPECT_EQ(Percent(dlg), "50%");
    // An empty range has no width to divide by, and its text is 0%.
    dlg.SetRange(5, 5);
    dlg.SetPos(5);
    EXPECT_EQ(Percent(dlg), "0%");
    dlg.SetRange(0, 200);
    dlg.SetStep(20);
    dlg.ResetPos();
    // StepIt and OffsetPos return the position before the move: 0 goes to 20, then 20 to 50, which
    // is 25% of 200.
    EXPECT_EQ(dlg.StepIt(), 0);
    EXPECT_EQ(dlg.OffsetPos(30), 20);
    EXPECT_EQ(dlg.BarPos(), 50);
    EXPECT_EQ(Percent(dlg), "25%");
}

TEST_F(ProgressTest, FieldsSetBeforeTheWindowExistsApplyWhenItOpens)
{
    CProgressDlg dlg;
    // With no window yet, the range is kept in the dialog and scaled to tenths by the time Create
    // returns.
    dlg.SetRange(0, 50000);
    dlg.SetStep(7);
    ASSERT_TRUE(dlg.Create(&owner));
    EXPECT_EQ(dlg.BarMaximum(), 5000);
    EXPECT_EQ(dlg.BarPos(), 0);
    dlg.DestroyWindow();
    EXPECT_TRUE(owner.isEnabled());
}
