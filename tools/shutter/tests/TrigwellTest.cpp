// trigwell against the host's real shutter channel: the test process plays the host
// (CShutterChannel over a recording application), trigwell trips it once as its own process
// ("/C") or from its window inside the test, with its timers on a ManualClock. The
// components come from a private copy of the build's test registry, on a private session
// bus and runtime folder (see main below).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CShutterChannel.h"
#include "CUserErr.h"
#include "FakeHostApplication.h"
#include "FormsRuntime.h"
#include "ScriptedAnswers.h"
#include "StringTable.h"
#include "VersionInfo.h"
#include "WindowTexts.h"
#include "automation/ManualClock.h"
#include "FormsRuntime.h"
#include "frmAbout.h"
#include "frmMain.h"
#include "frmOptions.h"
#include "ipc/CommandSlot.h"
#include "ipc/NamedMutex.h"
#include "modMain.h"
#include "registry/RegKey.h"
#include "registry/RegValue.h"
#include "registry/Registry.h"
#include "testing/ProgramTemp.h"

#ifdef ZEL_HAVE_FRAMEWICK
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CamSimControlClient.h"
#include "CamSimProcess.h"
#include "testing/CtestEnvironment.h"
#endif

namespace fs = std::filesystem;

namespace {

constexpr const char* kCommand = "ZELFRAMEWICKCOMMAND;MAC_Gorwin:FLASH:1;Marvik:FLASH:2";
constexpr const char* kKey = "SOFTWARE\\Vellmar\\Trigwell\\1.0";

std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class Trigwell : public ::testing::Test {
 protected:
  Trigwell() : channel(app, hostErr, clock) {}

  void SetUp() override {
    dir_ = zel::testing::newTempFolder("trigwelltest");
    ASSERT_FALSE(dir_.empty());
    registry_ = dir_ + "/registry.db";
    fs::copy_file(zel::testing::testRegistry(), registry_);
    ::setenv("ZEL_REGISTRY", registry_.c_str(), 1);
    hostErr.Init(zel::programFile());
    zel::ipc::CommandSlot::write("the user's own text");
    channel.setExternalShutterEnabled(true);
    // Every turn of the event loop moves the host's clock on, so its waits end at once.
    QObject::connect(&pump, &QTimer::timeout, [this] { hostClock.advance(10); });
    pump.start(0);
  }
  void TearDown() override {
    channel.setExternalShutterEnabled(false);
    zel::ipc::CommandSlot::clear();
    zel::testing::useTestRegistryAgain();
    fs::remove_all(dir_);
  }

  // Runs the event loop until the host took `captures` pictures (or 10 s passed), then a
  // little longer, so that an extra picture would show.
  void waitForCaptures(int captures) {
    QElapsedTimer t;
    t.start();
    while (app.captures < captures && t.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    settle();
  }
  static void settle() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  struct Run {
    int exitCode;
    std::string err;
    bool finished;
  };
  // Runs trigwell; `answered` false: as a user starts it where no window can be seen, with
  // nothing to answer its windows (no scripted answers, not the tests' switch).
  Run runTrigwell(const QStringList& args, const std::string& registry, bool answered = true) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZEL_REGISTRY", QString::fromStdString(registry));
    env.insert("ZEL_FORMS_TRANSCRIPT", QString::fromStdString(dir_ + "/transcript.txt"));
    if (!answered) env = zel::forms::unattendedEnvironment(env);
    p.setProcessEnvironment(env);
    p.start(QString::fromLocal8Bit(std::getenv("ZEL_TRIGWELL")), args);
    // The host answers while trigwell runs.
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      p.waitForFinished(10);
    }
    const bool finished = p.state() == QProcess::NotRunning;
    if (!finished) {
      p.kill();
      p.waitForFinished();
    }
    return {p.exitCode(), p.readAllStandardError().toStdString(), finished};
  }

  static std::pair<std::uint32_t, std::string> value(const char* name) {
    zel::RegKey k;
    if (k.Open(zel::RegKey::Root(zel::Registry::Default(), zel::HKEY_LOCAL_MACHINE), kKey) != zel::ERROR_SUCCESS)
      return {0, "<no key>"};
    zel::RegValue v;
    if (k.QueryValue(name, v) != zel::ERROR_SUCCESS) return {0, {}};
    std::string text;
    std::uint32_t number = 0;
    if (k.GetString(name, text) != zel::ERROR_SUCCESS && k.GetDWord(name, number) == zel::ERROR_SUCCESS)
      text = std::to_string(number);
    return {v.type, text};
  }

