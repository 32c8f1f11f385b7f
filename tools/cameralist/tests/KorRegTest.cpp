// korreg's window offscreen against a private registry store: what it shows at start, what
// Update stores (read back by the USB camera control's list reader, and by the control
// itself enumerating the simulator's cameras), and what closing writes.
#include "testing/ProgramTemp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "CamSimProcess.h"
#include "FormsRuntime.h"
#include "StringTable.h"
#include "VersionInfo.h"
#include "WindowTexts.h"
#include "YarvControlHarness.h"
#include "YarvSupportedCameraList.h"
#include "frmAbout.h"
#include "frmMain.h"
#include "modMain.h"
#include "registry/RegKey.h"
#include "registry/RegValue.h"
#include "registry/Registry.h"
#include "testing/CtestEnvironment.h"

namespace fs = std::filesystem;

namespace {

class KorRegTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zel::testing::newTempFolder("korregtest");
    ASSERT_FALSE(dir_.empty());
    setenv("ZEL_REGISTRY", (dir_ + "/registry.db").c_str(), 1);
    ASSERT_NE(zel::Registry::Default(), nullptr);
  }
  void TearDown() override {
    unsetenv("ZEL_REGISTRY");
    fs::remove_all(dir_);
  }

  static bool keyExists(zel::RegRoot root, const char* key) {
    zel::RegKey k;
    return k.Open(zel::RegKey::Root(zel::Registry::Default(), root), key) == zel::ERROR_SUCCESS;
  }
  // The value's type and text; type 0 when the value is missing.
  static std::pair<std::uint32_t, std::string> value(zel::RegRoot root, const char* key, const char* name) {
    zel::RegKey k;
    if (k.Open(zel::RegKey::Root(zel::Registry::Default(), root), key) != zel::ERROR_SUCCESS) return {0, {}};
    zel::RegValue v;
    if (k.QueryValue(name, v) != zel::ERROR_SUCCESS) return {0, {}};
    std::string text;
    k.GetString(name, text);
    return {v.type, text};
  }

  std::string dir_;
};

constexpr const char* kListKey = "Software\\Korvath\\Yarv\\SupportedCamera";
constexpr const char* kOwnKey = "SOFTWARE\\Vellmar\\KorRegTool\\1.0";

TEST_F(KorRegTest, FreshStoreShowsEmptyListAndCreatesOnlyTheKey) {
  korreg::modMain program(zel::programFile());
  ASSERT_TRUE(program.Main());
  frmMain* w = program.mainWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), "Form1");
  EXPECT_EQ(w->txtTypeS()->text(), "");
  EXPECT_EQ(w->cmdUpdate()->text(), "&Update");
  EXPECT_EQ(w->findChild<QLabel*>("Label1")->text(), "Type_S string:");
  QStringList menus;
  for (QAction* a : w->menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"&File", "&Tools", "&Help"}));
  EXPECT_EQ(w->mnuFileExit()->text(), "E&xit");
  EXPECT_EQ(w->mnuToolsUpdate()->text(), "&Update");
  EXPECT_EQ(w->mnuHelpAbout()->text(), "&About...");

  EXPECT_TRUE(keyExists(zel::HKEY_CURRENT_USER, kListKey));
  EXPECT_EQ(value(zel::HKEY_CURRENT_USER, kListKey, "Type_S").first, 0u);
  // The program's own values reach the store only when the window closes.
  EXPECT_EQ(value(zel::HKEY_LOCAL_MACHINE, kOwnKey, "frmMain").first, 0u);
  w->close();
  auto pos = value(zel::HKEY_LOCAL_MACHINE, kOwnKey, "frmMain");
  EXPECT_EQ(pos.first, zel::REG_SZ);
  EXPECT_EQ(std::count(pos.second.begin(), pos.second.end(), ','), 4) << pos.second;
}

