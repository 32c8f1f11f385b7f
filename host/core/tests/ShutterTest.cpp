#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "CShutterChannel.h"
#include "ComponentObject.h"
#include "CUserErr.h"
#include "FakeHostApplication.h"
#include "StringTable.h"
#include "ZELSignalhubLib.h"
#include "automation/ManualClock.h"
#include "ipc/CommandSlot.h"
#include "testing/CtestEnvironment.h"

using zel::ManualClock;

namespace {

QString tool(const char* env) { return QString::fromLocal8Bit(std::getenv(env)); }

// The test process plays the host; the shutter program (trigwell) trips it as its own
// process, and the test writer where a test needs a command text of its own.
struct Shutter : ::testing::Test {
  Shutter() : channel(app, err, clock) {
    err.Init(zel::programFile());
    zel::ipc::CommandSlot::clear();
    // Every turn of the event loop moves the clock on, so clock waits end at once.
    QObject::connect(&pump, &QTimer::timeout, [this] { clock.advance(10); });
    pump.start(0);
  }
  ~Shutter() override { zel::ipc::CommandSlot::clear(); }

  // Runs the writer process and waits until the host has handled its signal (a capture or
  // a shown error).
  void trip(const QString& text, const QString& event = "ZELFramewickShutter") {
    const int before = app.captures + static_cast<int>(app.shown.size());
    QProcess writer;
    writer.start(tool("ZEL_SHUTTER_WRITER"), {text, event});
    ASSERT_TRUE(writer.waitForFinished(10000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    QElapsedTimer t;
    t.start();
    while (app.captures + static_cast<int>(app.shown.size()) == before && t.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  // Runs the shutter program itself, tripping once ("/C": the fixed command text), and waits
  // until the host has handled its signal (unless told not to: a host that does not listen).
  // Its settings key goes into a copy of the registry.
  void tripWithShutterProgram(bool waitForHost = true) {
    const int before = app.captures + static_cast<int>(app.shown.size());
    const QString store = runtime.filePath("trigwell-registry.db");
    std::filesystem::copy_file(zel::testing::testRegistry(), store.toStdString(),
                               std::filesystem::copy_options::overwrite_existing);
    QProcess trigwell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZEL_REGISTRY", store);
    trigwell.setProcessEnvironment(env);
    trigwell.start(tool("ZEL_TRIGWELL"), {"/C"});
    ASSERT_TRUE(trigwell.waitForFinished(20000));
    ASSERT_EQ(trigwell.exitCode(), 0) << trigwell.readAllStandardError().toStdString();
    QElapsedTimer t;
    t.start();
    while (waitForHost && app.captures + static_cast<int>(app.shown.size()) == before && t.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  // Puts the text in the slot and runs the handler directly (no second process needed).
  void signal(const std::string& text, const std::string& event = "ZELFramewickShutter") {
    zel::ipc::CommandSlot::write(text);
    channel.oSignalhub_EventSignaled(event);
  }

  FakeHostApplication app;
  zel::CUserErr err;
  ManualClock clock;
  CShutterChannel channel;
  QTimer pump;
  QTemporaryDir runtime;
};

}  // namespace

TEST_F(Shutter, ShutterProgramSetsFlashAndTakesOnePicture) {
  channel.setExternalShutterEnabled(true);
  tripWithShutterProgram();
  EXPECT_EQ(app.captures, 1);
  EXPECT_EQ(app.settings, (std::vector<std::pair<std::string, std::int32_t>>{{"FLASH", 1}}));
  EXPECT_EQ(app.qualities, std::vector<std::int32_t>{3});
  EXPECT_TRUE(app.shown.empty());
  EXPECT_EQ(zel::ipc::CommandSlot::read(), "ZELFRAMEWICKCOMMAND;MAC_Gorwin:FLASH:1;Marvik:FLASH:2");
  // The text stays: a second signal alone (no new text) applies it again and takes another
  // picture.
  trip("-");
  EXPECT_EQ(app.captures, 2);
  EXPECT_EQ(app.settings.size(), 2u);
}

TEST_F(Shutter, EntriesForAnotherCameraAreSkipped) {
  channel.setExternalShutterEnabled(true);
  trip("zelframewickcommand;Marvik:FLASH:not-a-number;mac_gorwin:iso:200;Marvik:EXPOSURE");
  EXPECT_EQ(app.captures, 1);
  EXPECT_EQ(app.settings, (std::vector<std::pair<std::string, std::int32_t>>{{"ISO", 200}}));
  EXPECT_TRUE(app.shown.empty());
}

// A capture of the shutter's command that runs out of memory, or fails with an exception that
// is no error record, is shown as such: 7 "Out of memory", or 51 in its own words.
TEST_F(Shutter, ACaptureOutOfMemoryOrAForeignFailureIsShownAsWhatItIs) {
  struct Fault {
    const char* what;
    std::function<void()> raise;
    std::int32_t number;
    const char* description;
  } faults[] = {
      {"memory", [] { throw std::bad_alloc(); }, 7, "Out of memory"},
      {"another exception", [] { throw std::runtime_error("the transfer was cut"); }, 51, "the transfer was cut"},
  };
  channel.setExternalShutterEnabled(true);
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    app.shown.clear();
    app.onCapture = f.raise;
    signal("ZELFRAMEWICKCOMMAND;MAC_Gorwin:FLASH:1");
    app.onCapture = nullptr;
    ASSERT_EQ(app.shown.size(), 1u);
    EXPECT_EQ(app.shown[0].number(), f.number);
    EXPECT_EQ(app.shown[0].source(), "CApplication.oSignalhub_EventSignaled!");
    EXPECT_EQ(app.shown[0].description(), f.description);
    EXPECT_EQ(app.captures, 0);
  }
}

TEST_F(Shutter, DelayAboveTheLimitIs1036AndNoPicture) {
  channel.setExternalShutterEnabled(true);
  trip("ZELFRAMEWICKCOMMAND;MAC_Gorwin:DELAYBEFORE:10001");
  EXPECT_EQ(app.captures, 0);
  ASSERT_EQ(app.shown.size(), 1u);
  EXPECT_EQ(app.shown[0].number(), 1036);
  EXPECT_EQ(app.shown[0].source(), "CApplication.oSignalhub_EventSignaled!");
  EXPECT_EQ(app.shown[0].description(),
            "Invalid delay interval specified. Must be numeric and less than 10000 ms.  "
            "Interval:'10001'");
}

TEST_F(Shutter, MutexHeldByAnotherProcessIs1035) {
  channel.setExternalShutterEnabled(true);
  QProcess holder;
  holder.start(tool("ZEL_IPC_PEER"), {"hold", "ZELClipboardMutex"});
  ASSERT_TRUE(holder.waitForReadyRead(10000));
  ASSERT_EQ(holder.readLine().trimmed(), "locked");
  const auto before = clock.monotonicMs();
  trip("-");
  EXPECT_EQ(app.captures, 0);
  ASSERT_EQ(app.shown.size(), 1u);
  EXPECT_EQ(app.shown[0].number(), 1035);
  EXPECT_EQ(app.shown[0].description(), "Couldn't access clipboard for command retrieval.");
  EXPECT_GE(clock.monotonicMs() - before, 100);
  holder.closeWriteChannel();
  holder.waitForFinished(10000);
}

TEST_F(Shutter, CommandTextCases) {
  struct Case {
    std::string text;
    int captures;
    std::int32_t error;  // 0: none
    std::string description;
  } cases[] = {
      {"", 1, 0, ""},
      {"just some text the user copied", 1, 0, ""},
      {"ZELFRAMEWICKCOMMAND", 1, 0, ""},
      {"ZELFRAMEWICKCOMMAND;MAC_Gorwin:FOO:1:2:3:4", 1, 0, ""},
      {"ZELFRAMEWICKCOMMAND;MAC_Gorwin:Exposure:1:2.8", 0, 1037,
       "Invalid number of command parameters. Command:'Exposure'."},
      {"ZELFRAMEWICKCOMMAND;MAC_Gorwin:ISO", 0, 1037,
       "Invalid number of command parameters. Command:'ISO'."},
      {"ZELFRAMEWICKCOMMAND;MAC_Gorwin:DELAYBEFORE:0", 0, 1036,
       "Invalid delay interval specified. Must be numeric and less than 10000 ms.  Interval:'0'"},
      {"ZELFRAMEWICKCOMMAND;MAC_Gorwin:DELAYBEFORE:soon", 0, 1036,
       "Invalid delay interval specified. Must be numeric and less than 10000 ms.  "
       "Interval:'soon'"},
      {"ZELFRAMEWICKCOMMAND;MAC_Gorwin:ZOOM:wide", 0, 13, "Type mismatch"},
      {"ZELFRAMEWICKCOMMAND;;MAC_Gorwin:ZOOM:2", 0, 1038,
       "Invalid external shutter command entry. Entry:''."},
      {"ZELFRAMEWICKCOMMAND;MAC_Gorwin:ZOOM:2;", 0, 1038,
       "Invalid external shutter command entry. Entry:''."},
      {"ZELFRAMEWICKCOMMAND;MAC_Gorwin", 0, 1038,
       "Invalid external shutter command entry. Entry:'MAC_Gorwin'."},
  };
  for (const auto& c : cases) {
    FakeHostApplication a;
    CShutterChannel ch(a, err, clock);
    ch.setExternalShutterEnabled(true);
    zel::ipc::CommandSlot::write(c.text);
    if (c.text.empty()) zel::ipc::CommandSlot::clear();
    ch.oSignalhub_EventSignaled("ZELFramewickShutter");
    EXPECT_EQ(a.captures, c.captures) << c.text;
    if (c.error) {
      ASSERT_EQ(a.shown.size(), 1u) << c.text;
      EXPECT_EQ(a.shown[0].number(), c.error) << c.text;
      EXPECT_EQ(a.shown[0].description(), c.description) << c.text;
      EXPECT_EQ(a.shown[0].source().rfind("CApplication.oSignalhub_EventSignaled!", 0), 0u);
    } else {
      EXPECT_TRUE(a.shown.empty()) << c.text << ": " << a.shown[0].description();
    }
  }
}

TEST_F(Shutter, SettingsAreAppliedInOrderAndDelayWaitsOnTheClock) {
  channel.setExternalShutterEnabled(true);
  const auto before = clock.monotonicMs();
  signal("ZELFRAMEWICKCOMMAND;MAC_Gorwin:WHITEBALANCE:5;MAC_Gorwin:EXPOSURE:1:2.8:0.004;"
         "MAC_Gorwin:DELAYBEFORE:10000;MAC_Gorwin:BIAS:102.5;MAC_Gorwin:LCDSTATE:1");
  EXPECT_EQ(app.captures, 1);
  EXPECT_GE(clock.monotonicMs() - before, 10000);
  EXPECT_EQ(app.settings, (std::vector<std::pair<std::string, std::int32_t>>{
                              {"WHITEBALANCE", 5}, {"BIAS", 102}, {"LCDSTATE", 1}}));
  ASSERT_EQ(app.exposures.size(), 1u);
  EXPECT_EQ(app.exposures[0], (std::vector<double>{1, 2.8, 0.004}));
  // An error after some entries leaves those applied and takes no picture.
  signal("ZELFRAMEWICKCOMMAND;MAC_Gorwin:ZOOM:3;MAC_Gorwin:ISO");
  EXPECT_EQ(app.captures, 1);
  EXPECT_EQ(app.settings.back(), (std::pair<std::string, std::int32_t>{"ZOOM", 3}));
}

TEST_F(Shutter, OtherNamesAndSwitchingOff) {
  channel.setExternalShutterEnabled(true);
  signal("ZELFRAMEWICKCOMMAND;MAC_Gorwin:FLASH:1", "ZELFramewickCommand");
  signal("ZELFRAMEWICKCOMMAND;MAC_Gorwin:FLASH:1", "zelframewickshutter");
  EXPECT_EQ(app.captures, 0);
  EXPECT_TRUE(app.settings.empty());
  channel.setExternalShutterEnabled(false);
  EXPECT_FALSE(channel.ExternalShutterEnabled());
  channel.setExternalShutterEnabled(false);  // off while off: only stores
  // With the channel off, a writer's signal is not seen; another watcher of the name (an
  // event manager of its own) shows that the signal did go out.
  channel.setExternalShutterEnabled(true);
  channel.setExternalShutterEnabled(false);
  using namespace ZELSignalhub;
  ComponentObject watcher = ComponentObject::create(kVersionIndependentProgId);
  int seen = 0;
  watcher.on(DIID___EventHandler, DISPID_EventSignaled, [&](std::span<zel::Variant>) { ++seen; });
  watcher.call(DISPID_AddEvent, {zel::Variant("ZELFramewickShutter")});
  watcher.call(DISPID_MonitorEvents, {zel::Variant(true)});
  tripWithShutterProgram(false);
  QElapsedTimer t;
  t.start();
  while (seen == 0 && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_EQ(seen, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(app.captures, 0);
}

// An event manager or lock object that cannot be created (here: a registry without the
// components) is error 429 through the switch; the stored value and a registration that was
// on stay as they were.
TEST_F(Shutter, ComponentsThatCannotBeCreatedAre429) {
  const std::string saved = std::getenv("ZEL_REGISTRY") ? std::getenv("ZEL_REGISTRY") : "";
  QTemporaryDir empty;
  auto switchWithoutComponents = [&] {
    ::setenv("ZEL_REGISTRY", (empty.path() + "/registry.db").toLocal8Bit().constData(), 1);
    zel::ErrorRecord error;
    try {
      channel.setExternalShutterEnabled(true);
      ADD_FAILURE() << "switched on without the components";
    } catch (const zel::ErrorRecord& e) {
      error = e;
    }
    ::setenv("ZEL_REGISTRY", saved.c_str(), 1);
    return error;
  };

  zel::ErrorRecord error = switchWithoutComponents();
  EXPECT_EQ(error.number(), 429);
  EXPECT_EQ(error.source().rfind("CApplication.ExternalShutterEnabled(Set)!", 0), 0u) << error.source();
  EXPECT_NE(error.description().find("ZELSignalhub.EventHandler"), std::string::npos) << error.description();
  EXPECT_FALSE(channel.ExternalShutterEnabled());

  channel.setExternalShutterEnabled(true);
  error = switchWithoutComponents();
  EXPECT_EQ(error.number(), 429);
  EXPECT_TRUE(channel.ExternalShutterEnabled());
  tripWithShutterProgram();
  EXPECT_EQ(app.captures, 1);
  EXPECT_EQ(app.settings, (std::vector<std::pair<std::string, std::int32_t>>{{"FLASH", 1}}));
}