  // The errors trigwell's window showed (its error object logs each one).
  std::string shownErrors(trigwell::modMain& program) {
    program.err().FlushLog();
    return readFile(dir_ + "/errors.log");
  }
  void logErrors(trigwell::modMain& program) {
    program.err().OpenLog(dir_ + "/errors.log");
    program.err().setLogErrors(true);
  }

  std::string dir_, registry_;
  FakeHostApplication app;
  zel::CUserErr hostErr;
  zel::ManualClock hostClock;
  zel::ManualClock& clock = hostClock;
  CShutterChannel channel;
  QTimer pump;
};

TEST_F(Trigwell, OneShotTakesOnePictureAndLeavesTheCommand) {
  Run r = runTrigwell({"/C"}, registry_);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  waitForCaptures(1);
  EXPECT_EQ(app.captures, 1);
  EXPECT_TRUE(app.shown.empty());
  EXPECT_EQ(app.settings, (std::vector<std::pair<std::string, std::int32_t>>{{"FLASH", 1}}));
  EXPECT_EQ(zel::ipc::CommandSlot::read(), kCommand);
  // The key exists; its values are written only by the window's shut-down.
  zel::Registry::Default();
  EXPECT_EQ(value("frmMain").first, 0u);
  EXPECT_EQ(value("TimelapseInterval").first, 0u);
  EXPECT_NE(value("frmMain").second, "<no key>");
}

TEST_F(Trigwell, OneShotSetsTheFlashOfAMarvikCamera) {
  app.cameraId = "Marvik";
  Run r = runTrigwell({"/C"}, registry_);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  waitForCaptures(1);
  EXPECT_EQ(app.captures, 1);
  EXPECT_EQ(app.settings, (std::vector<std::pair<std::string, std::int32_t>>{{"FLASH", 2}}));
}

