// The timer component as its clients meet it: created by ProgID from the build's test
// registry, called by dispatch id, its Timer event taken through a connection point, and
// its named mutex shared with another process that reaches the component the same way.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZELTicker1.h"
#include "automation/ErrorRecord.h"
#include "automation/LateBinding.h"
#include "automation/ManualClock.h"
#include "com/ComRuntime.h"
#include "com/DispatchEventSink.h"
#include "com/IConnectionPointContainer.h"
#include "com/TypeLibrary.h"
#include "registry/RegKey.h"

using namespace zel;
using namespace ZELTicker1;

namespace {

// Takes the arguments by value so that a call can list them in braces.
Variant invoke(const ComPtr<IDispatch>& d, DispId id, DispatchKind kind, std::vector<Variant> args = {}) {
  return LateBinding::invoke(d.get(), id, kind, args);
}

// A sink connected to the object's __ZELTicker events for its lifetime.
struct TimerSink {
  // The handler is set before Advise, so no event can arrive without one. It captures this, so a
  // TimerSink must stay where it was built while connected.
  explicit TimerSink(const ComPtr<IDispatch>& ticker) {
    sink->On(DISPID_Timer, [this](std::span<Variant> args) {
      EXPECT_TRUE(args.empty());
      ++fired;
      if (onTimer) onTimer();
    });
    auto container = ticker.as<IConnectionPointContainer>();
    EXPECT_TRUE(container);
    EXPECT_EQ(container->FindConnectionPoint(DIID___ZELTicker, &point), S_OK);
    EXPECT_EQ(point->Advise(sink->identity(), &cookie), S_OK);
  }
  ~TimerSink() {
    if (point) {
      // The cookie belongs to this point, so the connection is ended before the reference to the
      // point is given up.
      point->Unadvise(cookie);
      point->Release();
    }
  }
  ComPtr<DispatchEventSink> sink = DispatchEventSink::create(DIID___ZELTicker);
  IConnectionPoint* point = nullptr;
  std::uint32_t cookie = 0;
  int fired = 0;
  std::function<void()> onTimer;
};

// Moves a manual clock on by step ms at every turn of the event loop.
struct ClockPump {
  // A ManualClock stands still unless advanced, so a wait on it that blocks the test's thread
  // would never end; a zero-interval timer moves it from inside the wait's own event loop. The
  // clock is held by reference and must outlive the pump.
  ClockPump(ManualClock& clock, int step) {
    QObject::connect(&timer, &QTimer::timeout, [&clock, step] { clock.advance(step); });
    timer.start(0);
  }
  QTimer timer;
};

std::string RegGet(const std::string& path, const std::string& name = "") {
  RegKey k;
  // Stays as the answer when the key cannot be opened. It equals no expected value and contains no
  // library name, so both kinds of check below then fail with a readable text.
  std::string out = "<missing>";
  if (k.Open(HKEY_CLASSES_ROOT, path) == ERROR_SUCCESS) k.GetString(name, out);
  return out;
}

TEST(ZELTickerServer, RegisteredUnderItsProgIdsWithItsTypeLibrary) {
  const std::string clsid = CLSID_ZELTicker.toString();
  EXPECT_EQ(RegGet("ZELTicker1.ZELTicker\\CLSID"), clsid);
  EXPECT_EQ(RegGet("ZELTicker1.ZELTicker\\CurVer"), "ZELTicker1.ZELTicker.1");
  EXPECT_EQ(RegGet("ZELTicker1.ZELTicker.1\\CLSID"), clsid);
  EXPECT_NE(RegGet("CLSID\\" + clsid + "\\InprocServer32").find("libZELTicker.so"), std::string::npos);

  const TypeLibrary* lib = nullptr;
  ASSERT_EQ(ComRuntime::LoadRegTypeLib(LIBID_ZELTicker1, 1, 0, lib), S_OK);
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->name, "ZELTicker1");
  const TypeLibrary::Type* iface = lib->findInterface(IID__ZELTicker);
  ASSERT_TRUE(iface);
  struct Row {
    const char* name;
    DispId id;
    TypeLibrary::Invoke invoke;
  };
  // The order is that of the entries in ZELTickerComponent::Table(). A property takes two rows
  // with one dispatch id, told apart by the invoke kind, so its getter and setter are both
  // checked.
  const Row rows[] = {
      {"Interval", DISPID_Interval, TypeLibrary::Invoke::Get},
      {"Interval", DISPID_Interval, TypeLibrary::Invoke::Let},
      {"Enabled", DISPID_Enabled, TypeLibrary::Invoke::Get},
      {"Enabled", DISPID_Enabled, TypeLibrary::Invoke::Let},
      {"WaitMilliseconds", DISPID_WaitMilliseconds, TypeLibrary::Invoke::Method},
      {"LockMutex", DISPID_LockMutex, TypeLibrary::Invoke::Method},
      {"UnlockMutex", DISPID_UnlockMutex, TypeLibrary::Invoke::Method},
  };
  // Must stop the test on a mismatch, because the loop and the fixed indexes 4 and 5 below rely on
  // all seven members being there.
  ASSERT_EQ(iface->members.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(iface->members[i].name, rows[i].name);
    EXPECT_EQ(iface->members[i].dispid, rows[i].id);
    EXPECT_EQ(iface->members[i].invoke, rows[i].invoke);
  }
  // WaitMilliseconds takes its Long by reference; LockMutex gives a Long.
  EXPECT_TRUE(iface->members[4].params.at(0).byRef);
  EXPECT_EQ(iface->members[5].result.vt, VT_I4);
  const TypeLibrary::Type* events = lib->findByGuid(DIID___ZELTicker);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->members.size(), 1u);
  EXPECT_EQ(events->members[0].name, "Timer");
  EXPECT_EQ(events->members[0].dispid, DISPID_Timer);
  const TypeLibrary::Type* coclass = lib->find("ZELTicker");
  ASSERT_TRUE(coclass);
  // Order matters: the default interface comes first, the event source second.
  EXPECT_EQ(coclass->interfaces, (std::vector<std::string>{"_ZELTicker", "__ZELTicker"}));
}

