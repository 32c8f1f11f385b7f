// FindKor: the device rows (key texts from INQUIRY bytes, the product id rule), the finder
// window through the real library created by ProgID (menu item, one window, Done, close box),
// the list of the simulator's cameras, and Add against the test registry with the USB
// control's supported-camera reader and the control itself, enumerating the simulator's
// cameras, as the judges.
#include "CFWKSnapIn.h"
#include "CUserErr.h"
#include "CamSimProcess.h"
#include "FWKCam2.h"
#include "FinderRows.h"
#include "ScriptedAnswers.h"
#include "YARVNVLib.h"
#include "YarvControlHarness.h"
#include "YarvSupportedCameraList.h"
#include "automation/SafeArray.h"
#include "com/ComRuntime.h"
#include "frmMain.h"
#include "registry/RegKey.h"
#include "testing/CtestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

using namespace findkor;

namespace {

std::array<std::uint8_t, 36> Inquiry(const std::string& vendor, const std::string& product, const std::string& rev)
{
    std::array<std::uint8_t, 36> data{};
    data.fill(' ');
    data[0] = 0;
    for (std::size_t i = 0; i < vendor.size() && i < 8; ++i) data[8 + i] = static_cast<std::uint8_t>(vendor[i]);
    for (std::size_t i = 0; i < product.size() && i < 16; ++i) data[16 + i] = static_cast<std::uint8_t>(product[i]);
    for (std::size_t i = 0; i < rev.size() && i < 4; ++i) data[32 + i] = static_cast<std::uint8_t>(rev[i]);
    return data;
}

}  // namespace

TEST(FinderRows, KeyTextsAndIds)
{
    struct Case {
        std::string vendor, product, rev, key, id;
    } cases[] = {
        {"KORVATH", "YARV DSC V3", "1.00", "Disk&Ven_KORVATH&Prod_YARV DSC V3&Rev_1.00", "YARV DSC V3"},
        {"korvath", "ABC123", "1.00", "Disk&Ven_korvath&Prod_ABC123&Rev_1.00", "ABC123"},
        {"Other", "Flash Disk", "2.1", "Disk&Ven_Other&Prod_Flash Disk&Rev_2.1", ""},
        {"KOR&VATH", "A,B", "1", "Disk&Ven_KOR_VATH&Prod_A_B&Rev_1", ""},
        {"KORVATH", std::string("AB\x01\xff", 4), "1", "Disk&Ven_KORVATH&Prod_AB__&Rev_1", "AB__"},
    };
    for (const Case& c : cases) {
        const auto data = Inquiry(c.vendor, c.product, c.rev);
        const std::string key = DeviceKeyText(data);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(SplitDeviceKey(key).id, c.id) << key;
        EXPECT_EQ(SplitDeviceKey(key).key, key);
    }
}

TEST(FinderRows, SplitRule)
{
    struct Case {
        std::string key, id;
    } cases[] = {
        {"Disk&Ven_korvath&Prod_ABC123&Rev_1.00", "ABC123"},
        {"Disk&Ven_Korvath&Prod_AB_C&Rev_1.00", "AB_C"},
        {"Disk&Ven_KORVATH&ProdABC&Rev_1.00", "ProdABC"},
        {"Disk&Ven_KORVATHX&Prod_ABC&Rev_1.00", ""},
        {"Disk", ""},
        {"Disk&Ven_KORVATH", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitDeviceKey(c.key).id, c.id) << c.key;
}

TEST(FinderRows, ListRules)
{
    EXPECT_TRUE(AddableId("ABC123"));
    EXPECT_TRUE(AddableId(" X"));
    EXPECT_FALSE(AddableId(""));
    EXPECT_FALSE(AddableId("A,B"));
    EXPECT_FALSE(AddableId("A\tB"));
    EXPECT_TRUE(ListHolds("X,ABC123", "ABC123"));
    EXPECT_FALSE(ListHolds("abc123", "ABC123"));
    EXPECT_FALSE(ListHolds("ABC1234", "ABC123"));
    EXPECT_EQ(AppendToList("", "ABC123"), "ABC123");
    EXPECT_EQ(AppendToList("   ", "ABC123"), "ABC123");
    EXPECT_EQ(AppendToList("X", "ABC123"), "X,ABC123");
    EXPECT_EQ(AppendToList(" X", "ABC123"), " X,ABC123");
}

class FindKorWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile script(dir.filePath("script"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.close();
        answers = new zel::forms::ScriptedAnswers(dir.filePath("script"), dir.filePath("transcript"));
        qApp->installEventFilter(answers);
        zel::RegKey key;
        key.Create(zel::HKEY_CURRENT_USER, kSupportedCameraKey);
        key.DeleteValue(kTypeS);
    }
    void TearDown() override { delete answers; }

    std::string Transcript()
    {
        QFile f(dir.filePath("transcript"));
        f.open(QIODevice::ReadOnly);
        return f.readAll().toStdString();
    }
    static std::string TypeS()
    {
        zel::RegKey key;
        std::string text;
        if (key.Open(zel::HKEY_CURRENT_USER, kSupportedCameraKey) == zel::ERROR_SUCCESS)
            key.GetString(kTypeS, text);
        return text;
    }
    static void SetTypeS(const std::string& text)
    {
        zel::RegKey key;
        key.Create(zel::HKEY_CURRENT_USER, kSupportedCameraKey);
        key.SetString(kTypeS, text);
    }
    static std::vector<frmMain*> Windows()
    {
        std::vector<frmMain*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = dynamic_cast<frmMain*>(w); f && f->isVisible())
                found.push_back(f);
        return found;
    }

    QTemporaryDir dir;
    zel::forms::ScriptedAnswers* answers = nullptr;
};