TEST_F(Trigwell, WithoutTheEventManagerTheOneShotShowsOneError) {
  // A store where nothing is registered.
  Run r = runTrigwell({"/C"}, dir_ + "/empty.db");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("trigwell: error 429 in modMain.Main!frmMain.TripShutter!"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // One error window (its source chain is the one on standard error above).
  const std::string transcript = readFile(dir_ + "/transcript.txt");
  EXPECT_EQ(std::count(transcript.begin(), transcript.end(), '\n'), 1) << transcript;
  EXPECT_EQ(transcript.rfind("frmDisplayError: ", 0), 0u) << transcript;
  settle();
  EXPECT_EQ(app.captures, 0);
}

TEST_F(Trigwell, WithNobodyToAnswerTheOneShotErrorEndsTheRunAtOnce) {
  // Offscreen with nothing to answer the error window: it returns at once, its one line on
  // standard error, and the run ends with 1 instead of waiting for a person.
  Run r = runTrigwell({"/C"}, dir_ + "/empty.db", false);
  ASSERT_TRUE(r.finished) << "trigwell waited for a person: " << r.err;
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("trigwell: error 429 in modMain.Main!frmMain.TripShutter!", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  settle();
  EXPECT_EQ(app.captures, 0);
}

TEST_F(Trigwell, OnlyTheExactSwitchTripsWithoutAWindow) {
  for (const char* line : {"/c", "/C ", "/C x", ""}) {
    SCOPED_TRACE(line);
    trigwell::modMain program(zel::programFile());
    ASSERT_TRUE(program.Main(line));
    ASSERT_NE(program.mainWindow(), nullptr);
    EXPECT_TRUE(program.mainWindow()->isVisible());
    EXPECT_EQ(program.mainWindow()->windowTitle(), "ZELTrigwell");
    program.mainWindow()->close();
  }
  settle();
  EXPECT_EQ(app.captures, 0);
}

TEST_F(Trigwell, BusySlotGivesErrorAndNoSignal) {
  zel::ManualClock toolClock;
  zel::Clock::Scoped scoped(toolClock);
  QTimer advance;
  QObject::connect(&advance, &QTimer::timeout, [&] { toolClock.advance(100); });
  advance.start(0);
  zel::ipc::NamedMutex other(zel::ipc::CommandSlot::kMutexName);
  ASSERT_TRUE(other.lock(0));
  trigwell::modMain program(zel::programFile());
  ASSERT_TRUE(program.Main(""));
  try {
    program.TripShutter();
    ADD_FAILURE() << "the trip went through a held slot";
  } catch (const zel::ErrorRecord& e) {
    EXPECT_EQ(e.number(), 1001);
    EXPECT_EQ(e.source().rfind("frmMain.TripShutter!", 0), 0u) << e.source();
    EXPECT_EQ(e.description(), "The shutter command slot is busy.  Another program holds it; try again.");
  }
  EXPECT_GE(toolClock.monotonicMs(), 1000);
  other.unlock();
  settle();
  EXPECT_EQ(app.captures, 0);
  EXPECT_EQ(zel::ipc::CommandSlot::read(), "the user's own text");
  program.mainWindow()->close();
}

TEST_F(Trigwell, SeriesTripsAtOnceThenEveryIntervalWithCountdown) {
  zel::ManualClock toolClock;
  zel::Clock::Scoped scoped(toolClock);
  trigwell::modMain program(zel::programFile());
  ASSERT_TRUE(program.Main(""));
  frmMain* w = program.mainWindow();
  program.oSettings()->get_Item(zel::Variant("TimelapseInterval"))->put_Value(zel::Variant(5));

  // Idle: Start on, Stop off; Help always on.
  auto enabled = [&] {
    std::string s;
    for (int i = 0; i < 3; ++i) s += w->cmdAction(i)->isEnabled() ? '1' : '0';
    s += ' ';
    for (int i : {0, 1, 2, 4}) s += w->mnuTools(i)->isEnabled() ? '1' : '0';
    s += w->mnuFile(0)->isEnabled() ? " 1" : " 0";
    return s;
  };
  EXPECT_EQ(enabled(), "110 1101 1");

  w->cmdAction(1)->click();
  EXPECT_TRUE(w->running());
  EXPECT_EQ(enabled(), "101 1011 1");
  waitForCaptures(1);
  EXPECT_EQ(app.captures, 1);

  std::vector<std::string> panel;
  for (int s = 1; s <= 12; ++s) {
    toolClock.advance(1000);
    QCoreApplication::processEvents();
    if (s == 5 || s == 10) waitForCaptures(1 + s / 5);
    panel.push_back(w->panelText("timeremaining").toStdString());
  }
  EXPECT_EQ(app.captures, 3);
  // Counts down from one below the interval, and again after each trip.
  EXPECT_EQ(std::vector<std::string>(panel.begin(), panel.begin() + 4), (std::vector<std::string>{"4", "3", "2", "1"}));
  EXPECT_EQ(panel[4], "4");
  EXPECT_EQ(panel[5], "3");
  EXPECT_EQ(panel[9], "4");

  w->cmdAction(2)->click();
  EXPECT_FALSE(w->running());
  EXPECT_EQ(w->panelText("timeremaining"), "");
  EXPECT_EQ(enabled(), "110 1101 1");
  toolClock.advance(20000);
  settle();
  EXPECT_EQ(app.captures, 3);
  w->close();
}

TEST_F(Trigwell, InvalidIntervalsAreRejectedWithTheirValue) {
  zel::ManualClock toolClock;
  zel::Clock::Scoped scoped(toolClock);
  for (const zel::Variant& v : {zel::Variant("abc"), zel::Variant(0), zel::Variant("-3"), zel::Variant("")}) {
    trigwell::modMain program(zel::programFile());
    ASSERT_TRUE(program.Main(""));
    logErrors(program);
    program.oSettings()->get_Item(zel::Variant("TimelapseInterval"))->put_Value(v);
    program.mainWindow()->cmdAction(1)->click();
    EXPECT_FALSE(program.mainWindow()->running());
    const std::string log = shownErrors(program);
    EXPECT_NE(log.find("Invalid timelapse inverval specified.  Interval '" + v.toString() + "'."), std::string::npos) << log;
    EXPECT_NE(log.find("frmMain.StartTimelapse!"), std::string::npos) << log;
    program.err().CloseLog();
    fs::remove(dir_ + "/errors.log");
    program.mainWindow()->close();
  }
  settle();
  EXPECT_EQ(app.captures, 0);
}

TEST_F(Trigwell, ExitDuringASeriesSavesRectangleAndSettings) {
  zel::ManualClock toolClock;
  zel::Clock::Scoped scoped(toolClock);
  trigwell::modMain program(zel::programFile());
  ASSERT_TRUE(program.Main(""));
  EXPECT_EQ(value("TimelapseInterval").first, 0u);
  program.mainWindow()->cmdAction(1)->click();
  waitForCaptures(1);
  program.mainWindow()->mnuFile(0)->trigger();
  EXPECT_FALSE(program.mainWindow()->isVisible());
  EXPECT_EQ(value("TimelapseInterval"), (std::pair<std::uint32_t, std::string>{zel::REG_DWORD, "60"}));
  auto pos = value("frmMain");
  EXPECT_EQ(pos.first, zel::REG_SZ);
  EXPECT_EQ(std::count(pos.second.begin(), pos.second.end(), ','), 4) << pos.second;
  // The series ended with the window.
  toolClock.advance(120000);
  settle();
  EXPECT_EQ(app.captures, 1);
}

TEST_F(Trigwell, OptionsStoreTheIntervalAsText) {
  zel::ManualClock toolClock;
  zel::Clock::Scoped scoped(toolClock);
  trigwell::modMain program(zel::programFile());
  ASSERT_TRUE(program.Main(""));
  {
    frmOptions o(program.err(), program.utils(), program.oSettings().get(), program.programFile());
    EXPECT_EQ(o.windowTitle(), "Options");
    EXPECT_EQ(o.findChild<QLabel*>("Label1")->text(), "Timelapse interval (secs):");
    EXPECT_EQ(o.txtDir(0)->text(), "60");
    o.txtDir(0)->setText("30");
    o.cmdAction(0)->click();
  }
  EXPECT_EQ(value("TimelapseInterval"), (std::pair<std::uint32_t, std::string>{zel::REG_SZ, "30"}));
  {
    frmOptions o(program.err(), program.utils(), program.oSettings().get(), program.programFile());
    EXPECT_EQ(o.txtDir(0)->text(), "30");
    o.txtDir(0)->setText("45");
    o.cmdAction(1)->click();  // Apply
    o.txtDir(0)->setText("99");
    o.cmdAction(2)->click();  // Cancel
  }
  EXPECT_EQ(value("TimelapseInterval").second, "45");
  {
    frmOptions o(program.err(), program.utils(), program.oSettings().get(), program.programFile());
    o.txtDir(0)->setText("$(AppPath)");
    o.txtDir_Validate(0);
    EXPECT_EQ(o.txtDir(0)->text().toStdString().rfind(fs::path(program.programFile()).parent_path().string(), 0), 0u)
        << o.txtDir(0)->text().toStdString();
    o.cmdAction(0)->click();
  }
  logErrors(program);
  program.mainWindow()->cmdAction(1)->click();
  EXPECT_FALSE(program.mainWindow()->running());
  EXPECT_NE(shownErrors(program).find("Invalid timelapse inverval specified."), std::string::npos);
  program.mainWindow()->close();
}

// Answers the windows from script lines for one test, in place of the program's empty
// script (which would answer every window as by Enter); the program's answers come back after.
class ScriptForTest {
 public:
  ScriptForTest(const std::string& dir, const std::string& lines) {
    const std::string file = dir + "/answers.txt";
    std::ofstream(file) << lines;
    program_ = qApp->findChild<zel::forms::ScriptedAnswers*>();
    if (program_) qApp->removeEventFilter(program_);
    answers_ = std::make_unique<zel::forms::ScriptedAnswers>(QString::fromStdString(file),
                                                             QString::fromStdString(dir + "/answers-transcript.txt"));
    qApp->installEventFilter(answers_.get());
  }
  ~ScriptForTest() {
    qApp->removeEventFilter(answers_.get());
    if (program_) qApp->installEventFilter(program_);
  }

 private:
  zel::forms::ScriptedAnswers* program_ = nullptr;
  std::unique_ptr<zel::forms::ScriptedAnswers> answers_;
};

TEST_F(Trigwell, OptionsFromTheToolsMenuOfTheMainWindow) {
  zel::ManualClock toolClock;
  zel::Clock::Scoped scoped(toolClock);
  trigwell::modMain program(zel::programFile());
  ASSERT_TRUE(program.Main(""));
  frmMain* w = program.mainWindow();
  ASSERT_EQ(w->mnuTools(4)->text().remove('&'), "Options");
  {
    // OK stores the typed interval as text.
    ScriptForTest script(dir_, "frmOptions set:txtDir=30 click:cmdAction(0)\n");
    w->mnuTools(4)->trigger();
  }
  EXPECT_EQ(value("TimelapseInterval"), (std::pair<std::uint32_t, std::string>{zel::REG_SZ, "30"}));
  const std::string shown = readFile(dir_ + "/answers-transcript.txt");
  EXPECT_NE(shown.find("frmOptions: Timelapse interval (secs):"), std::string::npos) << shown;
  {
    // Cancel after Apply keeps the applied value.
    ScriptForTest script(dir_, "frmOptions set:txtDir=45 click:cmdAction(1) set:txtDir=99 click:cmdAction(2)\n");
    w->mnuTools(4)->trigger();
  }
  EXPECT_EQ(value("TimelapseInterval").second, "45");
  // The window shows the stored value when it opens again; a path token typed into the box
  // (the user clicked into it) is expanded when the box is left (Enter, which also means OK),
  // and OK stores the expanded text.
  QString opened;
  {
    ScriptForTest script(dir_, "frmOptions set:txtDir=$(AppPath) key:{Enter}\n");
    QTimer::singleShot(0, [&] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "frmOptions" && top->isVisible())
          if (auto* box = top->findChild<QLineEdit*>("txtDir")) {
            opened = box->text();
            box->setFocus();
          }
    });
    w->mnuTools(4)->trigger();
  }
  EXPECT_EQ(opened, "45");
  const std::string folder = fs::path(program.programFile()).parent_path().string();
  EXPECT_EQ(value("TimelapseInterval").second.rfind(folder, 0), 0u) << value("TimelapseInterval").second;
  // ... and the next Start refuses it.
  logErrors(program);
  w->cmdAction(1)->click();
  EXPECT_FALSE(w->running());
  EXPECT_NE(shownErrors(program).find("Invalid timelapse inverval specified.  Interval '" + folder),
            std::string::npos);
  settle();
  EXPECT_EQ(app.captures, 0);
  w->close();
}

