// Downloading every picture of the simulated camera (200 pictures) through the main window's
// Download All command (folder window answered by script, counter panel, snap-in events,
// battery refresh) against the application object's DownloadAllPics alone, on the same host
// started as framewick starts it (modMain with the program's windows, KorV331.CBase over the
// USB camera control and the simulator daemon). The line "window adds n%" after the table
// compares the two.
//
// The run cannot hang: every window is answered by the forms layer's scripted answers (a modal
// window without an answer gets its default button), Qt runs offscreen, and a watchdog ends
// the program (and the simulator with it) when one download takes longer than two minutes.
// A download that fails is recorded with its reason and its case is not run again; the
// failures are listed after the table and the benchmark exits with 1 (the system's benchmark
// library crashes when the first repetition of a case is skipped, so none is). Its files lie
// in a private folder of the run's temporary folder (a short one under /tmp where TMPDIR is
// too long for the daemon's socket paths), removed on every road the benchmark ends by.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CApplication.h"
#include "CamSimControlClient.h"
#include "HostWindows.h"
#include "ScriptedAnswers.h"
#include "frmMain.h"
#include "modMain.h"
#include "registry/RegKey.h"
#include "testing/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPictures = 200;
constexpr auto kLongestDownload = std::chrono::seconds(120);

// --- watchdog ---------------------------------------------------------------------------------

std::atomic<pid_t> g_daemon{-1};
std::atomic<std::int64_t> g_deadline{0};  // steady clock, ms; 0: nothing running

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void startWatchdog() {
  std::thread([] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const std::int64_t deadline = g_deadline.load();
      if (deadline != 0 && nowMs() > deadline) {
        std::fprintf(stderr, "framewick_downloadall_bench: a download took longer than %lld s; stopped\n",
                     static_cast<long long>(kLongestDownload.count()));
        if (pid_t d = g_daemon.load(); d > 0) ::kill(d, SIGTERM);
        std::_Exit(3);
      }
    }
  }).detach();
}

struct Deadline {
  Deadline() { g_deadline = nowMs() + std::chrono::duration_cast<std::chrono::milliseconds>(kLongestDownload).count(); }
  ~Deadline() { g_deadline = 0; }
};

// --- the simulator daemon, ended with this program whatever way it ends -------------------------

class Daemon {
 public:
  Daemon(const std::string& devices, int pictures) {
    const std::string program = std::string(ZEL_BENCH_BUILD_DIR) + "/bin/korvath-camsim";
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::dup2(out[1], 1);
      const std::string count = std::to_string(pictures);
      ::execl(program.c_str(), program.c_str(), "--dir", devices.c_str(), "--pictures", count.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    g_daemon = pid_;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') first_ += c;
    out_ = out[0];
  }
  ~Daemon() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      g_daemon = -1;
    }
    if (out_ >= 0) ::close(out_);
  }
  bool ready() const { return first_.rfind("ready", 0) == 0; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string first_;
};

// --- the host ---------------------------------------------------------------------------------

struct Host {
  fs::path dir;
  std::unique_ptr<Daemon> daemon;
  HostWindows windows;
  std::unique_ptr<zel::modMain> main;
  frmMain* window = nullptr;
  std::string error;
  int folders = 0;