TEST_F(FindKorWindow, MenuTableAndMenuDispatch)
{
    auto snapIn = zel::ComRuntime::CreateObjectAs<FWKCam2::FWK_SnapIn>("FindKor1.CFWKSnapIn");
    ASSERT_TRUE(snapIn);
    for (int call = 0; call < 2; ++call) {
        zel::Variant menu = snapIn->GetMenuInfo();
        const zel::SafeArray& table = menu.toArray();
        ASSERT_EQ(table.dims(), 2);
        EXPECT_EQ(table.lbound(1), 0);
        EXPECT_EQ(table.ubound(1), 2);
        EXPECT_EQ(table.lbound(2), 0);
        EXPECT_EQ(table.ubound(2), 0);
        EXPECT_EQ(table.get(0, 0).toString(), "mnuSnapIns");
        EXPECT_EQ(table.get(1, 0).toString(), "Find Korvath Strings");
        EXPECT_EQ(table.get(2, 0).toString(), "show_findkor");
    }
    // Other names, tags or letter case do nothing.
    const std::array<std::array<std::string, 2>, 4> others{{
        {"mnusnapins", "show_findkor"}, {"mnuSnapIns", "SHOW_FINDKOR"}, {"mnuSnapIns", "show_other"}, {"", "show_findkor"}}};
    for (const auto& o : others) {
        EXPECT_FALSE(snapIn->HandleMenu(o[0], "x", o[1]));
        EXPECT_TRUE(Windows().empty());
    }
    EXPECT_FALSE(snapIn->HandleMenu("mnuSnapIns", "any caption", "show_findkor"));
    ASSERT_EQ(Windows().size(), 1u);
    frmMain* first = Windows()[0];
    EXPECT_EQ(first->windowTitle().toStdString(), "Find Korvath Strings");
    EXPECT_EQ(first->cmdAction(0)->text().toStdString(), "Refresh");
    EXPECT_EQ(first->cmdAction(1)->text().toStdString(), "Add");
    EXPECT_EQ(first->cmdAction(2)->text().toStdString(), "Done");
    EXPECT_EQ(first->lv()->headerItem()->text(0).toStdString(), "Type_S");
    EXPECT_EQ(first->lv()->headerItem()->text(1).toStdString(), "USBStor Key");
    EXPECT_FALSE(snapIn->HandleMenu("mnuSnapIns", "", "show_findkor"));
    ASSERT_EQ(Windows().size(), 1u);
    EXPECT_EQ(Windows()[0], first);

    // Done: the window goes; the next click makes a new one.
    QPointer<frmMain> gone(first);
    first->cmdAction(2)->click();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(Windows().empty());
    snapIn->HandleMenu("mnuSnapIns", "", "show_findkor");
    ASSERT_EQ(Windows().size(), 1u);

    // The close box unloads it; a new click loads it again.
    Windows()[0]->close();
    EXPECT_TRUE(Windows().empty());
    snapIn->HandleMenu("mnuSnapIns", "", "show_findkor");
    ASSERT_EQ(Windows().size(), 1u);
    EXPECT_EQ(Windows()[0]->windowTitle().toStdString(), "Find Korvath Strings");

    // Shutdown closes it: the host releases the library next. Twice does no harm.
    snapIn->Shutdown();
    snapIn->Shutdown();
    EXPECT_TRUE(Windows().empty());
}