TEST_F(Trigwell, ButtonsAreCentredInTheNormalStateOnly) {
  trigwell::modMain program(zel::programFile());
  ASSERT_TRUE(program.Main(""));
  frmMain* w = program.mainWindow();
  const double tpp = zel::forms::twipsPerPixelX(w);
  for (int width : {400, 600}) {
    w->resize(width, w->height());
    QCoreApplication::processEvents();
    const double frame = zel::forms::normalRect(w).width;
    for (int i = 0; i < 3; ++i) {
      const double left = frame / 2 - 50 - w->cmdAction(i)->width() * tpp / 2;
      EXPECT_NEAR(w->cmdAction(i)->x(), left / tpp, 1.0) << width;
    }
  }
  const int x = w->cmdAction(0)->x();
  w->showMaximized();
  QCoreApplication::processEvents();
  if (zel::forms::windowState(w) == 2) {
    EXPECT_EQ(w->cmdAction(0)->x(), x);
  }
  program.mainWindow()->close();
}

TEST_F(Trigwell, AboutWindowShowsTitleAndVersion) {
  trigwell::modMain program(zel::programFile());
  ASSERT_TRUE(program.Main(""));
  QString title, labels;
  QTimer::singleShot(0, [&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* about = dynamic_cast<zel::forms::frmAbout*>(top); about && about->isVisible()) {
        title = about->windowTitle();
        for (QLabel* l : about->findChildren<QLabel*>()) labels += l->text() + "|";
        about->accept();
      }
  });
  program.mainWindow()->mnuHelp(1)->trigger();
  EXPECT_EQ(title, "About Trigwell");
  const auto& v = zel::forms::programVersionInfo();
  EXPECT_TRUE(labels.contains(QString("Version %1.%2.%3").arg(v.major).arg(v.minor).arg(v.revision)))
      << labels.toStdString();
  program.mainWindow()->close();
}

