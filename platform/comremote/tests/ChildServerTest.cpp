// A real local server in a child process (this test program run with --serve): calls,
// by-reference write-back, errors, calls back into this process, and the server dying in
// the middle of a call.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QProcess>

#include "EchoObject.h"
#include "automation/LateBinding.h"
#include "comremote/RemoteConnection.h"

using namespace zel;
using zel::remote::RemoteConnection;

namespace {

// Starts this program as a local server under a new bus name; the name, once it is served.
QString startChild(QProcess& child) {
  static int n = 0;
  const QString name = QStringLiteral("org.zel.Test.Child%1_%2").arg(::getpid()).arg(++n);
  QDBusServiceWatcher up(name, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForRegistration);
  QEventLoop loop;
  QObject::connect(&up, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
  QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), name});
  if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(name)) loop.exec();
  return name;
}

class ChildServer : public ::testing::Test {
 protected:
  void SetUp() override {
    name = startChild(child);
    ASSERT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(name));
    host = std::make_unique<RemoteConnection>(QDBusConnection::sessionBus());
    echo = host->createObject(name);
  }
  void TearDown() override {
    echo = {};
    host.reset();
    if (child.state() != QProcess::NotRunning) {
      // It exits by itself once its last object is released.
      EXPECT_TRUE(child.waitForFinished(30000));
    }
  }
  QString name;
  QProcess child;
  std::unique_ptr<RemoteConnection> host;
  ComPtr<IDispatch> echo;
};

TEST_F(ChildServer, CallsRoundTripToAnotherProcess) {
  const int pid = LateBinding::call(echo, "Pid", {}).toI4();
  EXPECT_NE(pid, static_cast<int>(::getpid()));
  EXPECT_EQ(pid, static_cast<int>(child.processId()));
  EXPECT_EQ(LateBinding::call(echo, "Echo", {Variant("hello")}).toString(), "hello");

  int n = 5;
  std::string s = "file.jpg";
  Variant v;
  LateBinding::call(echo, "Twice", {Variant::byRef(&n), Variant::byRef(&s), Variant::byRef(&v)});
  EXPECT_EQ(n, 10);
  EXPECT_EQ(s, "file.jpg!");

  // Called back while waiting.
  auto mine = makeObject<EchoObject>();
  EXPECT_EQ(LateBinding::call(echo, "CallBack", {Variant::fromDispatch(mine.get()), Variant(3.25)}).toDouble(), 3.25);

  try {
    int touched = 0;
    LateBinding::call(echo, "Fail", {Variant::byRef(&touched)});
    FAIL() << "no error";
  } catch (const ErrorRecord& e) {
    EXPECT_EQ(e.number(), 5001);
    EXPECT_EQ(e.source(), "EchoObject.Fail!Inner.Raise");
    EXPECT_EQ(e.helpContext(), 4711);
  }
}

TEST_F(ChildServer, AHandlePassedOnToAThirdProcessWorksThereAndKeepsItsObject) {
  QProcess second;
  const QString secondName = startChild(second);
  ASSERT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered(secondName));
  ComPtr<IDispatch> other = host->createObject(secondName);
  const int firstPid = LateBinding::call(echo, "Pid", {}).toI4();

  // The second server gets the first server's object from us and keeps it; we let go of ours.
  LateBinding::call(other, "Keep", {Variant::fromDispatch(echo.get())});
  echo = {};
  // The second server calls the first directly, and the object lives on for it.
  EXPECT_EQ(LateBinding::call(other, "CallKept", {Variant("Pid")}).toI4(), firstPid);
  EXPECT_EQ(child.state(), QProcess::Running);

  // When it lets go too, the first server holds no object any more and ends.
  // (It may have ended while the call waited for its reply: waitForFinished is false for
  // a process already seen to end.)
  LateBinding::call(other, "Drop", {});
  EXPECT_TRUE(child.state() == QProcess::NotRunning || child.waitForFinished(60000));
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  other = {};
  EXPECT_TRUE(second.state() == QProcess::NotRunning || second.waitForFinished(60000));
}

TEST_F(ChildServer, AServerKilledDuringACallGivesAnErrorAndTheHostGoesOn) {
  auto mine = makeObject<EchoObject>();
  const auto pid = child.processId();
  // The server calls our Notify from inside Wait; we kill it right there, mid-call.
  EchoObject::onWait = [pid] { ::kill(static_cast<pid_t>(pid), SIGKILL); };
  try {
    LateBinding::call(echo, "Wait", {Variant::fromDispatch(mine.get())});
    FAIL() << "no error";
  } catch (const ErrorRecord& e) {
    EXPECT_EQ(e.hresult(), remote::RPC_S_CALL_FAILED) << e.description();
  }
  EchoObject::onWait = nullptr;
  // Further calls fail at once with "unavailable".
  try {
    const Variant r = LateBinding::invoke(echo.get(), 2, DispatchKind::Method, {});
    FAIL() << "no error " << r.toString();
  } catch (const ErrorRecord& e) {
    EXPECT_TRUE(e.hresult() == remote::RPC_S_SERVER_UNAVAILABLE || e.hresult() == remote::RPC_S_CALL_FAILED)
        << e.description();
  }
  child.waitForFinished(30000);
}

}  // namespace
