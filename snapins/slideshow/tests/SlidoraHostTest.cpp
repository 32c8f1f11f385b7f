// Slidora inside the host, over the real bus: slidora registered with zelregsvr, the host's
// snap-in loader creating Slidora1.CFWKSnapin by ProgID (the bus starts slidora in a process
// of its own), its menu items, the host's events with their by-reference arguments, errors
// with their source chain, Shutdown saving Slidora's settings, the process ending after the
// host let go, and a slidora killed during a call. The outer test starts a bus of its own
// (dbus-run-session) with a temporary services folder, registry and home, and runs the
// tests of OnPrivateBus inside it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "OwnBus.h"
#include "RecordingHostWindows.h"
#include "FWK_SnapInProxy.h"
#include "SnapInHost.h"
#include "SnapInRegistration.h"
#include "StringTable.h"
#include "automation/ErrorRecord.h"
#include "automation/SafeArray.h"
#include "comremote/LocalServer.h"
#include "comremote/LocalServerActivator.h"
#include "comremote/LocalServerRegistration.h"
#include "comremote/RemoteConnection.h"
#include "modMain.h"
#include "registry/RegKey.h"
#include "settings/Settings.h"
#include "testing/CtestEnvironment.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace zel;
using namespace FWKCam2;

namespace {

constexpr const char* kProgId = "Slidora1.CFWKSnapin";
constexpr const char* kClsid = "{DBD61641-3F91-4EA2-BA52-6FA7CBA0E4CC}";

bool onPrivateBus() { return qEnvironmentVariableIsSet("ZEL_SLIDORA_BUS"); }

int zelregsvr(std::vector<std::string> args) {
  args.insert(args.begin(), {ZEL_REGSVR, "-s"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, ZEL_REGSVR, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string regGet(const RegRoot& root, const std::string& path, const std::string& name = "") {
  RegKey k;
  std::string out;
  if (k.Open(root, path) == 0) k.GetString(name, out);
  return out;
}

QString busName() {
  return remote::LocalServer::busNameOf({Guid::parse(kClsid), "CFWKSnapin", kProgId, "Slidora.CFWKSnapin", {}});
}

int slidoraPid() {
  auto reply = QDBusConnection::sessionBus().interface()->servicePid(busName());
  return reply.isValid() ? static_cast<int>(reply.value()) : -1;
}

bool waitUntilGone(const QString& name) {
  QDBusServiceWatcher watcher(name, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForUnregistration);
  QEventLoop loop;
  QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, &QEventLoop::quit);
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  if (QDBusConnection::sessionBus().interface()->isServiceRegistered(name)) {
    guard.start(60000);
    loop.exec();
  }
  return !QDBusConnection::sessionBus().interface()->isServiceRegistered(name);
}

void jpeg(const fs::path& path) {
  QImage img(32, 24, QImage::Format_RGB32);
  img.fill(QColor(40, 200, 90));
  ASSERT_TRUE(img.save(QString::fromStdString(path.string()), "JPEG"));
}

std::string readFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

TEST(SlidoraHost, RunsOnABusOfItsOwn) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/share/dbus-1/services"));
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/home"));
  ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(zel::testing::testRegistry().c_str()), dir.path() + "/registry.db"));
  QProcess inner;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", dir.path() + "/share");
  env.insert("ZEL_REGISTRY", dir.path() + "/registry.db");
  env.insert("HOME", dir.path() + "/home");
  env.insert("XDG_CONFIG_HOME", dir.path() + "/home/.config");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("ZEL_SLIDORA_BUS", dir.path());
  inner.setProcessEnvironment(env);
  inner.setProcessChannelMode(QProcess::ForwardedChannels);
  inner.start("dbus-run-session", {"--", QCoreApplication::applicationFilePath(), "--gtest_filter=OnPrivateBus.*"});
  ASSERT_TRUE(inner.waitForStarted());
  ASSERT_TRUE(inner.waitForFinished(-1));
  EXPECT_EQ(inner.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(inner.exitCode(), 0);
}

class OnPrivateBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // Filtered out where the test is registered: it runs inside the test above.
    ASSERT_TRUE(onPrivateBus()) << "runs only inside the bus of SlidoraHost.RunsOnABusOfItsOwn";
    dir = fs::path(qEnvironmentVariable("ZEL_SLIDORA_BUS").toStdString());
    a = dir / "A";
    b = dir / "B";
    fs::create_directories(a);
    fs::create_directories(b);
    host.Err().Init(programFile());
    host.oConfig = ComPtr<_Settings>(Settings::create());
    host.oConfig->Load("HKEY_LOCAL_MACHINE", std::string(zel::modMain::kMainKey) + "\\Configs\\Default");
    config("EnabledSnapIns", ",Slidora");
    config("DownloadTargetDir", a.string() + "/");
  }
  void config(const std::string& name, const std::string& value) {
    host.oConfig->get_Item(Variant(name), Variant(""))->put_Value(Variant(value));
  }
  // One event through the host's fan-out; the error it raised, or number 0.
  ErrorRecord event(SnapInEvents e, std::vector<Variant>& parms) {
    try {
      host.SnapIns().ThrowSnapInEvent(e, parms);
    } catch (const ErrorRecord& err) {
      return err;
    }
    return ErrorRecord(0);
  }
  ErrorRecord event(SnapInEvents e, std::vector<Variant>&& parms) { return event(e, parms); }

  fs::path dir, a, b;
  remote::RemoteConnection connection{QDBusConnection::sessionBus()};
  remote::LocalServerActivator activator{connection};
  RecordingHostWindows windows;
  zel::modMain host{windows, programFile()};
};