// The program as a user starts it, its windows opened from the menus (the main window,
// options and about): no caption, label, tab, menu text or tool tip is left as a number of
// the string table, and no control cuts its text.
TEST_F(Trigwell, EveryWindowShowsItsTextsInWordsAndWhole) {
  // Options and about are answered as by Enter.
  { std::ofstream(dir_ + "/script.txt") << "frmMain trigger:mnuTools(4) trigger:mnuHelp(1) walk close\n"; }
  QProcessEnvironment env = zel::forms::unattendedEnvironment();
  env.insert("ZEL_REGISTRY", QString::fromStdString(registry_));
  env.insert("ZEL_FORMS_SCRIPT", QString::fromStdString(dir_ + "/script.txt"));
  env.insert("ZEL_FORMS_TEXTS", QString::fromStdString(dir_ + "/texts.txt"));
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QString::fromLocal8Bit(std::getenv("ZEL_TRIGWELL")));
  const bool finished = p.waitForFinished(60000);
  if (!finished) p.kill(), p.waitForFinished();
  const std::string err = p.readAllStandardError().toStdString();
  ASSERT_TRUE(finished) << err;
  EXPECT_EQ(p.exitCode(), 0) << err;
  const zel::forms::WalkedWindows walked = zel::forms::readWindowTexts(QString::fromStdString(dir_ + "/texts.txt"));
  for (const char* window : {"frmMain", "frmOptions", "frmAbout"})
    EXPECT_TRUE(walked.windows.contains(window)) << window << ": " << walked.windows.join(", ").toStdString();
  EXPECT_EQ(walked.numbers.join("\n").toStdString(), "");
  EXPECT_EQ(walked.cut.join("\n").toStdString(), "") << "texts cut by their controls (needed/shown pixels)";
}

