// Round trips to a local server in a child process: a small call, and a 4 MB byte array
// (a picture) sent and returned; beside them the time to save 4 MB to a file. Starts its own
// private session bus when none is reachable.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>

#include "../tests/EchoObject.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"
#include "comremote/RemoteConnection.h"

using namespace zel;

namespace {

// Set in main before the benchmarks run and emptied there before the connection it calls through
// is destroyed.
ComPtr<IDispatch> g_echo;

// The argument vector is built once outside the loop, so the time is that of the call alone.
void BM_SmallCall(benchmark::State& state) {
  std::vector<Variant> args{Variant(42)};
  for (auto _ : state) benchmark::DoNotOptimize(LateBinding::invoke(g_echo.get(), 1, DispatchKind::Method, args));
}
BENCHMARK(BM_SmallCall);

void BM_FourMegabyteArray(benchmark::State& state) {
  std::vector<std::uint8_t> bytes(4 << 20);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  const Variant picture(SafeArray::fromBytes(std::move(bytes)));
  for (auto _ : state) {
    // Sent and returned: 8 MB move per round trip.
    std::vector<Variant> args{picture};
    // Both directions fall within the timed loop, since the call returns only when the reply is
    // in.
    Variant back = LateBinding::invoke(g_echo.get(), 1, DispatchKind::Method, args);
    benchmark::DoNotOptimize(back);
  }
  // Counts both ways: 2 * 4,194,304 = 8,388,608 bytes per iteration, so the rate shown is for the
  // two directions together.
  state.SetBytesProcessed(state.iterations() * 2 * (4 << 20));
}
BENCHMARK(BM_FourMegabyteArray)->Unit(benchmark::kMillisecond);

void BM_SaveFourMegabytesToDisk(benchmark::State& state) {
  QTemporaryDir dir;
  const QByteArray bytes(4 << 20, 'x');
  for (auto _ : state) {
    QFile f(dir.filePath(QStringLiteral("picture.jpg")));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    // Empties QFile's own buffer into the kernel first, because fsync only writes out what the
    // kernel already has.
    f.flush();
    ::fsync(f.handle());
  }
}
BENCHMARK(BM_SaveFourMegabytesToDisk)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // With no bus address the program replaces itself with a copy run under dbus-run-session.
  // ZEL_BENCH_BUS marks that copy, so it cannot start itself over and over. execvp returns only on
  // failure, hence the plain return 1.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") && !std::getenv("ZEL_BENCH_BUS")) {
    setenv("ZEL_BENCH_BUS", "1", 1);
    std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("dbus-run-session", args.data());
    return 1;
  }
  QCoreApplication app(argc, argv);
  // The child's role, taken before the benchmark library sees the arguments. It serves until the
  // last object held by a peer is released.
  if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) {
    remote::RemoteConnection server(QDBusConnection::sessionBus());
    QObject::connect(&server, &remote::RemoteConnection::lastObjectReleased, &app, &QCoreApplication::quit);
    if (!server.serveClass(QString::fromLatin1(argv[2]),
                           [] { return ComPtr<IDispatch>(makeObject<EchoObject>().get()); }))
      return 2;
    return app.exec();
  }
  const QString name = QStringLiteral("org.zel.Bench.Echo");
  QProcess child;
  // The watcher exists before the child starts, so the name's appearance is not missed.
  QDBusServiceWatcher up(name, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForRegistration);
  QEventLoop loop;
  QObject::connect(&up, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
  // A child that exits early ends the wait too.
  QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), name});
  if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(name)) loop.exec();
  int rc = 0;
  {
    remote::RemoteConnection host(QDBusConnection::sessionBus());
    g_echo = host.createObject(name);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    // Releasing the proxy while host still lives gives the object back, which lets the child quit
    // by itself within the ten seconds below.
    g_echo = {};
  }
  if (!child.waitForFinished(10000)) child.kill();
  return rc;
}