  explicit Host(const std::string& folder) : dir(folder) {
    const std::string registry = (dir / "registry.db").string();
    fs::copy_file(ZEL_BENCH_REGISTRY, registry);
    ::setenv("ZEL_REGISTRY", registry.c_str(), 1);
    const std::string devices = (dir / "devices").string();
    fs::create_directories(devices);
    ::setenv("KORVATH_DEVICES", devices.c_str(), 1);
    daemon = std::make_unique<Daemon>(devices, kPictures);
    if (!daemon->ready()) {
      error = "the simulator did not start";
      return;
    }
    camsimtest::CamSimControlClient control(devices + "/camsim.control");
    const QJsonObject camera = control.Ask({{"cmd", "status"}}).value("cameras").toArray().at(0).toObject();
    const std::string id = camera.value("cameraId").toString().toStdString();

    const std::string mainKey = "SOFTWARE\\Vellmar\\Framewick\\1.5";
    zel::RegKey models, list, config;
    models.Create(zel::HKEY_LOCAL_MACHINE, mainKey + "\\Models");
    models.SetString("Korvath USB camera", "KorV331.CBase");
    list.Create(zel::HKEY_CURRENT_USER, "Software\\Korvath\\Yarv\\SupportedCamera");
    list.SetString("Type_S", "YARV DSC");
    config.Create(zel::HKEY_LOCAL_MACHINE, mainKey + "\\Configs\\Default");
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"CameraType", "Korvath USB camera"},
             {"CameraID", id},
             {"EnabledSnapIns", ""},
             {"ShowTips", "0"},
             {"AutoCreateDir", "0"},
             {"LogFilePath", (dir / "errors.log").string()}})
      config.SetString(name, text);

    main = std::make_unique<zel::modMain>(windows, fs::read_symlink("/proc/self/exe").string());
    windows.setHost(main.get());
    Deadline deadline;
    if (!main->Main("") || !windows.mainWindow()) {
      error = "the host did not start (see " + (dir / "errors.log").string() + ")";
      return;
    }
    window = windows.mainWindow();
    QCoreApplication::processEvents();
    if (window->oApp->NumberOfPics() != kPictures) error = "the camera does not hold the pictures";
  }
  ~Host() {
    if (window) window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    main.reset();
    daemon.reset();
  }

  // A new empty folder for one download (pictures are never written over).
  std::string newFolder() {
    const fs::path f = dir / ("out" + std::to_string(++folders));
    fs::create_directories(f);
    return f.string() + "/";
  }
  static std::size_t filesIn(const std::string& folder) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
    return n;
  }
};

Host*& host() {
  static Host* h = nullptr;
  return h;
}

// The folder window answered by script for one download.
std::unique_ptr<zel::forms::ScriptedAnswers> answerFolderWindow(const Host& h, const std::string& folder) {
  const std::string script = (h.dir / "answers.txt").string();
  std::ofstream(script) << "frmSelectDir set:txtDir=" << folder << " click:cmdAction(0)\n";
  auto answers = std::make_unique<zel::forms::ScriptedAnswers>(QString::fromStdString(script),
                                                               QString::fromStdString((h.dir / "transcript.txt").string()));
  qApp->installEventFilter(answers.get());
  return answers;
}

// The downloads that failed, with their reasons, and the cases they spoiled (not run again,
// left out of the comparison).
std::vector<std::string> g_failures;
std::set<std::string> g_failedCases;

void fail(const std::string& name, const std::string& why) {
  g_failures.push_back(name + ": " + why);
  g_failedCases.insert(name);
}

// Removes the folder of one download; false (the run recorded as failed) when it did not get
// every picture.
bool finish(const std::string& name, const std::string& folder) {
  const std::size_t saved = Host::filesIn(folder);
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (saved == static_cast<std::size_t>(kPictures)) return true;
  fail(name, "saved " + std::to_string(saved) + " of " + std::to_string(kPictures) + " pictures");
  return false;
}

void BM_DownloadAllThroughTheWindow(benchmark::State& state) {
  Host& h = *host();
  const std::string name = "BM_DownloadAllThroughTheWindow";
  for (auto _ : state) {
    // A case that failed once is not run again; its iterations pass empty, as the library
    // must see every iteration through.
    if (g_failedCases.count(name)) continue;
    state.PauseTiming();
    const std::string folder = h.newFolder();
    auto answers = answerFolderWindow(h, folder);
    state.ResumeTiming();
    {
      Deadline deadline;
      h.window->button("download")->trigger();
    }
    state.PauseTiming();
    answers.reset();
    finish(name, folder);
    state.ResumeTiming();
  }
  state.counters["pictures"] = kPictures;
  if (g_failedCases.count(name)) state.counters["failed"] = 1;
}

