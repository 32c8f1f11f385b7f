#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "automation/ErrorRecord.h"
#include "automation/ManualClock.h"
#include "ipc/ClockWait.h"
#include "ipc/CommandSlot.h"
#include "ipc/NamedEvents.h"
#include "ipc/NamedMutex.h"
#include "ipc/RuntimeFolder.h"
#include "ipc/SessionBus.h"
#include "testing/FileFixtures.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace zel;
using namespace zel::ipc;

namespace {

QString peer() { return QString::fromLocal8Bit(std::getenv("ZEL_IPC_PEER")); }

// Runs the peer to its end and returns its exit code.
int runPeer(const QStringList& args) {
  QProcess p;
  p.start(peer(), args);
  EXPECT_TRUE(p.waitForFinished(10000));
  return p.exitCode();
}

// A peer process that holds a named mutex until it is closed or killed.
struct Holder {
  explicit Holder(const QString& name) {
    proc.start(peer(), {"hold", name});
    EXPECT_TRUE(proc.waitForReadyRead(10000));
    EXPECT_EQ(proc.readLine().trimmed(), "locked");
  }
  ~Holder() {
    if (proc.state() != QProcess::NotRunning) {
      proc.closeWriteChannel();
      proc.waitForFinished(10000);
    }
  }
  QProcess proc;
};

// Moves a manual clock on by step ms at every turn of the event loop, so that waits on it
// end without any real waiting.
struct ClockPump {
  ClockPump(ManualClock& clock, int step) {
    QObject::connect(&timer, &QTimer::timeout, [&clock, step] { clock.advance(step); });
    timer.start(0);
  }
  QTimer timer;
};

std::string uniqueName(const char* base) {
  return std::string(base) + "-" + std::to_string(QCoreApplication::applicationPid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

}  // namespace

TEST(RuntimeFolder, OwnFolderIsPrivateAndForeignRightsAreRefused) {
  QTemporaryDir dir;
  QByteArray old = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
  std::string f = RuntimeFolder::folder("mutex");
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(f, dir.path().toStdString() + "/vellmar/mutex");

  ::chmod((dir.path() + "/vellmar").toLocal8Bit().constData(), 0755);
  try {
    RuntimeFolder::folder();
    ADD_FAILURE() << "a folder open to others was accepted";
  } catch (const ErrorRecord& e) {
    EXPECT_EQ(e.number(), 5);
  }
  qputenv("XDG_RUNTIME_DIR", old);
}

TEST(RuntimeFolder, SafeNames) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"ZELClipboardMutex", "ZELClipboardMutex"},
               {"../etc/passwd", ".._etc_passwd"},
               {"..", "_.."},
               {"", "_"},
               {"a b/c\\d", "a_b_c_d"}};
  for (const auto& c : cases) EXPECT_EQ(RuntimeFolder::safeName(c.in), c.out) << c.in;
}

TEST(ClockWait, ManualClockWaitEndsWhenTheClockHasMovedFarEnough) {
  ManualClock clock;
  ClockPump pump(clock, 7);
  const auto start = clock.monotonicMs();
  ClockWait::wait(10000, clock);
  EXPECT_GE(clock.monotonicMs() - start, 10000);
  EXPECT_LT(clock.monotonicMs() - start, 10007);
}

TEST(ClockWait, ManualClockAdvancedFromAnotherThread) {
  // The other thread keeps advancing until the wait is over: the wait's deadline is taken
  // from the clock when the wait starts, which may be after the thread has begun.
  ManualClock clock;
  std::atomic<bool> done{false};
  std::thread t([&] {
    while (!done) {
      clock.advance(1);
      std::this_thread::yield();
    }
  });
  ClockWait::wait(100, clock);
  const std::int64_t ended = clock.monotonicMs();
  done = true;
  t.join();
  EXPECT_GE(ended, 100);
}