TEST_F(KorRegTest, UpdateStoresTheTextExactlyAsTyped) {
  // Blanks around fragments, doubled, leading and trailing commas, an empty text and
  // characters of every kind: stored unchanged, by the button and by the menu alike.
  const std::string cases[] = {" a,,b ,", ",,HLV,", "", "   ", "K\xC3\x96R;\"'\\%$(AppPath)\t"};
  for (bool byMenu : {false, true}) {
    for (const std::string& text : cases) {
      SCOPED_TRACE(text + (byMenu ? " (menu)" : " (button)"));
      korreg::modMain program(zel::programFile());
      ASSERT_TRUE(program.Main());
      frmMain* w = program.mainWindow();
      w->txtTypeS()->setText(QString::fromStdString(text));
      if (byMenu) w->mnuToolsUpdate()->trigger();
      else w->cmdUpdate()->click();
      auto stored = value(zel::HKEY_CURRENT_USER, kListKey, "Type_S");
      EXPECT_EQ(stored.first, zel::REG_SZ);
      EXPECT_EQ(stored.second, text);
      EXPECT_EQ(YarvSupportedCameraList(zel::Registry::Default()).ListText(zel::HKEY_CURRENT_USER), text);
      w->close();
    }
  }
}

TEST_F(KorRegTest, NextStartShowsTheStoredListAndTheReaderAcceptsItsFragments) {
  {
    korreg::modMain program(zel::programFile());
    ASSERT_TRUE(program.Main());
    program.mainWindow()->txtTypeS()->setText(" a,,HLV ,");
    program.mainWindow()->cmdUpdate()->click();
    program.mainWindow()->close();
  }
  korreg::modMain program(zel::programFile());
  ASSERT_TRUE(program.Main());
  EXPECT_EQ(program.mainWindow()->txtTypeS()->text(), " a,,HLV ,");
  YarvSupportedCameraList reader(zel::Registry::Default());
  // "HLV " (blank included) is a fragment; " a" is too short to count.
  EXPECT_TRUE(reader.IsSupported("KORVATH HLV 100 "));
  EXPECT_FALSE(reader.IsSupported("KORVATH HLV100  "));
  EXPECT_FALSE(reader.IsSupported("Korvath a camera"));
  program.mainWindow()->close();
}

TEST_F(KorRegTest, AfterUpdateTheControlAcceptsTheSimulatorsCameraByAFragment) {
  // A private copy of the test registry, where the USB control is registered, so it is
  // created by ProgID as korreg's users' programs do; the list written here stays private.
  const std::string shared = zel::testing::testRegistry();
  const std::string store = dir_ + "/components.db";
  fs::copy_file(shared, store);
  setenv("ZEL_REGISTRY", store.c_str(), 1);
  ASSERT_NE(zel::Registry::Default(), nullptr);

  QTemporaryDir devices;
  camsimtest::CamSimProcess sim({"--dir", devices.path().toStdString(), "--pictures", "1", "--cameras", "1", "--profile", "gorwin"});
  ASSERT_EQ(sim.FirstLine().rfind("ready", 0), 0u) << sim.FirstLine();
  setenv("KORVATH_DEVICES", devices.path().toUtf8().constData(), 1);
  EXPECT_EQ(yarvtest::CamerasSeen(), "1 cameras: '' refused");

  // The camera's product id is "GorwinUZ DSC": a fragment of it lets the control name and
  // connect the camera; other letter case, a text it does not hold and a fragment under
  // three characters leave it refused.
  struct Case {
    std::string typed, seen;
  } cases[] = {
      {"rwinUZ", "1 cameras: 'GorwinUZ' connected"},
      {"X,UZ DSC", "1 cameras: 'GorwinUZ' connected"},
      {"gorwin", "1 cameras: '' refused"},
      {"UZX", "1 cameras: '' refused"},
      {"wi", "1 cameras: '' refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    korreg::modMain program(zel::programFile());
    ASSERT_TRUE(program.Main());
    program.mainWindow()->txtTypeS()->setText(QString::fromStdString(c.typed));
    program.mainWindow()->cmdUpdate()->click();
    EXPECT_EQ(value(zel::HKEY_CURRENT_USER, kListKey, "Type_S").second, c.typed);
    EXPECT_EQ(yarvtest::CamerasSeen(), c.seen);
    program.mainWindow()->close();
  }
  unsetenv("KORVATH_DEVICES");
}

TEST_F(KorRegTest, ClosingWithoutUpdateKeepsTheListAndWritesThePosition) {
  {
    korreg::modMain program(zel::programFile());
    ASSERT_TRUE(program.Main());
    program.mainWindow()->txtTypeS()->setText("KEPT");
    program.mainWindow()->cmdUpdate()->click();
    program.mainWindow()->close();
  }
  korreg::modMain program(zel::programFile());
  ASSERT_TRUE(program.Main());
  frmMain* w = program.mainWindow();
  w->move(40, 50);
  w->txtTypeS()->setText("LOST");
  w->mnuFileExit()->trigger();
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(value(zel::HKEY_CURRENT_USER, kListKey, "Type_S").second, "KEPT");
  EXPECT_NE(value(zel::HKEY_LOCAL_MACHINE, kOwnKey, "frmMain").second, "1000,1000,4740,2250");

  // The next start restores the stored rectangle.
  korreg::modMain again(zel::programFile());
  ASSERT_TRUE(again.Main());
  EXPECT_EQ(again.mainWindow()->txtTypeS()->text(), "KEPT");
  again.mainWindow()->close();
}

TEST_F(KorRegTest, AboutWindowShowsTitleAndVersion) {
  korreg::modMain program(zel::programFile());
  ASSERT_TRUE(program.Main());
  QString title, labels;
  QTimer::singleShot(0, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* about = dynamic_cast<zel::forms::frmAbout*>(top); about && about->isVisible()) {
        title = about->windowTitle();
        for (QLabel* l : about->findChildren<QLabel*>()) labels += l->text() + "|";
        about->accept();
      }
    }
  });
  program.mainWindow()->mnuHelpAbout()->trigger();
  EXPECT_EQ(title, "About KorReg");
  const auto& v = zel::forms::programVersionInfo();
  EXPECT_TRUE(labels.contains(QString("Version %1.%2.%3").arg(v.major).arg(v.minor).arg(v.revision))) << labels.toStdString();
  EXPECT_TRUE(labels.contains("Supported-camera list editor")) << labels.toStdString();
  program.mainWindow()->close();
}

