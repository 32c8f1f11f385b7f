// The preferences: what a fresh profile shows, and the sheet answered by scripted answers
// with the profile read back from the settings store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "CPrefPropertySheet.h"
#include "CQLApp.h"
#include "LumbraTestSupport.h"
#include "ScriptedAnswers.h"
#include "registry/RegKey.h"

using namespace lumbratest;

namespace {

// Checks the preferences sheet against the settings in memory and the values in the registry
// store. Each test starts from a deleted KORVATH tree, loads or sets the settings, and then either
// builds the sheet's pages directly or runs the sheet modally. Modal runs are answered by a script
// or a timer that has to be in place first, because the modal call returns only once the sheet is
// closed. Results are read back from app.m_settings, the sheet or the store.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs, with answers still
        // null.
        ASSERT_TRUE(res.loaded);
        app.m_pszAppName = "Lumbra";
        app.SetRegistryKey("KORVATH\\");
        // Values left by an earlier test would hide the defaults and make "nothing written"
        // untestable. If Software cannot be opened, nothing is deleted.
        zel::RegKey root = zel::RegKey::Root(zel::HKEY_CURRENT_USER);
        zel::RegKey software;
        if (software.Open(root, "Software", zel::KEY_ALL_ACCESS) == zel::ERROR_SUCCESS)
            software.DeleteTree("KORVATH");
    }
    void TearDown() override
    {
        if (answers) {
            qApp->removeEventFilter(answers);
            delete answers;
        }
    }
    // Answers the next windows from these script lines.
    void Script(const QString& lines)
    {
        const QString path = dir.filePath("script.txt");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(lines.toUtf8());
        // Closing flushes the lines to disk before ScriptedAnswers is given the path.
        f.close();
        answers = new zel::forms::ScriptedAnswers(path, dir.filePath("transcript.txt"), qApp);
        qApp->installEventFilter(answers);
    }
    // False when the key or the entry is missing, which tells a stored 0 from a value never
    // written.
    bool Stored(const std::string& section, const std::string& entry, uint32_t& value)
    {
        zel::RegKey key;
        return key.Open(zel::HKEY_CURRENT_USER, "Software\\KORVATH\\Lumbra\\" + section) ==
                   zel::ERROR_SUCCESS &&
               key.GetDWord(entry, value) == zel::ERROR_SUCCESS;
    }
    QString S(unsigned id) { return QString::fromStdString(res.lib.LoadString(id)); }

    ResourcesInstalled res;
    CQLApp app;
    QTemporaryDir dir;
    zel::forms::ScriptedAnswers* answers = nullptr;
};

}  // namespace

TEST_F(PreferencesTest, FreshProfileShowsTheDefaults)
{
    app.LoadProfileSettings(app.m_settings);
    const ProfileSettings& s = app.m_settings;
    EXPECT_EQ((std::vector<int>{s.action, s.preview, s.port, s.speed, s.makeThumb}),
              (std::vector<int>{0, 0, 0, 3, 0}));

    CPrefPropertySheet sheet(141, nullptr);
    sheet.SetSettings(s);
    // Builds the page without showing the sheet, so its controls can be looked up by their numeric
    // ids, which are their object names.
    ASSERT_TRUE(sheet.m_camPage.EnsureCreated());
    ASSERT_TRUE(sheet.m_filePage.EnsureCreated());
    auto combo = [&](UINT id) { return sheet.m_camPage.findChild<QComboBox*>(QString::number(id)); };
    EXPECT_EQ(combo(1039)->currentText(), S(811));
    EXPECT_EQ(combo(1040)->currentText(), S(813));
    EXPECT_EQ(combo(1007)->currentText(), S(804));
    EXPECT_EQ(combo(1008)->currentText(), S(807));
    // The box is the inverse of makeThumb: 0 shows it checked.
    EXPECT_TRUE(sheet.m_filePage.findChild<QCheckBox*>("1000")->isChecked());
    // Fatal, so that the loop below stays within the list. Entry 0 stands for port 0, and entries
    // 1 to 8 carry their own port number.
    ASSERT_EQ(combo(1007)->count(), 9);
    for (int port = 1; port <= 8; ++port) {
        EXPECT_EQ(combo(1007)->itemText(port), QString("COM%1").arg(port));
        EXPECT_EQ(combo(1007)->itemData(port).toInt(), port);
    }
    EXPECT_EQ(combo(1008)->count(), 6);
    // A speed is found by its item data, not its position: entry 4 holds 5.
    EXPECT_EQ(combo(1008)->itemData(4).toInt(), 5);

    // A stored value matching no entry leaves its list without a selection.
    CPrefPropertySheet odd(141, nullptr);
    // Port 9 is past COM8, and no speed entry holds 0.
    odd.SetSettings(ProfileSettings{0, 0, 9, 0, 0});
    ASSERT_TRUE(odd.m_camPage.EnsureCreated());
    EXPECT_EQ(odd.m_camPage.findChild<QComboBox*>("1007")->currentIndex(), -1);
    EXPECT_EQ(odd.m_camPage.findChild<QComboBox*>("1008")->currentIndex(), -1);
}