TEST_F(OnPrivateBus, TheHostLoadsSlidoraInItsOwnProcessAndItFollowsTheCaptures) {
  // Registration: the class, its activation and the host's snap-in entry.
  ASSERT_EQ(zelregsvr({SLIDORA_PROGRAM}), 0);
  const std::string program = QFileInfo(SLIDORA_PROGRAM).canonicalFilePath().toStdString();
  EXPECT_EQ(regGet(HKEY_CLASSES_ROOT, std::string("CLSID\\") + kClsid + "\\LocalServer32"), program);
  EXPECT_EQ(regGet(HKEY_LOCAL_MACHINE, SnapInRegistration::Key(), "Slidora"), kProgId);
  QFile service(remote::LocalServerRegistration::activationFileOf(busName()));
  ASSERT_TRUE(service.open(QIODevice::ReadOnly));
  EXPECT_TRUE(service.readAll().contains(QByteArray("Exec=/usr/bin/env ZEL_REGISTRY=") +
                                         remote::LocalServerRegistration::storeInForce().toUtf8() + " " +
                                         program.c_str() + " --automation\n"));
  EXPECT_EQ(slidoraPid(), -1);

  // Loading starts slidora on the bus in another process; the View menu gains two items.
  host.SnapIns().LoadSnapIns();
  for (std::size_t i = 0; i < windows.errors.size(); ++i)
    ADD_FAILURE() << windows.errors[i].first << " " << windows.errors[i].second << ": "
                  << (i < windows.descriptions.size() ? windows.descriptions[i] : "");
  ASSERT_EQ(host.SnapIns().nSnapInCount, 1);
  const int pid = slidoraPid();
  EXPECT_GT(pid, 0);
  EXPECT_NE(pid, static_cast<int>(::getpid()));
  EXPECT_EQ(windows.menuItems,
            (std::vector<std::string>{"mnuView|-|show_slideshow_sep", "mnuView|SlideShow Tool|show_slideshow"}));
  ComPtr<FWK_SnapIn> snapIn = host.SnapIns().oSnapIns.at(0);
  for (int call = 0; call < 2; ++call) {
    Variant table = snapIn->GetMenuInfo();
    ASSERT_TRUE(table.isArray());
    EXPECT_EQ(table.array().dims(), 2u);
    EXPECT_EQ(table.array().lbound(1), 0);
    EXPECT_EQ(table.array().ubound(1), 2);
    EXPECT_EQ(table.array().lbound(2), 0);
    EXPECT_EQ(table.array().ubound(2), 1);
  }

  // Clicks on other items leave the window unshown: a capture does nothing then.
  jpeg(a / "a.jpg");
  EXPECT_FALSE(snapIn->HandleMenu("MNUVIEW", "SlideShow Tool", "show_slideshow"));
  EXPECT_FALSE(snapIn->HandleMenu("mnuView", "-", "show_slideshow_sep"));
  host.SnapIns().SendSnapInMenu("mnuTools", "Other Tool", "show_other");
  EXPECT_EQ(event(sieAfterCapture, {Variant("a.jpg")}).number(), 0);
  EXPECT_FALSE(fs::exists(a / "ZELss.xml"));

  // Its own item shows the window over the host's download folder.
  EXPECT_FALSE(snapIn->HandleMenu("mnuView", "whatever", "show_slideshow"));
  EXPECT_TRUE(fs::exists(a / "ZELss.xml"));

  // A capture into the host's new download folder: Slidora asks the host for its
  // configuration while the host waits, and rebuilds that folder's playlist.
  jpeg(b / "b1.jpg");
  jpeg(b / "b2.jpg");
  config("DownloadTargetDir", b.string() + "\\");
  EXPECT_EQ(event(sieAfterCapture, {Variant("b2.jpg")}).number(), 0);
  const std::string playlist = readFile(b / "ZELss.xml");
  EXPECT_NE(playlist.find("name=\"b2.jpg\""), std::string::npos) << playlist;
  EXPECT_NE(playlist.find("imagecount=\"2\""), std::string::npos) << playlist;

  // After a download of all pictures the window shows that folder.
  jpeg(a / "a2.jpg");
  EXPECT_EQ(event(sieAfterDownloadAll, {Variant(a.string() + "/")}).number(), 0);
  EXPECT_NE(readFile(a / "ZELss.xml").find("a2.jpg"), std::string::npos);

  // Every by-reference argument comes back across the process border as it went.
  std::vector<Variant> downloadAll{Variant(b.string()), Variant(true)};
  EXPECT_EQ(event(sieBeforeDownloadAll, downloadAll).number(), 0);
  EXPECT_EQ(downloadAll[0].toString(), b.string());
  EXPECT_TRUE(downloadAll[1].toBool());
  std::vector<Variant> bytes{Variant(SafeArray::fromBytes(std::vector<std::uint8_t>{0xFF, 0xD8, 0x00, 0x7F}))};
  EXPECT_EQ(event(sieAfterDownloadPic, bytes).number(), 0);
  EXPECT_EQ(bytes[0].toArray().bytes(), (std::vector<std::uint8_t>{0xFF, 0xD8, 0x00, 0x7F}));
  std::vector<Variant> name{Variant("IMG_0001.jpg")};
  EXPECT_EQ(event(sieBeforeFileSave, name).number(), 0);
  EXPECT_EQ(name[0].toString(), "IMG_0001.jpg");
  std::vector<Variant> size{Variant(std::int32_t{2})};
  EXPECT_EQ(event(sieBeforeUpdatePreview, size).number(), 0);
  EXPECT_EQ(size[0].toI4(), 2);
  std::vector<Variant> motion{Variant("m.jpg"), Variant("Region 1"), Variant(12.0), Variant(640.0 * 480.0)};
  EXPECT_EQ(event(sieAfterMotionDetected, motion).number(), 0);
  EXPECT_EQ(motion[3].toDouble(), 640.0 * 480.0);

  // A download folder holding a name the playlist cannot hold fails the capture step.
  jpeg(b / "it's.jpg");
  std::vector<Variant> captured{Variant("it's.jpg")};
  ErrorRecord failed = event(sieAfterCapture, captured);
  EXPECT_EQ(failed.number(), 1004);
  EXPECT_EQ(failed.source().rfind("CApplication.ThrowSnapInEvent!CFWKSnapin.FWK_SnapIn_AfterCapture!frmMain.LoadFolder!", 0),
            0u)
      << failed.source();
  EXPECT_FALSE(failed.description().empty());
  EXPECT_EQ(captured[0].toString(), "it's.jpg");

  // Shutdown saves Slidora's settings; the process ends once the host lets go.
  host.SnapIns().ShutdownSnapIns();
  EXPECT_EQ(regGet(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vellmar\\SLIDORA\\1.0", "Folder"), a.string() + "/");
  snapIn = {};
  host.SnapIns().oSnapIns.clear();
  host.SnapIns().ReleaseCommandObject();
  EXPECT_TRUE(waitUntilGone(busName()));

  // Unregistration removes the host's entry with the class.
  ASSERT_EQ(zelregsvr({"-u", SLIDORA_PROGRAM}), 0);
  EXPECT_EQ(regGet(HKEY_LOCAL_MACHINE, SnapInRegistration::Key(), "Slidora"), "");
  EXPECT_EQ(regGet(HKEY_CLASSES_ROOT, std::string("CLSID\\") + kClsid + "\\LocalServer32"), "");
}

TEST_F(OnPrivateBus, ASlidoraKilledDuringACallGivesTheHostAClearError) {
  ASSERT_EQ(zelregsvr({SLIDORA_PROGRAM}), 0);
  host.SnapIns().LoadSnapIns();
  ASSERT_EQ(host.SnapIns().nSnapInCount, 1);
  const int pid = slidoraPid();
  ASSERT_GT(pid, 0);
  // Stopped, it cannot answer; killed while the host waits for its answer.
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  QTimer::singleShot(0, [pid] { ::kill(pid, SIGKILL); });
  std::vector<Variant> name{Variant("IMG_0002.jpg")};
  ErrorRecord failed = event(sieBeforeFileSave, name);
  EXPECT_NE(failed.number(), 0);
  EXPECT_EQ(failed.source().rfind("CApplication.ThrowSnapInEvent", 0), 0u) << failed.source();
  EXPECT_FALSE(failed.description().empty());
  EXPECT_EQ(name[0].toString(), "IMG_0002.jpg");
  // The host goes on: later calls fail the same clear way, menus and shut-down pass.
  EXPECT_NE(event(sieBeforeCapture, {}).number(), 0);
  EXPECT_NO_THROW(host.SnapIns().SendSnapInMenu("mnuView", "SlideShow Tool", "show_slideshow"));
  EXPECT_NO_THROW(host.SnapIns().ShutdownSnapIns());
  ASSERT_EQ(zelregsvr({"-u", SLIDORA_PROGRAM}), 0);
}

namespace {

using zel::remotetest::OwnBus;

// The process id of Slidora's server on a bus.
int serverPid(const QDBusConnection& bus) {
  auto reply = bus.interface()->servicePid(busName());
  return reply.isValid() ? static_cast<int>(reply.value()) : -1;
}

// Waits until a process (not a child of this one) has ended: true when it did within `ms`.
// One that did not is ended here, so a failing test leaves nothing running.
bool endsWithin(int pid, int ms) {
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (process < 0) return errno == ESRCH;  // gone already
  pollfd ended{process, POLLIN, 0};
  int n;
  while ((n = ::poll(&ended, 1, ms)) < 0 && errno == EINTR) {
  }
  if (n != 1) ::syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0);
  ::close(process);
  return n == 1;
}

}  // namespace

// A slide show the bus started for a client that went away without a word: the client's
// connection closed (the host was killed), or the bus itself ended while the client was on
// it. Either way its objects count as released: Slidora ends within 5 seconds, as Shutdown
// ends it (the folder the client's Init set is saved), never by a bare exit. A start that no
// client asks for an object ends once the start wait is over (the tests' switch shortens the
// 30 seconds).
TEST_F(OnPrivateBus, ASlideShowWhoseClientOrBusWentAwayEndsAsShutdownEndsIt) {
  ASSERT_EQ(zelregsvr({SLIDORA_PROGRAM}), 0);
  const std::string settings = "SOFTWARE\\Vellmar\\SLIDORA\\1.0";
  for (const bool busGoes : {false, true}) {
    SCOPED_TRACE(busGoes ? "the bus went away" : "the client went away");
    OwnBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    const QString name = busGoes ? "slidora-client-bus" : "slidora-client";
    const fs::path folder = dir / (busGoes ? "bus-gone" : "client-gone");
    fs::create_directories(folder);
    int pid = -1;
    {
      QDBusConnection clientBus = QDBusConnection::connectToBus(bus.address, name);
      ASSERT_TRUE(clientBus.isConnected());
      auto client = std::make_unique<remote::RemoteConnection>(clientBus);
      ComPtr<FWK_SnapIn> snapIn = FWK_SnapInProxy::wrap(ComPtr<IUnknown>(client->createObject(busName()).get()));
      ASSERT_TRUE(snapIn);
      ComPtr<_Settings> config(Settings::create());
      config->get_Item(Variant("DownloadTargetDir"), Variant(""))->put_Value(Variant(folder.string() + "/"));
      ComPtr<IDispatch> oConfig(config.get());
      snapIn->Init(oConfig);
      pid = serverPid(clientBus);
      ASSERT_GT(pid, 0);
      ASSERT_NE(regGet(HKEY_LOCAL_MACHINE, settings, "Folder"), folder.string() + "/") << "saved only at the end";
      if (busGoes) {
        bus.end();
        EXPECT_TRUE(endsWithin(pid, 5000)) << "still running 5 s after its bus ended";
      }
      // The client goes without letting go of anything: its proxies are cut off, then its
      // connection closes.
      client.reset();
      snapIn = {};
    }
    QDBusConnection::disconnectFromBus(name);
    if (!busGoes) {
      EXPECT_TRUE(endsWithin(pid, 5000)) << "still running 5 s after its client went";
    }
    EXPECT_EQ(regGet(HKEY_LOCAL_MACHINE, settings, "Folder"), folder.string() + "/");
  }

  // Started by the bus, and no client ever asks it for an object (the client that made the
  // bus start it died first): it ends when the bus goes away, and with the bus still there
  // once the start wait is over.
  for (const bool busGoes : {true, false}) {
    SCOPED_TRACE(busGoes ? "no object, and the bus went away" : "no object");
    OwnBus bus(busGoes ? std::vector<std::pair<QString, QString>>{}
                       : std::vector<std::pair<QString, QString>>{{"ZEL_SERVER_START_WAIT_MS", "1500"}});
    ASSERT_FALSE(bus.address.isEmpty());
    const QString name = busGoes ? "slidora-starter-bus" : "slidora-starter";
    {
      QDBusConnection starter = QDBusConnection::connectToBus(bus.address, name);
      ASSERT_TRUE(starter.isConnected());
      const QDBusReply<void> started = starter.interface()->startService(busName());
      ASSERT_TRUE(started.isValid()) << started.error().message().toStdString();
      const int pid = serverPid(starter);
      ASSERT_GT(pid, 0);
      if (busGoes) {
        bus.end();
        EXPECT_TRUE(endsWithin(pid, 5000)) << "still running 5 s after its bus ended";
      } else {
        EXPECT_TRUE(endsWithin(pid, 35000)) << "a start nobody used still runs";
      }
    }
    QDBusConnection::disconnectFromBus(name);
  }
  ASSERT_EQ(zelregsvr({"-u", SLIDORA_PROGRAM}), 0);
}

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