// The program as a user starts it where no window can be seen, with nothing to answer its
// windows, on a settings store that cannot be used: the error window returns at once, the
// error is its one line on standard error, the start ends with 1 and the store is unchanged.
TEST_F(KorRegTest, AStoreThatCannotBeUsedEndsTheStartWithNobodyToAnswer) {
  const std::string store = dir_ + "/damaged.db";
  const std::string garbage(4096, 'x');
  { std::ofstream(store, std::ios::binary) << garbage; }
  QProcessEnvironment env = zel::forms::unattendedEnvironment();
  env.insert("ZEL_REGISTRY", QString::fromStdString(store));
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QString::fromLocal8Bit(zel::testing::buildDir().c_str()) + "/bin/korreg");
  const bool finished = p.waitForFinished(60000);
  if (!finished) p.kill(), p.waitForFinished();
  const std::string err = p.readAllStandardError().toStdString();
  ASSERT_TRUE(finished) << "korreg waited for a person: " << err;
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_EQ(err.rfind("korreg: error ", 0), 0u) << err;
  EXPECT_NE(err.find("cannot be used (file is not a database)"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  std::ifstream in(store, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), garbage);
}

// The program as a user starts it, its windows opened from the menus (the main window and
// the about box): no caption, label, menu text or tool tip is left as a number of the string
// table, and no control cuts its text.
TEST_F(KorRegTest, EveryWindowShowsItsTextsInWordsAndWhole) {
  { std::ofstream(dir_ + "/script.txt") << "frmMain trigger:mnuHelp(1) walk close\n"; }
  QProcessEnvironment env = zel::forms::unattendedEnvironment();
  env.insert("ZEL_REGISTRY", QString::fromStdString(dir_ + "/registry.db"));
  env.insert("ZEL_FORMS_SCRIPT", QString::fromStdString(dir_ + "/script.txt"));
  env.insert("ZEL_FORMS_TEXTS", QString::fromStdString(dir_ + "/texts.txt"));
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QString::fromLocal8Bit(zel::testing::buildDir().c_str()) + "/bin/korreg");
  const bool finished = p.waitForFinished(60000);
  if (!finished) p.kill(), p.waitForFinished();
  const std::string err = p.readAllStandardError().toStdString();
  ASSERT_TRUE(finished) << err;
  EXPECT_EQ(p.exitCode(), 0) << err;
  const zel::forms::WalkedWindows walked = zel::forms::readWindowTexts(QString::fromStdString(dir_ + "/texts.txt"));
  EXPECT_TRUE(walked.windows.contains("frmMain")) << walked.windows.join(", ").toStdString();
  EXPECT_TRUE(walked.windows.contains("frmAbout")) << walked.windows.join(", ").toStdString();
  EXPECT_EQ(walked.numbers.join("\n").toStdString(), "");
  EXPECT_EQ(walked.cut.join("\n").toStdString(), "") << "texts cut by their controls (needed/shown pixels)";
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