TEST(ZELTickerServer, TimerReachesTheSinkAsTheClockMoves) {
  // The clock has to be in force before the component is created, since the timer binds to the
  // current clock in its constructor. Declared first, it also outlives the component, which
  // removes its listener from it on destruction.
  ManualClock clock;
  Clock::Scoped scoped(clock);
  // The second pass starts with the clock already far on, so it also shows that due times count
  // from enabling and not from the clock's start.
  for (const char* name : {kVersionIndependentProgId, kProgId}) {
    SCOPED_TRACE(name);
    auto ticker = ComRuntime::CreateObjectAs<IDispatch>(name);
    ASSERT_TRUE(ticker.as<_ZELTicker>());
    DispId id = 0;
    ASSERT_EQ(ticker->GetIDsOfNames("Enabled", &id), S_OK);
    EXPECT_EQ(id, DISPID_Enabled);
    EXPECT_EQ(ticker->GetIDsOfNames("Tick", &id), DISP_E_UNKNOWNNAME);

    // Declared after ticker, so it disconnects before the last client reference goes.
    TimerSink sink(ticker);
    invoke(ticker, DISPID_Interval, DispatchKind::Let, {Variant(1000)});
    EXPECT_EQ(invoke(ticker, DISPID_Interval, DispatchKind::Get).toI4(), 1000);
    EXPECT_FALSE(invoke(ticker, DISPID_Enabled, DispatchKind::Get).toBool());
    clock.advance(5000);
    EXPECT_EQ(sink.fired, 0);  // not enabled yet
    // Sets the due time to now plus 1000; the 5000 ms that passed while disabled count for
    // nothing.
    invoke(ticker, DISPID_Enabled, DispatchKind::Let, {Variant(true)});
    EXPECT_TRUE(invoke(ticker, DISPID_Enabled, DispatchKind::Get).toBool());

    struct Step {
      std::int64_t advance;
      int fired;
    };
    // The first event one interval after enabling, then one per interval; missed intervals
    // give one event.
    for (const Step& s : {Step{999, 0}, Step{1, 1}, Step{1000, 2}, Step{3500, 3}, Step{500, 4}}) {
      // In time since enabling, the steps end at 999, 1000, 2000, 5500 and 6000 ms. At 5500 the
      // due time 3000 is long past: one event comes and the due time moves on to 6000, keeping the
      // original grid, so 500 ms more are enough for the fourth event.
      clock.advance(s.advance);
      EXPECT_EQ(sink.fired, s.fired) << "after " << clock.monotonicMs() << " ms";
    }
    invoke(ticker, DISPID_Enabled, DispatchKind::Let, {Variant(false)});
    clock.advance(10000);
    EXPECT_EQ(sink.fired, 4);
  }
}

// A client may let go of the object from inside its Timer handler.
TEST(ZELTickerServer, SinkMayReleaseTheObjectFromItsHandler) {
  ManualClock clock;
  Clock::Scoped scoped(clock);
  auto ticker = ComRuntime::CreateObjectAs<IDispatch>(kVersionIndependentProgId);
  auto sink = DispatchEventSink::create(DIID___ZELTicker);
  int fired = 0;
  sink->On(DISPID_Timer, [&](std::span<Variant>) {
    ++fired;
    // Drops the client's last reference while Fire_Timer is still on the stack; the reference that
    // Fire_Timer holds keeps the object until the event has gone out.
    ticker.reset();
  });
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(ticker.as<IConnectionPointContainer>()->FindConnectionPoint(DIID___ZELTicker, &point), S_OK);
  std::uint32_t cookie = 0;
  ASSERT_EQ(point->Advise(sink->identity(), &cookie), S_OK);
  point->Release();  // the connection stays with the object
  invoke(ticker, DISPID_Interval, DispatchKind::Let, {Variant(10)});
  invoke(ticker, DISPID_Enabled, DispatchKind::Let, {Variant(true)});
  clock.advance(10);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(ticker);
  // Ten further intervals: a timer still alive would raise the count to 2.
  clock.advance(100);  // the object and its listener on the clock are gone
  EXPECT_EQ(fired, 1);
}