TEST_F(FindKorWindow, ListsTheSimulatorsCamerasAndAddsToTypeS)
{
    QTemporaryDir devices;
    camsimtest::CamSimProcess sim({"--dir", devices.path().toStdString(), "--pictures", "1", "--cameras", "2", "--profile", "gorwin"});
    ASSERT_EQ(sim.FirstLine().rfind("ready", 0), 0u) << sim.FirstLine();

    zel::CUserErr& err = g_oErr();
    // The table of the real library: the object's creation points the error object at it.
    auto snapIn = zel::ComRuntime::CreateObjectAs<FWKCam2::FWK_SnapIn>("FindKor1.CFWKSnapIn");
    (void)snapIn;
    std::vector<std::string> extra = {"Disk&Ven_Other&Prod_Flash Disk&Rev_1.00", "Disk&Ven_KORVATH&Prod_ABC123&Rev_1.00",
                                      "Odd"};
    frmMain window(err, [&] {
        std::vector<std::string> keys = PresentDeviceKeys(dir.filePath("nodev").toStdString(), devices.path().toStdString());
        keys.insert(keys.end(), extra.begin(), extra.end());
        return keys;
    });
    err.Init(QDir(QString::fromUtf8(zel::testing::buildDir().c_str())).filePath("lib/libFindKor.so").toStdString(), 1000, 1999);
    window.ShowModeless();
    QTreeWidget* lv = window.lv();
    ASSERT_EQ(lv->topLevelItemCount(), 5);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(lv->topLevelItem(i)->text(0).toStdString(), "GorwinUZ DSC");
        EXPECT_EQ(lv->topLevelItem(i)->text(1).toStdString().rfind("Disk&Ven_KORVATH&Prod_GorwinUZ DSC&Rev_", 0), 0u);
    }
    EXPECT_EQ(lv->topLevelItem(2)->text(0).toStdString(), "");
    EXPECT_EQ(lv->topLevelItem(4)->text(0).toStdString(), "");
    EXPECT_EQ(lv->topLevelItem(4)->text(1).toStdString(), "Odd");
    window.cmdAction(0)->click();
    EXPECT_EQ(lv->topLevelItemCount(), 5);  // refreshed, not doubled
    // What the user sees: the fixed window, kept as a picture beside the build for a look.
    const QImage shot = window.grab().toImage();
    EXPECT_EQ(shot.size(), window.size());
    EXPECT_TRUE(shot.save(QDir(QString::fromUtf8(zel::testing::buildDir().c_str())).filePath("findkor-window.png")));

    // The USB control refuses the camera until its id is in the list: its list reader, and
    // the control itself (created by ProgID) enumerating the daemon's cameras, which names
    // and connects only supported ones.
    const std::string productId = "GorwinUZ DSC    ";
    YarvSupportedCameraList reader;
    EXPECT_FALSE(reader.IsSupported(productId));
    ::setenv("KORVATH_DEVICES", devices.path().toUtf8().constData(), 1);
    EXPECT_EQ(yarvtest::CamerasSeen(), "2 cameras: '' refused, '' refused");
    lv->setCurrentItem(lv->topLevelItem(0));
    window.cmdAction(1)->click();
    EXPECT_EQ(TypeS(), "GorwinUZ DSC");
    EXPECT_TRUE(reader.IsSupported(productId));
    EXPECT_EQ(yarvtest::CamerasSeen(), "2 cameras: 'GorwinUZ' connected, 'GorwinUZ' connected");
    ::unsetenv("KORVATH_DEVICES");

    // Again: message 1002 with the id; the list stays. Where no window can be seen the error
    // window's text is also written to standard error.
    ::testing::internal::CaptureStderr();
    window.cmdAction(1)->click();
    EXPECT_EQ(TypeS(), "GorwinUZ DSC");
    // Another maker's device: message 1000.
    lv->setCurrentItem(lv->topLevelItem(2));
    window.cmdAction(1)->click();
    EXPECT_EQ(TypeS(), "GorwinUZ DSC");
    const std::string transcript = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(Transcript().find("frmDisplayError"), std::string::npos);
    EXPECT_NE(transcript.find("Camera 'GorwinUZ DSC' is already in the Type_S string."), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("Cannot add this entry to the Type_S string because it does not appear to be a valid "
                              "Korvath camera.  Please select a camera and try again."),
              std::string::npos)
        << transcript;
    EXPECT_NE(transcript.find("error 1002 in frmMain.cmdAction_Click!frmMain.AddTypeS!"), std::string::npos) << transcript;

    // The list table: what Type_S held before and after adding ABC123.
    lv->setCurrentItem(lv->topLevelItem(3));
    struct Case {
        std::string before, after;
    } cases[] = {{"   ", "ABC123"}, {"X", "X,ABC123"}, {"abc123", "abc123,ABC123"},
                 {"ABC1234", "ABC1234,ABC123"}, {" X", " X,ABC123"}, {"X,ABC123", "X,ABC123"}};
    for (const Case& c : cases) {
        SetTypeS(c.before);
        window.cmdAction(1)->click();
        EXPECT_EQ(TypeS(), c.after) << c.before;
    }
    zel::RegKey key;
    key.Open(zel::HKEY_CURRENT_USER, kSupportedCameraKey, zel::KEY_ALL_ACCESS);
    key.DeleteValue(kTypeS);
    window.cmdAction(1)->click();
    EXPECT_EQ(TypeS(), "ABC123");
    window.close();
}

int main(int argc, char** argv)
{
    // A private copy of the test registry (the components registered there, FindKor among
    // them): the supported-camera list written here must not reach other tests running now.
    QTemporaryDir store;
    if (const char* shared = std::getenv("ZEL_TEST_REGISTRY")) {
        const QString copy = store.filePath("registry.db");
        QFile::copy(QString::fromUtf8(shared), copy);
        ::setenv("ZEL_REGISTRY", copy.toUtf8().constData(), 1);
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