#ifdef ZEL_HAVE_FRAMEWICK
// The whole chain: framewick itself runs on the simulated camera with its external shutter
// enabled, and `trigwell /C` makes it take a picture, which it downloads into its folder.
class TrigwellOnFramewick : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short: the simulator's socket paths inside it must fit a socket address.
    dir_ = zel::testing::newTempFolder("twfw", 48);
    ASSERT_FALSE(dir_.empty());
    const std::string registry = dir_ + "/registry.db";
    fs::copy_file(zel::testing::testRegistry(), registry);
    ::setenv("ZEL_REGISTRY", registry.c_str(), 1);
    const std::string devices = dir_ + "/devices";
    fs::create_directories(devices);
    fs::create_directories(dir_ + "/out");
    ::setenv("KORVATH_DEVICES", devices.c_str(), 1);
    daemon_ = std::make_unique<camsimtest::CamSimProcess>(
        std::vector<std::string>{"--dir", devices, "--pictures", "0"});
    ASSERT_EQ(daemon_->FirstLine().rfind("ready", 0), 0u);
    control_ = std::make_unique<camsimtest::CamSimControlClient>(devices + "/camsim.control");
    const QJsonObject camera = control_->Ask({{"cmd", "status"}}).value("cameras").toArray().at(0).toObject();
    cameraId_ = camera.value("cameraId").toString().toStdString();

    const std::string main = "SOFTWARE\\Vellmar\\Framewick\\1.5";
    zel::RegKey models, list, config;
    ASSERT_EQ(models.Create(zel::HKEY_LOCAL_MACHINE, main + "\\Models"), 0);
    ASSERT_EQ(models.SetString("Korvath USB camera", "KorV331.CBase"), 0);
    ASSERT_EQ(list.Create(zel::HKEY_CURRENT_USER, "Software\\Korvath\\Yarv\\SupportedCamera"), 0);
    ASSERT_EQ(list.SetString("Type_S", "YARV DSC"), 0);
    ASSERT_EQ(config.Create(zel::HKEY_LOCAL_MACHINE, main + "\\Configs\\Default"), 0);
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"CameraType", "Korvath USB camera"},
             {"CameraID", cameraId_},
             {"EnabledSnapIns", ""},
             {"ShowTips", "0"},
             {"ExternalShutterEnabled", "1"},
             {"DownloadAfterCapture", "1"},
             {"DownloadTargetDir", dir_ + "/out/"},
             {"LogFilePath", dir_ + "/framewick-errors.log"}})
      ASSERT_EQ(config.SetString(name, text), 0);
    zel::ipc::CommandSlot::write("the user's own text");
  }
  void TearDown() override {
    if (framewick_.state() != QProcess::NotRunning) {
      framewick_.terminate();  // the test's own child, ended by its process id
      if (!framewick_.waitForFinished(10000)) framewick_.kill();
      framewick_.waitForFinished(5000);
    }
    control_.reset();
    daemon_.reset();
    ::unsetenv("KORVATH_DEVICES");
    zel::testing::useTestRegistryAgain();
    zel::ipc::CommandSlot::clear();
    fs::remove_all(dir_);
  }

  // Starts framewick and waits until its main window shows (its start-up, external shutter
  // included, is done by then).
  bool startFramewick() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZEL_FORMS_TRANSCRIPT", QString::fromStdString(dir_ + "/framewick-transcript.txt"));
    env.insert("TMPDIR", QString::fromStdString(zel::testing::programTempFolder(dir_)));
    framewick_.setProcessEnvironment(env);
    framewick_.start(QString::fromStdString(zel::testing::buildDir() + "/bin/framewick"), {});
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000 && framewick_.state() != QProcess::NotRunning) {
      if (readFile(dir_ + "/framewick-transcript.txt").find("frmMain: ") != std::string::npos) return true;
      framewick_.waitForFinished(50);
    }
    ADD_FAILURE() << "framewick did not show its main window: "
                  << framewick_.readAllStandardError().toStdString();
    return false;
  }
  std::vector<fs::path> saved() const {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir_ + "/out")) files.push_back(e.path());
    return files;
  }

  std::string dir_, cameraId_;
  std::unique_ptr<camsimtest::CamSimProcess> daemon_;
  std::unique_ptr<camsimtest::CamSimControlClient> control_;
  QProcess framewick_;
};

