// The main frame: its placement in the profile, its bars and the routing of its commands.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QStatusBar>
#include <QToolBar>

#include "CMainFrame.h"
#include "CQLApp.h"
#include "LumbraTestSupport.h"
#include "Image/CImageException.h"
#include "registry/RegKey.h"

using namespace lumbratest;

namespace {

// Gives each test an application whose KORVATH profile key was deleted first, so a placement
// stored by one test can't reach the next. The resources are declared before the application: they
// are up before it and outlive it.
class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(res.loaded);
        app.m_pszAppName = "Lumbra";
        app.SetRegistryKey("KORVATH\\");
        zel::RegKey software;
        if (software.Open(zel::HKEY_CURRENT_USER, "Software", zel::KEY_ALL_ACCESS) == zel::ERROR_SUCCESS)
            software.DeleteTree("KORVATH");
    }
    std::string StoredPlacement() { return app.GetProfileString("Settings", "WindowPos", "<none>"); }

    ResourcesInstalled res;
    CQLApp app;
};

}  // namespace

TEST_F(MainFrameTest, PlacementText)
{
    // The text holds ten numbers: flags, show command, minimised x and y, maximised x and y, then
    // left, top, right and bottom of the normal rectangle.
    WINDOWPLACEMENT wp;
    EXPECT_FALSE(CMainFrame::ParsePlacement("", wp));
    ASSERT_TRUE(CMainFrame::ParsePlacement("2,3,-1,-1,-8,-8,10,20,610,470", wp));
    EXPECT_EQ(wp.length, sizeof(WINDOWPLACEMENT));
    EXPECT_EQ(wp.flags, 2u);
    EXPECT_EQ(wp.showCmd, 3u);
    EXPECT_EQ(wp.ptMaxPosition.x, -8);
    EXPECT_EQ(wp.rcNormalPosition.right, 610);
    EXPECT_EQ(CMainFrame::FormatPlacement(wp), "2,3,-1,-1,-8,-8,10,20,610,470");

    WINDOWPLACEMENT kept;
    // The mark 77 shows whether a refused text touched the record: all ten numbers have to be read
    // before anything is stored.
    kept.showCmd = 77;
    EXPECT_FALSE(CMainFrame::ParsePlacement("0,1,-1,-1,-1,-1,10,20,610", kept)) << "nine numbers";
    EXPECT_EQ(kept.showCmd, 77u) << "the record stays as it was";
    EXPECT_FALSE(CMainFrame::ParsePlacement("0,1,x,-1,-1,-1,10,20,610,470", kept));

    // The same nine numbers now come through the profile, so the frame's own loader has to pass
    // the parser's refusal on.
    app.WriteProfileString("Settings", "WindowPos", "0,1,-1,-1,-1,-1,10,20,610");
    CMainFrame frame;
    EXPECT_FALSE(frame.LoadWindowPlacement(kept));
}

TEST_F(MainFrameTest, PlacementRoundTrip)
{
    {
        // Each frame lives in a block of its own, so the place the next one takes can only come
        // from the profile.
        CMainFrame frame;
        ASSERT_TRUE(frame.LoadFrame(0x80));
        frame.setGeometry(10, 20, 600, 450);
        frame.show();
        EXPECT_TRUE(frame.close());
    }
    // Right and bottom are edges, not sizes: 10 + 600 = 610 and 20 + 450 = 470.
    EXPECT_EQ(StoredPlacement(), "0,1,-1,-1,-1,-1,10,20,610,470");
    {
        CMainFrame frame;
        ASSERT_TRUE(frame.LoadFrame(0x80));
        EXPECT_EQ(frame.geometry(), QRect(10, 20, 600, 450));
        frame.showMaximized();
        EXPECT_TRUE(frame.close());
    }
    const std::string maximised = StoredPlacement();
    EXPECT_EQ(maximised.substr(0, 4), "2,3,") << maximised;
    // The last 13 characters are exactly "10,20,610,470": maximising must not overwrite the
    // rectangle the window returns to.
    EXPECT_EQ(maximised.substr(maximised.size() - 13), "10,20,610,470") << "the normal place is kept";
    CMainFrame frame;
    ASSERT_TRUE(frame.LoadFrame(0x80));
    // Checked without show(): LoadFrame alone has to bring the maximised state back.
    EXPECT_TRUE(frame.windowState() & Qt::WindowMaximized);
}

TEST_F(MainFrameTest, BarsAndCommands)
{
    CMainFrame frame;
    ASSERT_TRUE(frame.LoadFrame(0x80));
    app.m_pMainWnd = &frame;
    // Bars and panes are found by their ids written as decimal object names. 59392 is also the id
    // of the command that toggles this bar.
    auto* tools = frame.findChild<QToolBar*>("59392");
    ASSERT_NE(tools, nullptr);
    EXPECT_GE(tools->actions().size(), 6);
    auto* status = frame.findChild<QStatusBar*>("59393");
    ASSERT_NE(status, nullptr);
    for (const char* pane : {"59137", "59138", "59139"})
        EXPECT_NE(status->findChild<QLabel*>(pane), nullptr) << pane;
    EXPECT_EQ(frame.windowTitle(), "Lumbra");

    // The enabled and checked states are read only after a refresh, here and after the toggle
    // below.
    frame.UpdateCommandUI();
    // Every command of the application's map has its menu item or button.
    for (const auto& entry : app.CommandMap())
        EXPECT_NE(frame.CommandAction(entry.id), nullptr) << entry.id;
    EXPECT_TRUE(frame.CommandAction(32778)->isEnabled()) << "Preferences";
    EXPECT_TRUE(frame.CommandAction(57664)->isEnabled()) << "About";
    EXPECT_TRUE(frame.CommandAction(57601)->isEnabled()) << "Open";
    EXPECT_TRUE(frame.CommandAction(57665)->isEnabled()) << "Exit";
    for (UINT camera : {32779u, 32780u, 32781u, 32785u, 32812u})
        EXPECT_TRUE(frame.CommandAction(camera)->isEnabled()) << camera << ": no camera sheet is open";
    // Shooting and the camera settings are always offered.
    for (UINT camera : {32782u, 32783u})
        EXPECT_TRUE(frame.CommandAction(camera)->isEnabled()) << camera;
    EXPECT_TRUE(frame.CommandAction(32771)->isEnabled()) << "no folder sheet open yet";

    // The tool bar toggle is the frame's own command, checked while the bar shows.
    frame.show();
    // Qt reports a child as visible only while its window is shown, so the check mark needs show()
    // first.
    frame.UpdateCommandUI();
    EXPECT_TRUE(frame.CommandAction(59392)->isChecked());
    frame.SendCommand(59392);
    frame.UpdateCommandUI();
    EXPECT_FALSE(tools->isVisible());
    EXPECT_FALSE(frame.CommandAction(59392)->isChecked());

    // The order of the application's command map.
    std::vector<UINT> ids;
    for (const auto& entry : app.CommandMap())
        ids.push_back(entry.id);
    // The comparison is by position, so a command added to or moved in the map has to be changed
    // here too.
    EXPECT_EQ(ids, (std::vector<UINT>{57664, 57601, 32771, 32778, 32779, 32780, 32782, 32783, 32785,
                                      32781, 32812, 57606, 57666}));
    frame.hide();
}
