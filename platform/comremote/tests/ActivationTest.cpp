// Bus activation end to end: a local server program registered with zelregsvr is started by
// the bus when a client creates its class by ProgID, keeps running while an object or its
// window is open, and ends by itself afterwards. The tests run on a bus of their own, whose
// user services folder is a temporary folder: the outer test starts that bus with
// dbus-run-session and runs the tests of OnPrivateBus inside it.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "automation/ErrorRecord.h"
#include "automation/LateBinding.h"
#include "com/CoClassEntry.h"
#include "com/ComRegistration.h"
#include "com/ComRuntime.h"
#include "comremote/LocalServerActivator.h"
#include "comremote/LocalServerRegistration.h"
#include "comremote/RemoteConnection.h"
#include "registry/RegKey.h"

extern char** environ;

using namespace zel;
using zel::remote::LocalServerActivator;
using zel::remote::LocalServerRegistration;
using zel::remote::RemoteConnection;

namespace {

constexpr const char* kEchoClsid = "{6D0B59A8-3C0E-4E55-9D61-2B8F4F1E7A01}";
// The test's registry is not the user's default store: the bus name carries it.
QString echoBusName() {
  return LocalServerRegistration::busNameOf("ZelRemoteTest.Echo.1", LocalServerRegistration::storeInForce());
}

bool onPrivateBus() { return qEnvironmentVariableIsSet("ZEL_ACTIVATION_BUS"); }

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

std::string regGet(const std::string& path, const std::string& name = "") {
  RegKey k;
  std::string out;
  if (k.Open(HKEY_CLASSES_ROOT, path) == ERROR_SUCCESS) k.GetString(name, out);
  return out;
}

int pidOfName(const QString& name) {
  auto reply = QDBusConnection::sessionBus().interface()->servicePid(name);
  return reply.isValid() ? static_cast<int>(reply.value()) : -1;
}

// Runs the event loop until `name` leaves the bus (false when it has not after a long while).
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

ComPtr<IDispatch> create(const char* progId) { return ComRuntime::CreateObject(progId).as<IDispatch>(); }

}  // namespace

TEST(Activation, RunsOnABusOfItsOwnWithATemporaryServicesFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/share/dbus-1/services"));
  QProcess inner;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", dir.path() + "/share");
  env.insert("ZEL_REGISTRY", dir.path() + "/registry.db");
  env.insert("ZEL_ACTIVATION_BUS", "1");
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
    ASSERT_TRUE(onPrivateBus()) << "runs only inside the bus of Activation.RunsOnABusOfItsOwnWithATemporaryServicesFolder";
  }
};