TEST_F(TrigwellOnFramewick, OneShotMakesTheRunningHostTakeOnePicture) {
  ASSERT_TRUE(startFramewick());
  const int flash = control_->Ask({{"cmd", "register"}, {"reg", 7}}).value("value").toInt();
  ASSERT_EQ(control_->Ask({{"cmd", "status"}}).value("cameras").toArray().at(0).toObject().value("pictures").toInt(), 0);

  QProcess trigwell;
  trigwell.start(QString::fromLocal8Bit(std::getenv("ZEL_TRIGWELL")), {"/C"});
  ASSERT_TRUE(trigwell.waitForFinished(20000));
  EXPECT_EQ(trigwell.exitCode(), 0) << trigwell.readAllStandardError().toStdString();
  // After trigwell has ended the slot holds exactly the command text.
  EXPECT_EQ(zel::ipc::CommandSlot::read(), kCommand);

  QElapsedTimer t;
  t.start();
  while (saved().empty() && t.elapsed() < 30000 && framewick_.state() != QProcess::NotRunning)
    framewick_.waitForFinished(50);
  framewick_.waitForFinished(500);  // time enough for an extra picture to show
  const std::vector<fs::path> files = saved();
  ASSERT_EQ(files.size(), 1u) << readFile(dir_ + "/framewick-errors.log")
                              << framewick_.readAllStandardError().toStdString();
  const QJsonObject camera = control_->Ask({{"cmd", "status"}}).value("cameras").toArray().at(0).toObject();
  EXPECT_EQ(camera.value("pictures").toInt(), 1);
  // Saved byte for byte as the camera holds it.
  const QJsonObject picture = control_->Ask({{"cmd", "picture"}, {"number", 1}});
  ASSERT_TRUE(picture.value("ok").toBool()) << QJsonDocument(picture).toJson().toStdString();
  EXPECT_EQ(readFile(files[0].string()),
            QByteArray::fromBase64(picture.value("bytes").toString().toLatin1()).toStdString());
  // The command addresses two other cameras: for this one it is a plain capture.
  ASSERT_NE(cameraId_, "Marvik");
  ASSERT_NE(cameraId_, "MAC_Gorwin");
  EXPECT_EQ(control_->Ask({{"cmd", "register"}, {"reg", 7}}).value("value").toInt(), flash);
  EXPECT_EQ(framewick_.state(), QProcess::Running);
  EXPECT_EQ(readFile(dir_ + "/framewick-errors.log").find("#,"), std::string::npos)
      << readFile(dir_ + "/framewick-errors.log");
}
#endif

}  // namespace

// Named events, the named mutex and the command slot are shared by the user's session: the
// test first starts itself again inside a private runtime folder and session bus.
int main(int argc, char** argv) {
  if (!std::getenv("ZEL_TEST_OWN_SESSION")) {
    const std::string folder = zel::testing::newTempFolder("trigwell-test-runtime-", 48);
    if (folder.empty()) return 1;
    ::setenv("ZEL_TEST_OWN_SESSION", "1", 1);
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
      for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    fs::remove_all(folder);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
  // Error windows are answered as by Enter (an empty script), here and in trigwell.
  const std::string script = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/empty-script";
  std::ofstream(script).close();
  ::setenv("ZEL_FORMS_SCRIPT", script.c_str(), 1);
  QApplication app(argc, argv);
  zel::forms::ScriptedAnswers::installFromEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