void BM_DownloadAllPicsAlone(benchmark::State& state) {
  Host& h = *host();
  zel::CApplication& app = *h.window->oApp;
  app.SetEventSink(nullptr);  // no window hears of it
  const std::string name = "BM_DownloadAllPicsAlone";
  for (auto _ : state) {
    if (g_failedCases.count(name)) continue;
    state.PauseTiming();
    const std::string folder = h.newFolder();
    state.ResumeTiming();
    bool failed = false;
    {
      Deadline deadline;
      try {
        app.DownloadAllPics(folder);
      } catch (const zel::ErrorRecord& e) {
        fail(name, "error " + std::to_string(e.number()) + " " + e.description());
        failed = true;
      }
    }
    state.PauseTiming();
    if (failed) {
      std::error_code ec;
      fs::remove_all(folder, ec);
    } else {
      finish(name, folder);
    }
    state.ResumeTiming();
  }
  app.SetEventSink(h.window->events());
  state.counters["pictures"] = kPictures;
  if (g_failedCases.count(name)) state.counters["failed"] = 1;
}

// Repetitions run interleaved in random order (see main), so that neither side has the
// warmer caches throughout.
BENCHMARK(BM_DownloadAllPicsAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(BM_DownloadAllThroughTheWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);

// The console table, then the window's share over the application object alone (means of
// the repetitions).
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
        times_[r.run_name.function_name].push_back({r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()});
      }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Mean and median of the repetitions, wall clock and this process's processor time.
    auto figure = [&](const char* name, bool cpu, bool median) {
      if (g_failedCases.count(name)) return 0.0;  // a case with a failed download is left out
      auto it = times_.find(name);
      if (it == times_.end() || it->second.empty()) return 0.0;
      std::vector<double> v;
      for (const auto& [real, processor] : it->second) v.push_back(cpu ? processor : real);
      std::sort(v.begin(), v.end());
      if (median) return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
      double sum = 0;
      for (double x : v) sum += x;
      return sum / static_cast<double>(v.size());
    };
    for (const auto& [label, cpu, median] : {std::tuple{"wall, mean", false, false}, std::tuple{"wall, median", false, true},
                                             std::tuple{"cpu, mean", true, false}, std::tuple{"cpu, median", true, true}}) {
      const double alone = figure("BM_DownloadAllPicsAlone", cpu, median);
      const double window = figure("BM_DownloadAllThroughTheWindow", cpu, median);
      if (alone > 0 && window > 0)
        std::printf("DownloadAll of %d pictures (%s): alone %.1f ms, through the window %.1f ms: the window adds %.1f%% (goal: under 5%%)\n",
                    kPictures, label, alone, window, (window / alone - 1.0) * 100.0);
    }
    std::fflush(stdout);
  }

 private:
  std::map<std::string, std::vector<std::pair<double, double>>> times_;
};

// Offscreen, Qt notes for every window that it cannot raise it; no news for a benchmark.
QtMessageHandler qtHandler = nullptr;
void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && (message.contains(QLatin1String("does not support raise()")) ||
                               message.contains(QLatin1String("does not support propagateSizeHints"))))
    return;
  if (qtHandler) qtHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  // First, while the process has one thread: the folder's keeper is forked here.
  const zel::testing::ScratchFolder folder("fwbench", 32);  // room for the daemon's socket paths
  if (folder.path().empty()) {
    std::fprintf(stderr, "framewick_downloadall_bench: %s\n", folder.error().c_str());
    return 1;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  qtHandler = qInstallMessageHandler(quietOffscreen);
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  startWatchdog();
  auto* h = new Host(folder.path());
  host() = h;
  if (!h->error.empty()) {
    std::fprintf(stderr, "framewick_downloadall_bench: %s\n", h->error.c_str());
    delete h;
    return 1;
  }
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  delete h;
  if (!g_failures.empty()) {
    std::fprintf(stderr, "framewick_downloadall_bench: %zu download(s) failed:\n", g_failures.size());
    for (const std::string& f : g_failures) std::fprintf(stderr, "%s\n", f.c_str());
    return 1;
  }
  return 0;
}