TEST_F(OnPrivateBus, ARegisteredServerIsStartedOnDemandAndEndsWhenUnused) {
  // Registration writes the registry entries and the activation file.
  ASSERT_EQ(zelregsvr({ZEL_TEST_LOCAL_SERVER}), 0);
  const std::string key = std::string("CLSID\\") + kEchoClsid + "\\LocalServer32";
  EXPECT_EQ(regGet(key), QFileInfo(ZEL_TEST_LOCAL_SERVER).canonicalFilePath().toStdString());
  EXPECT_TRUE(echoBusName().startsWith("org.zel.Server.ZelRemoteTest.Echo._1.R")) << echoBusName().toStdString();
  EXPECT_EQ(regGet(key, "BusName"), echoBusName().toStdString());
  EXPECT_EQ(regGet("ZelRemoteTest.Echo\\CurVer"), "ZelRemoteTest.Echo.1");
  QFile file(LocalServerRegistration::activationFileOf(echoBusName()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  EXPECT_TRUE(file.readAll().contains("Exec=/usr/bin/env ZEL_REGISTRY=" +
                                      LocalServerRegistration::storeInForce().toUtf8() + " " +
                                      QFileInfo(ZEL_TEST_LOCAL_SERVER).canonicalFilePath().toUtf8() +
                                      " --automation\n"));
  EXPECT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(echoBusName()));

  RemoteConnection host(QDBusConnection::sessionBus());
  LocalServerActivator activator(host);

  // Creation by the version-independent ProgID starts the program.
  auto first = create("ZelRemoteTest.Echo");
  ASSERT_TRUE(first);
  const int pid = LateBinding::call(first, "Pid", {}).toI4();
  EXPECT_NE(pid, static_cast<int>(::getpid()));
  EXPECT_EQ(pid, pidOfName(echoBusName()));
  EXPECT_EQ(LateBinding::call(first, "Echo", {Variant("through the bus")}).toString(), "through the bus");

  // A second object comes from the same process.
  auto second = create("ZelRemoteTest.Echo.1");
  EXPECT_EQ(LateBinding::call(second, "Pid", {}).toI4(), pid);

  // An open window keeps the process when no object is held any more.
  LateBinding::call(first, "ShowWindow", {Variant(true)});
  first = {};
  second = {};
  auto third = create("ZelRemoteTest.Echo");
  EXPECT_EQ(LateBinding::call(third, "Pid", {}).toI4(), pid);

  // A held object keeps it when the window closes; releasing the last one ends it.
  LateBinding::call(third, "ShowWindow", {Variant(false)});
  EXPECT_EQ(LateBinding::call(third, "Pid", {}).toI4(), pid);
  third = {};
  EXPECT_TRUE(waitUntilGone(echoBusName()));

  // Unregistration removes the entries and the file; the class can no longer be created.
  ASSERT_EQ(zelregsvr({"-u", ZEL_TEST_LOCAL_SERVER}), 0);
  EXPECT_EQ(regGet(key), "");
  EXPECT_FALSE(QFile::exists(file.fileName()));
  try {
    create("ZelRemoteTest.Echo");
    FAIL() << "created";
  } catch (const ErrorRecord& e) {
    EXPECT_EQ(e.number(), 429);
  }
}

TEST_F(OnPrivateBus, AServerRunsOnTheStoreOfItsRegistrationNotOnTheBusEnvironment) {
  // The bus was started with the test's first store in its environment. A class registered
  // in a second store is started on that second store, in a process of its own, while the
  // server of the first store goes on serving the first store's clients.
  const QString first = qEnvironmentVariable("ZEL_REGISTRY");
  const QString second = QFileInfo(first).absolutePath() + "/second-registry.db";
  RemoteConnection host(QDBusConnection::sessionBus());
  LocalServerActivator activator(host);

  ASSERT_EQ(zelregsvr({ZEL_TEST_LOCAL_SERVER}), 0);
  auto ofFirst = create("ZelRemoteTest.Echo");
  EXPECT_EQ(LateBinding::call(ofFirst, "Store", {}).toString(), first.toStdString());
  const QString firstName = echoBusName();

  qputenv("ZEL_REGISTRY", second.toUtf8());
  ASSERT_EQ(zelregsvr({ZEL_TEST_LOCAL_SERVER}), 0);
  EXPECT_NE(echoBusName(), firstName);
  auto ofSecond = create("ZelRemoteTest.Echo");
  EXPECT_EQ(LateBinding::call(ofSecond, "Store", {}).toString(), second.toStdString());
  EXPECT_NE(LateBinding::call(ofSecond, "Pid", {}).toI4(), LateBinding::call(ofFirst, "Pid", {}).toI4());
  ofSecond = {};
  EXPECT_TRUE(waitUntilGone(echoBusName()));
  ASSERT_EQ(zelregsvr({"-u", ZEL_TEST_LOCAL_SERVER}), 0);

  qputenv("ZEL_REGISTRY", first.toUtf8());
  EXPECT_EQ(LateBinding::call(ofFirst, "Store", {}).toString(), first.toStdString());
  ofFirst = {};
  EXPECT_TRUE(waitUntilGone(firstName));
  ASSERT_EQ(zelregsvr({"-u", ZEL_TEST_LOCAL_SERVER}), 0);
}

TEST_F(OnPrivateBus, FailedActivationsGiveError429) {
  // A class whose program ends at once, one with a bad bus name, and a process that has no
  // activator.
  const std::string brokenName = "Broken.Server";
  const auto broken = Guid::parse("{0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}");
  CoClassEntry entry;
  entry.clsid = broken;
  entry.name = "Server";
  entry.progId = brokenName;
  ASSERT_EQ(ComRegistration::registerLocalServerClass(entry, "/bin/false", "org.zel.Server.Broken.Server", nullptr),
            S_OK);
  ASSERT_TRUE(LocalServerRegistration::registerServer("org.zel.Server.Broken.Server", "/bin/false", {}));
  auto reload = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "ReloadConfig");
  QDBusConnection::sessionBus().call(reload);

  RegKey bad;
  ASSERT_EQ(bad.Create(HKEY_CLASSES_ROOT, "CLSID\\{1A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}\\LocalServer32"), ERROR_SUCCESS);
  ASSERT_EQ(bad.SetString("", "/bin/false"), ERROR_SUCCESS);
  ASSERT_EQ(bad.SetString("BusName", "not a bus name"), ERROR_SUCCESS);

  auto expect429 = [](const char* name, const char* reason) {
    try {
      create(name);
      ADD_FAILURE() << name << " created";
    } catch (const ErrorRecord& e) {
      EXPECT_EQ(e.number(), 429) << name;
      EXPECT_NE(e.description().find(reason), std::string::npos) << e.description();
    }
  };
  expect429(brokenName.c_str(), "cannot reach it");
  {
    RemoteConnection host(QDBusConnection::sessionBus());
    LocalServerActivator activator(host);
    expect429(brokenName.c_str(), "did not answer");
    expect429("{1A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}", "no valid bus name");
  }
  EXPECT_EQ(ComRuntime::localActivator(), nullptr);
}
