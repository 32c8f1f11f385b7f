// The event manager as its clients meet it: created by ProgID from the build's test
// registry, called by dispatch id, EventSignaled taken through a connection point, and
// signalled on the session bus by another process that reaches the component the same way.
// Signals from one sender arrive in the order sent, so a watched name signalled last shows
// that the names before it were passed over.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ZELSignalhubLib.h"
#include "automation/ErrorRecord.h"
#include "automation/LateBinding.h"
#include "com/ComRuntime.h"
#include "com/DispatchEventSink.h"
#include "com/IConnectionPointContainer.h"
#include "com/TypeLibrary.h"
#include "registry/RegKey.h"

using namespace zel;
using namespace ZELSignalhub;

namespace {

ComPtr<IDispatch> create() { return ComRuntime::CreateObjectAs<IDispatch>("ZELSignalhub.EventHandler"); }

// Runs the event loop until done() holds (at most 10 s).
bool runUntil(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer step, limit;
  limit.setSingleShot(true);
  QObject::connect(&step, &QTimer::timeout, &loop, [&] {
    if (done() || !limit.isActive()) loop.quit();
  });
  step.start(1);
  limit.start(10000);
  loop.exec();
  return done();
}

void call(const ComPtr<IDispatch>& d, DispId id, Variant arg) {
  std::vector<Variant> args = {std::move(arg)};
  LateBinding::invoke(d.get(), id, DispatchKind::Method, args);
}

// A sink connected to the object's __EventHandler events for its lifetime; it keeps every
// name received and the thread it came on.
struct Watcher {
  explicit Watcher(const ComPtr<IDispatch>& hub) {
    sink->On(DISPID_EventSignaled, [this](std::span<Variant> args) {
      EXPECT_EQ(args.size(), 1u);
      names.push_back(args.empty() ? "" : args[0].toString());
      threads.push_back(std::this_thread::get_id());
    });
    EXPECT_EQ(hub.as<IConnectionPointContainer>()->FindConnectionPoint(DIID___EventHandler, &point), S_OK);
    EXPECT_EQ(point->Advise(sink->identity(), &cookie), S_OK);
  }
  ~Watcher() {
    point->Unadvise(cookie);
    point->Release();
  }
  // Runs the event loop until `count` names came.
  bool waitFor(std::size_t count) {
    return runUntil([&] { return names.size() >= count; });
  }
  ComPtr<DispatchEventSink> sink = DispatchEventSink::create(DIID___EventHandler);
  IConnectionPoint* point = nullptr;
  std::uint32_t cookie = 0;
  std::vector<std::string> names;
  std::vector<std::thread::id> threads;
};

// Runs the writer process to its end: AddEvent, SignalEvent, RemoveEvent for each name.
void signalFromAnotherProcess(const QStringList& names) {
  QProcess p;
  p.start(QString::fromLocal8Bit(std::getenv("ZEL_SIGNALHUB_PEER")), names);
  ASSERT_TRUE(p.waitForFinished(10000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

std::string RegGet(const std::string& path, const std::string& name = "") {
  RegKey k;
  std::string out = "<missing>";
  if (k.Open(HKEY_CLASSES_ROOT, path) == ERROR_SUCCESS) k.GetString(name, out);
  return out;
}

TEST(ZELSignalhubServer, RegisteredUnderItsProgIdsWithItsTypeLibrary) {
  const std::string clsid = CLSID_EventHandler.toString();
  EXPECT_EQ(RegGet("ZELSignalhub.EventHandler\\CLSID"), clsid);
  EXPECT_EQ(RegGet("ZELSignalhub.EventHandler\\CurVer"), "ZELSignalhub.EventHandler.1");
  EXPECT_NE(RegGet("CLSID\\" + clsid + "\\InprocServer32").find("libZELSignalhub.so"), std::string::npos);

  const TypeLibrary* lib = nullptr;
  ASSERT_EQ(ComRuntime::LoadRegTypeLib(LIBID_ZELSignalhub, 1, 0, lib), S_OK);
  ASSERT_TRUE(lib);
  const TypeLibrary::Type* iface = lib->findInterface(IID__EventHandler);
  ASSERT_TRUE(iface);
  const std::pair<const char*, DispId> rows[] = {{"AddEvent", DISPID_AddEvent},
                                                 {"RemoveEvent", DISPID_RemoveEvent},
                                                 {"MonitorEvents", DISPID_MonitorEvents},
                                                 {"SignalEvent", DISPID_SignalEvent}};
  ASSERT_EQ(iface->members.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(iface->members[i].name, rows[i].first);
    EXPECT_EQ(iface->members[i].dispid, rows[i].second);
  }
  EXPECT_EQ(iface->members[2].params.at(0).type.vt, VT_BOOL);
  const TypeLibrary::Type* events = lib->findByGuid(DIID___EventHandler);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->members.size(), 1u);
  EXPECT_EQ(events->members[0].name, "EventSignaled");
  EXPECT_EQ(events->members[0].params.at(0).type.vt, VT_BSTR);
}

TEST(ZELSignalhubServer, SignalFromAnotherProcessReachesTheSinkOfAWatchedName) {
  auto host = create();
  ASSERT_TRUE(host.as<_EventHandler>());
  Watcher watcher(host);
  call(host, DISPID_AddEvent, Variant("ZELFramewickCommand"));
  call(host, DISPID_AddEvent, Variant("ZELFramewickShutter"));
  call(host, DISPID_MonitorEvents, Variant(true));

  // Another name (case counts) and an unknown one are passed over.
  signalFromAnotherProcess({"zelframewickshutter", "Unrelated", "ZELFramewickShutter"});
  ASSERT_TRUE(watcher.waitFor(1));
  EXPECT_EQ(watcher.names, (std::vector<std::string>{"ZELFramewickShutter"}));
  EXPECT_EQ(watcher.threads.at(0), std::this_thread::get_id());  // on the creating thread

  // A name no longer watched is passed over.
  call(host, DISPID_RemoveEvent, Variant("ZELFramewickShutter"));
  signalFromAnotherProcess({"ZELFramewickShutter", "ZELFramewickCommand"});
  ASSERT_TRUE(watcher.waitFor(2));
  EXPECT_EQ(watcher.names.back(), "ZELFramewickCommand");
  EXPECT_EQ(watcher.names.size(), 2u);

  // Monitoring off: nothing, while another object that watches gets the signal.
  call(host, DISPID_MonitorEvents, Variant(false));
  auto other = create();
  Watcher otherWatcher(other);
  call(other, DISPID_AddEvent, Variant("ZELFramewickCommand"));
  call(other, DISPID_MonitorEvents, Variant(true));
  signalFromAnotherProcess({"ZELFramewickCommand"});
  ASSERT_TRUE(otherWatcher.waitFor(1));
  EXPECT_EQ(watcher.names.size(), 2u);
}

// A client may let go of the object from inside its EventSignaled handler.
TEST(ZELSignalhubServer, SinkMayReleaseTheObjectFromItsHandler) {
  auto hub = create();
  auto sink = DispatchEventSink::create(DIID___EventHandler);
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(hub.as<IConnectionPointContainer>()->FindConnectionPoint(DIID___EventHandler, &point), S_OK);
  std::uint32_t cookie = 0;
  ASSERT_EQ(point->Advise(sink->identity(), &cookie), S_OK);
  point->Release();
  call(hub, DISPID_AddEvent, Variant("ZELSignalhubRelease"));
  call(hub, DISPID_MonitorEvents, Variant(true));

  // A second watcher shows when the signal has been delivered.
  auto other = create();
  Watcher watcher(other);
  call(other, DISPID_AddEvent, Variant("ZELSignalhubRelease"));
  call(other, DISPID_MonitorEvents, Variant(true));

  int fired = 0;
  sink->On(DISPID_EventSignaled, [&](std::span<Variant>) {
    ++fired;
    hub.reset();
  });
  signalFromAnotherProcess({"ZELSignalhubRelease"});
  ASSERT_TRUE(runUntil([&] { return fired == 1 && watcher.names.size() == 1; }));
  EXPECT_FALSE(hub);
  signalFromAnotherProcess({"ZELSignalhubRelease"});
  ASSERT_TRUE(watcher.waitFor(2));
  EXPECT_EQ(fired, 1);
}

TEST(ZELSignalhubServer, EmptyNameIsAnErrorRecord) {
  auto hub = create();
  for (DispId id : {DISPID_AddEvent, DISPID_SignalEvent}) {
    std::vector<Variant> args = {Variant("")};
    Variant result;
    ErrorRecord error;
    EXPECT_EQ(hub->Invoke(id, DispatchKind::Method, args, &result, &error, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(error.number(), 5);
  }
  // A missing argument is refused before the member runs.
  EXPECT_NE(hub->Invoke(DISPID_AddEvent, DispatchKind::Method, {}, nullptr, nullptr, nullptr), S_OK);
}

}  // namespace