TEST(ZELTickerServer, WaitMillisecondsFollowsTheClockAndRunsTheEventLoop) {
  ManualClock clock;
  Clock::Scoped scoped(clock);
  auto ticker = ComRuntime::CreateObjectAs<IDispatch>(kVersionIndependentProgId);
  ClockPump pump(clock, 100);
  bool queued = false;
  // The test never runs the event loop itself, so this can fire only if WaitMilliseconds does.
  QTimer::singleShot(0, [&] { queued = true; });
  int ms = 2500;
  // The member takes its argument by reference, so the variant points at ms; the last check shows
  // that the wait leaves the caller's variable unchanged.
  std::vector<Variant> args = {Variant::byRef(&ms)};
  LateBinding::invoke(ticker.get(), DISPID_WaitMilliseconds, DispatchKind::Method, args);
  EXPECT_GE(clock.monotonicMs(), 2500);
  // Steps of 100 reach 2500 exactly; the bound leaves room for one more turn, to 2600.
  EXPECT_LT(clock.monotonicMs(), 2700);
  EXPECT_TRUE(queued);
  EXPECT_EQ(ms, 2500);
}

// A peer process that reached the component by ProgID and asked for the mutex.
struct Peer {
  Peer(const std::string& name, int timeout) {
    proc.start(QString::fromLocal8Bit(std::getenv("ZEL_TICKER_PEER")),
               {QString::fromStdString(name), QString::number(timeout)});
    EXPECT_TRUE(proc.waitForStarted(10000));
    // Blocks until the peer has printed its handle, so its attempt at the mutex is over when the
    // constructor returns. A peer that gives no answer also yields 0, but with a failure recorded.
    handle = readLine().toInt();
  }
  ~Peer() {
    if (proc.state() != QProcess::NotRunning) {
      // The end of its input ends both of the peer's read loops, so a peer still holding the mutex
      // unlocks it and exits. A refused peer exits by itself.
      proc.closeWriteChannel();
      EXPECT_TRUE(proc.waitForFinished(10000));
    }
    EXPECT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().toStdString();
  }
  QByteArray readLine() {
    // Output may come in pieces, so it waits for a whole line; the 10 s apply to each wait, not to
    // the total.
    while (!proc.canReadLine())
      if (!proc.waitForReadyRead(10000)) {
        ADD_FAILURE() << "no answer from the peer: " << proc.readAllStandardError().toStdString();
        return {};
      }
    return proc.readLine().trimmed();
  }
  void release() {
    proc.write("release\n");
    // The peer prints this after UnlockMutex and then stays alive until its input closes. The
    // mutex is therefore free on return, and freed by the call rather than by the process ending.
    EXPECT_EQ(readLine(), "released");
  }
  QProcess proc;
  int handle = 0;
};

TEST(ZELTickerServer, NamedMutexIsSharedWithAnotherProcess) {
  ManualClock clock;
  Clock::Scoped scoped(clock);
  // Named mutexes are shared between the user's processes; the process id keeps test runs at the
  // same time apart.
  const std::string name = "ZELTickerServerTest-" + std::to_string(QCoreApplication::applicationPid());
  auto ticker = ComRuntime::CreateObjectAs<IDispatch>(kVersionIndependentProgId);
  auto lock = [&](int timeout) {
    return invoke(ticker, DISPID_LockMutex, DispatchKind::Method, {Variant(name), Variant(timeout)}).toI4();
  };
  auto unlock = [&](int handle) { invoke(ticker, DISPID_UnlockMutex, DispatchKind::Method, {Variant(handle)}); };

  // Held here: the other process is refused.
  const int mine = lock(0);
  ASSERT_GT(mine, 0);
  {
    // The scope ends this peer before the mutex is unlocked here.
    Peer refused(name, 0);
    EXPECT_EQ(refused.handle, 0);
  }
  unlock(mine);

  // Held there: refused here for the whole time-out, which runs on our clock.
  Peer holder(name, 0);
  ASSERT_GT(holder.handle, 0);
  {
    // Without the pump the 100 ms would never pass, as nothing else advances the clock during the
    // call.
    ClockPump pump(clock, 10);
    const std::int64_t start = clock.monotonicMs();
    EXPECT_EQ(lock(100), 0);
    EXPECT_GE(clock.monotonicMs() - start, 100);
  }
  // Released there: ours at once.
  holder.release();
  // With a time-out of 0 there is no waiting to hide a late release.
  const int again = lock(0);
  EXPECT_GT(again, 0);
  unlock(again);
  unlock(again);  // again: nothing
  unlock(12345);  // unknown: nothing
}

}  // namespace