TEST_F(PreferencesTest, OkWritesAllFiveValues)
{
    app.LoadProfileSettings(app.m_settings);
    // 12320 is the tab control, so File has to be chosen before box 1000 is set. Unchecking that
    // box gives makeThumb 1, and click:1 is OK.
    Script("CPrefPropertySheet select:1039=\"" + S(812) + "\" select:1007=COM3 select:1008=\"" + S(809) +
           "\" select:12320=File set:1000=0 click:1\n");
    app.OnPreferences();
    const ProfileSettings& s = app.m_settings;
    EXPECT_EQ((std::vector<int>{s.action, s.preview, s.port, s.speed, s.makeThumb}),
              (std::vector<int>{1, 0, 3, 5, 1}));
    // Paired by index with expected below.
    const std::vector<std::pair<std::string, std::string>> places = {
        {"Camera", "ACTION"}, {"Camera", "PREVIEW"}, {"Camera", "PORT"}, {"Camera", "SPEED"}, {"File", "MAKE_THUMB"}};
    const std::vector<uint32_t> expected = {1, 0, 3, 5, 1};
    for (size_t i = 0; i < places.size(); ++i) {
        // 99 equals none of the expected values, so an entry that was never read cannot pass as a
        // 0.
        uint32_t v = 99;
        EXPECT_TRUE(Stored(places[i].first, places[i].second, v)) << places[i].second << " written, changed or not";
        EXPECT_EQ(v, expected[i]) << places[i].second;
    }
    // The sheet had no Apply button.
    QFile transcript(dir.filePath("transcript.txt"));
    ASSERT_TRUE(transcript.open(QIODevice::ReadOnly));
    EXPECT_TRUE(transcript.readAll().contains("CPrefPropertySheet"));
}

TEST_F(PreferencesTest, CancelWritesNothing)
{
    app.LoadProfileSettings(app.m_settings);
    Script("CPrefPropertySheet select:1039=\"" + S(812) + "\" select:1008=\"" + S(805) + "\" click:2\n");
    app.OnPreferences();
    // The choices made before Cancel must not reach the settings in memory either.
    EXPECT_EQ(app.m_settings.action, 0);
    EXPECT_EQ(app.m_settings.speed, 3);
    zel::RegKey key;
    // SetUp deleted the whole tree, so a key that opens here would mean that loading or cancelling
    // had written something.
    EXPECT_NE(key.Open(zel::HKEY_CURRENT_USER, "Software\\KORVATH\\Lumbra\\Camera"), zel::ERROR_SUCCESS);
    EXPECT_NE(key.Open(zel::HKEY_CURRENT_USER, "Software\\KORVATH\\Lumbra\\File"), zel::ERROR_SUCCESS);
}

TEST_F(PreferencesTest, MakeThumbIsNormalisedWhenConfirmed)
{
    // Seeds the store before loading. The 5 survives the load, but the check box can only give
    // back 0 or 1, so OK stores 1.
    app.WriteProfileInt("File", "MAKE_THUMB", 5);
    app.WriteProfileInt("Camera", "SPEED", 6);
    app.LoadProfileSettings(app.m_settings);
    EXPECT_EQ(app.m_settings.makeThumb, 5) << "values reach their readers unchanged";
    Script("CPrefPropertySheet click:1\n");  // the file page is never visited
    app.OnPreferences();
    uint32_t v = 0;
    ASSERT_TRUE(Stored("File", "MAKE_THUMB", v));
    EXPECT_EQ(v, 1u);
    ASSERT_TRUE(Stored("Camera", "SPEED", v));
    EXPECT_EQ(v, 6u);
}

TEST_F(PreferencesTest, SheetHasNoApplyButton)
{
    CPrefPropertySheet sheet(141, nullptr);
    Script("CPrefPropertySheet click:2\n");
    // The modal result is the id of the button that closed the sheet.
    EXPECT_EQ(sheet.DoModal(), 2);
    EXPECT_EQ(sheet.findChild<QWidget*>("12321"), nullptr);
    EXPECT_EQ(sheet.windowTitle(), S(141));
    auto* tabs = sheet.findChild<QTabWidget*>("12320");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 2);
}

TEST_F(PreferencesTest, FilePageShowsItsThumbnailSettingWhenChosen)
{
    // The file page is built when its tab is first chosen, with the sheet already on the
    // screen: its group, check box and note show, and the box holds the stored setting.
    for (int stored : {0, 1}) {
        SCOPED_TRACE(stored);
        CPrefPropertySheet sheet(141, nullptr);
        sheet.SetSettings(ProfileSettings{0, 0, 0, 3, stored});
        std::vector<QString> shown;
        bool checked = false;
        // Fires once DoModal runs its event loop, so the tab is switched while the sheet is on the
        // screen.
        QTimer::singleShot(0, &sheet, [&] {
            auto* tabs = sheet.findChild<QTabWidget*>("12320");
            tabs->setCurrentIndex(1);
            for (QWidget* w : sheet.m_filePage.findChildren<QWidget*>())
                if (w->isVisible())
                    shown.push_back(w->objectName());
            // If the box is missing, OK is still clicked below, so the test fails instead of
            // hanging in DoModal.
            if (auto* box = sheet.m_filePage.findChild<QCheckBox*>("1000")) {
                checked = box->isChecked();
                box->setChecked(!checked);  // the user changes it
            }
            sheet.findChild<QPushButton*>("1")->click();
        });
        EXPECT_EQ(sheet.DoModal(), 1);
        EXPECT_THAT(shown, ::testing::UnorderedElementsAre("1101", "1000", "1102"));
        EXPECT_EQ(checked, stored == 0);
        ProfileSettings after{};
        sheet.GetSettings(after);
        // Stored 0 shows the box checked; the click unchecks it, giving 1. Stored 1 goes the other
        // way, to 0.
        EXPECT_EQ(after.makeThumb, stored == 0 ? 1 : 0);
    }
}