TEST(NamedMutex, ExcludesWithinOneProcessAndTimesOutOnTheClock) {
  ManualClock clock;
  const std::string name = uniqueName("m");
  NamedMutex a(name), b(name);
  ASSERT_TRUE(a.lock(0, clock));
  EXPECT_TRUE(a.lock(0, clock));  // already held by this object
  {
    ClockPump pump(clock, 10);
    auto before = clock.monotonicMs();
    EXPECT_FALSE(b.lock(100, clock));
    EXPECT_GE(clock.monotonicMs() - before, 100);
  }
  a.unlock();
  EXPECT_TRUE(b.lock(0, clock));
  struct stat st {};
  ASSERT_EQ(::stat(NamedMutex::lockFile(name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(NamedMutex, HeldByAnotherProcessAndReleasedWhenItDies) {
  ManualClock clock;
  const std::string name = uniqueName("m");
  Holder holder(QString::fromStdString(name));
  NamedMutex m(name);
  {
    ClockPump pump(clock, 10);
    EXPECT_FALSE(m.lock(100, clock));
  }
  holder.proc.kill();
  holder.proc.waitForFinished(10000);
  EXPECT_TRUE(m.lock(0, clock));
}

TEST(NamedMutex, WaiterGetsTheMutexWhenTheHolderLetsGoInTime) {
  ManualClock clock;
  const std::string name = uniqueName("m");
  auto holder = std::make_unique<Holder>(QString::fromStdString(name));
  NamedMutex m(name);
  // The holder ends after 30 ms of the clock; the wait allows 100.
  QTimer release;
  release.setSingleShot(true);
  int turns = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    clock.advance(1);
    if (++turns == 30) {
      holder.reset();  // closes its input and waits for it to end
    }
  });
  tick.start(0);
  EXPECT_TRUE(m.lock(100, clock));
  EXPECT_LT(clock.monotonicMs(), 100);
}

// The session bus counts only where one exists: the address in the environment, else a
// socket of the user's own at $XDG_RUNTIME_DIR/bus. Without one nothing connects (and the bus
// library is never asked, so it starts no bus), and a named event says the bus is missing.
TEST(SessionBus, ExistsOnlyWhereTheEnvironmentOrTheRuntimeFolderHasOne) {
  const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  QTemporaryDir dir;
  const std::string bus = dir.path().toStdString() + "/bus";
  enum class Bus { None, File, Socket };
  auto place = [&](Bus kind) {
    ::unlink(bus.c_str());
    if (kind == Bus::File) {
      std::FILE* f = std::fopen(bus.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fclose(f);
    } else if (kind == Bus::Socket) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(fd, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      ASSERT_LT(bus.size(), sizeof a.sun_path);
      std::memcpy(a.sun_path, bus.c_str(), bus.size() + 1);
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      ::close(fd);
    }
  };
  struct Case {
    const char* what;
    const char* address;  // nullptr: not set
    bool runtimeFolder;
    Bus bus;
    bool exists;
  } cases[] = {
      {"an address", "unix:path=/nonexistent/bus", false, Bus::None, true},
      {"an empty address, no runtime folder", "", false, Bus::None, false},
      {"nothing at all", nullptr, false, Bus::None, false},
      {"a runtime folder without a bus", nullptr, true, Bus::None, false},
      {"a file named bus", nullptr, true, Bus::File, false},
      {"the user's bus socket", nullptr, true, Bus::Socket, true},
      {"the address that stands for none, beside a socket", kNoSessionBus, true, Bus::Socket, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.address)
      qputenv("DBUS_SESSION_BUS_ADDRESS", c.address);
    else
      qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (c.runtimeFolder)
      qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    else
      qunsetenv("XDG_RUNTIME_DIR");
    place(c.bus);
    EXPECT_EQ(sessionBusExists(), c.exists);
    if (!c.exists) {
      EXPECT_FALSE(sessionBus().isConnected());
      NamedEvents events;
      try {
        events.signal("NoBus");
        ADD_FAILURE() << "a signal without a bus was taken as sent";
      } catch (const ErrorRecord& e) {
        EXPECT_EQ(e.number(), 429);
        EXPECT_EQ(e.description(), "The desktop session bus is not available.");
      }
    }
    // Where no bus exists, the libraries of the program and the programs it starts are pointed
    // at none; a bus that exists is left as it is.
    const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const bool wasSet = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    keepFromStartingABus();
    if (c.exists) {
      EXPECT_EQ(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), wasSet);
      EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), before);
    } else {
      EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), kNoSessionBus);
      EXPECT_FALSE(sessionBusExists());
    }
  }
  qputenv("DBUS_SESSION_BUS_ADDRESS", address);
  qputenv("XDG_RUNTIME_DIR", runtime);
}

TEST(NamedEvents, SignalFromAnotherProcessReachesTheListener) {
  NamedEvents events;
  QSignalSpy spy(&events, &NamedEvents::signaled);
  events.listen(true);
  ASSERT_EQ(runPeer({"signal", "ZELFramewickShutter"}), 0);
  ASSERT_TRUE(spy.wait(10000));
  EXPECT_EQ(spy.at(0).at(0).toString(), "ZELFramewickShutter");

  // Once it stops listening, a listener sees nothing more; another one still does.
  events.listen(false);
  NamedEvents other;
  QSignalSpy otherSpy(&other, &NamedEvents::signaled);
  other.listen(true);
  ASSERT_EQ(runPeer({"signal", "Second"}), 0);
  ASSERT_TRUE(otherSpy.wait(10000));
  EXPECT_EQ(spy.size(), 1);
}

TEST(CommandSlot, TextOutlivesItsWriterAndIsPrivate) {
  CommandSlot::clear();
  EXPECT_EQ(CommandSlot::read(), "");
  const std::string text = "ZELFRAMEWICKCOMMAND;Kamera-Ü:FLASH:2";
  ASSERT_EQ(runPeer({"write", QString::fromStdString(text)}), 0);
  EXPECT_EQ(CommandSlot::read(), text);
  struct stat st {};
  ASSERT_EQ(::stat(CommandSlot::path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  CommandSlot::write("second");
  EXPECT_EQ(CommandSlot::read(), "second");
  CommandSlot::clear();
  EXPECT_EQ(CommandSlot::read(), "");
}

// A slot the system refuses to replace (marked immutable or append-only, in a runtime folder
// under the build folder): the writer's error names the file and the writer's reason, and the
// slot keeps its text.
TEST(CommandSlot, ASlotThatCannotBeWrittenSaysWhy) {
  zel::testing::BuildFolder runtime("ipc-slot-runtime");
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(runtime.at("vellmar").c_str(), 0700), 0);
  const std::string slot = runtime.at("vellmar/command-slot");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path()));
  for (const zel::testing::MarkedRow& row : zel::testing::markedFileRows()) {
    SCOPED_TRACE(row.what);
    zel::testing::putFile(slot, "the old command");
    zel::testing::MarkedFile marked(row.what, slot, row.flag);
    if (!marked.marked()) continue;
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(peer(), {"write", "new command"});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(marked.unmark(), "");
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(p.readAllStandardError().toStdString(),
              "75 CommandSlot.Write The command slot " + slot + " cannot be written: " + row.reason + ".\n");
    EXPECT_EQ(zel::testing::fileBytes(slot), "the old command");
  }
}
