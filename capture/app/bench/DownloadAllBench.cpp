// Download All of the twelve pictures of one simulated Gorwin camera (the simulator daemon,
// full-size pictures) by the whole program dravik (offscreen; Download All Pictures opened
// and started by scripted answers, then the window closed) against the host's download road
// `framewick /D` (the folder window answered by script) on the same daemon, each program run
// as a process from its start to its end. The same runs on a second daemon whose card is
// empty measure each program's start, camera connection and end alone; the difference is
// what the twelve pictures cost. The goal: dravik within 1.2 times of framewick /D.
//
// Every program run is checked: it must end by itself within its time limit (60 s by default,
// `--run_limit_s=N`), with status 0 where there are pictures, and its folder must hold the
// twelve pictures (none with the empty card). A run that fails is recorded with its reason
// (what the program wrote and the last windows it showed) and its case is not run again; the
// failures are listed after the table and the benchmark exits with 1. (The system's benchmark library crashes when the first
// repetition of a case is skipped, so no run is skipped through the library.) A run past its
// limit is ended: offscreen, a program that waits for a scripted action that never becomes
// enabled, or keeps a dialog open with no answer left, would wait forever.
//
// Everything lives in one private folder of the run's temporary folder (a short one under /tmp
// where TMPDIR is too long for the daemons' socket paths), removed on every road the benchmark
// ends by; the daemons and the programs end with it. `--camera_fault=JSON` sends one request to
// the full card's daemon before the runs (`{"cmd":"fault",...}`), to see the failure roads.
#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CamSimControlClient.h"
#include "CamSimProcess.h"
#include "registry/RegKey.h"
#include "testing/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPictures = 12;
// Room for the daemons' socket paths after the folder ("/empty/camsim.control" and the like).
constexpr std::size_t kSocketRoom = 32;

// The last LINES lines of TEXT.
std::string Tail(const std::string& text, std::size_t lines) {
    std::size_t at = text.size();
    if (at > 0 && text[at - 1] == '\n') --at;  // the last line's own end
    while (lines-- > 0 && at > 0) {
        const std::size_t nl = text.rfind('\n', at - 1);
        if (nl == std::string::npos) return text;
        at = nl;
    }
    return at == 0 ? text : text.substr(at + 1);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// How a program run ended.
struct Outcome {
    int status = -1;         // its exit status, -1 when a signal ended it
    int signal = 0;          // the signal that ended it
    bool overran = false;    // it was ended for running past its limit
    double cpuMs = 0;        // its processor time (user and system)
    std::string log, shown;  // what it wrote; the windows it showed (the transcript's last lines)
};

struct Place {
    fs::path dir;
    std::string registry, full, empty;  // the registry and the two daemons' device folders
    std::unique_ptr<camsimtest::CamSimProcess> fullCard, emptyCard;
    std::string error;
    int runs = 0;
    int limitSeconds = 60;

    Place(const std::string& folder, const std::string& fault) : dir(folder) {
        fs::create_directories(dir / "home");
        registry = (dir / "registry.db").string();
        fs::copy_file(ZEL_BENCH_REGISTRY, registry);
        ::setenv("ZEL_REGISTRY", registry.c_str(), 1);
        ::setenv("ZEL_BUILD_DIR", ZEL_BENCH_BUILD_DIR, 1);
        full = (dir / "full").string();
        empty = (dir / "empty").string();
        fs::create_directories(full);
        fs::create_directories(empty);
        fullCard = std::make_unique<camsimtest::CamSimProcess>(std::vector<std::string>{
            "--dir", full, "--pictures", std::to_string(kPictures), "--profile", "gorwin", "--full-size"});
        emptyCard = std::make_unique<camsimtest::CamSimProcess>(
            std::vector<std::string>{"--dir", empty, "--pictures", "0", "--profile", "gorwin", "--full-size"});
        if (fullCard->FirstLine().rfind("ready", 0) != 0 || emptyCard->FirstLine().rfind("ready", 0) != 0) {
            error = "the simulator did not start";
            return;
        }
        camsimtest::CamSimControlClient control(full + "/camsim.control");
        const QJsonObject camera = control.Ask({{"cmd", "status"}}).value("cameras").toArray().at(0).toObject();
        const std::string id = camera.value("cameraId").toString().toStdString();
        if (camera.value("pictures").toInt() != kPictures) {
            error = "the simulator does not hold the pictures";
            return;
        }
        if (!fault.empty()) {
            const QJsonDocument request = QJsonDocument::fromJson(QByteArray::fromStdString(fault));
            const QJsonObject answer = control.Ask(request.object());
            if (!request.isObject() || answer.isEmpty() || answer.contains("error")) {
                error = "the daemon refused " + fault + ": " +
                        QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
                return;
            }
        }

        // dravik: the USB camera type, so it connects without asking.
        zel::RegKey dravik;
        dravik.Create(zel::HKEY_CURRENT_USER, "SOFTWARE\\Orvelle\\Dravik");
        dravik.SetString("LastUsedCameraType", "KOR_SDK3.0");
        // framewick: the USB camera module on the simulator's camera, no tips, no snap-ins.
        const std::string mainKey = "SOFTWARE\\Vellmar\\Framewick\\1.5";
        zel::RegKey models, list, config;
        models.Create(zel::HKEY_LOCAL_MACHINE, mainKey + "\\Models");
        models.SetString("Korvath USB camera", "KorV331.CBase");
        list.Create(zel::HKEY_CURRENT_USER, "Software\\Korvath\\Yarv\\SupportedCamera");
        // The simulated camera's own id: framewick finds it from the first run on, whichever
        // case comes first (it must not rely on a dravik run having added it to the list).
        list.SetString("Type_S", "YARV DSC,GorwinUZ");
        config.Create(zel::HKEY_LOCAL_MACHINE, mainKey + "\\Configs\\Default");
        for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
                 {"CameraType", "Korvath USB camera"},
                 {"CameraID", id},
                 {"EnabledSnapIns", ""},
                 {"ShowTips", "0"},
                 {"AutoCreateDir", "0"},
                 {"LogFilePath", (dir / "errors.log").string()}})
            config.SetString(name, text);
    }
    ~Place() {
        fullCard.reset();
        emptyCard.reset();
    }

    // A new empty folder for one run.
    std::string NewFolder() {
        const fs::path f = dir / ("out" + std::to_string(++runs));
        fs::create_directories(f);
        return f.string();
    }

    // Runs a program of the build on one daemon with the windows answered by the script, and
    // waits for its end, at most the time limit: past it the program (its whole process group)
    // gets SIGTERM, and SIGKILL 5 s later.
    Outcome Run(const std::string& program, const std::vector<std::string>& arguments, const std::string& devices,
                const std::string& script) {
        const std::string scriptFile = (dir / "answers").string();
        std::ofstream(scriptFile) << script;
        const std::string path = std::string(ZEL_BENCH_BUILD_DIR) + "/bin/" + program;
        const std::string log = (dir / (program + ".log")).string();
        const std::string transcript = (dir / (program + ".transcript")).string();
        std::error_code ignored;
        fs::remove(transcript, ignored);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            // A group of its own, ended whole past the limit; it dies with the benchmark.
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("KORVATH_DEVICES", devices.c_str(), 1);
            ::setenv("HOME", (dir / "home").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
            ::setenv("ZEL_FORMS_SCRIPT", scriptFile.c_str(), 1);
            ::setenv("ZEL_FORMS_TRANSCRIPT", transcript.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(path.c_str())};
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        Outcome o;
        if (pid < 0) {
            o.log = std::string("fork: ") + std::strerror(errno);
            return o;
        }
        ::setpgid(pid, pid);  // also here: the group exists before the limit may end it
        const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        const auto endsWithin = [&](int ms) {
            if (exited < 0) return true;  // no way to wait with a limit here: waits for the end
            pollfd p{exited, POLLIN, 0};
            int n;
            while ((n = ::poll(&p, 1, ms)) < 0 && errno == EINTR) {
            }
            return n != 0;
        };
        if (!endsWithin(limitSeconds * 1000)) {
            o.overran = true;
            ::kill(-pid, SIGTERM);
            if (!endsWithin(5000)) ::kill(-pid, SIGKILL);
        }
        int status = 0;
        struct rusage usage {};
        while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        if (exited >= 0) ::close(exited);
        // Nothing it started outlives it.
        ::kill(-pid, SIGKILL);
        o.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        o.log = Tail(ReadFile(log), 20);
        o.shown = Tail(ReadFile(transcript), 12);
        return o;
    }

    static std::size_t FilesIn(const std::string& folder) {
        std::size_t n = 0;
        std::error_code ec;
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
        return n;
    }
};

Place*& place() {
    static Place* p = nullptr;
    return p;
}

// The runs that failed, with their reasons, and the cases they spoiled (not run again, left
// out of the comparison).
std::vector<std::string> g_failures;
std::set<std::string> g_failedCases;

enum Program { kDravik, kFramewick };

// Why a run failed, or "" when it did what it should. (On the empty card framewick /D ends
// with its error 1006, "No pictures stored in camera.", and status 1: only the runs with
// pictures must exit with 0, and framewick's empty-card runs must end with that error.)
std::string Failure(const Outcome& o, const std::string& program, int limitSeconds, std::size_t saved,
                    std::size_t expected) {
    std::string why;
    if (o.overran)
        why = program + " did not end within its limit of " + std::to_string(limitSeconds) + " s and was ended";
    else if (o.signal != 0)
        why = program + " was ended by signal " + std::to_string(o.signal) + " (" + strsignal(o.signal) + ")";
    else if (o.status != 0 && expected > 0)
        why = program + " exited with status " + std::to_string(o.status);
    else if (expected == 0 && program == "framewick /D" && o.log.find("error 1006") == std::string::npos)
        // On the empty card the only right end is "No pictures stored in camera.": any other
        // error (a camera not found) would pass unseen, as nothing is saved either way.
        why = program + " did not end with its empty-card error 1006";
    if (saved != expected)
        why += std::string(why.empty() ? "" : "; ") + "saved " + std::to_string(saved) + " of " +
               std::to_string(expected) + " pictures";
    if (why.empty()) return why;
    return why + "\n  the last windows it showed:\n" + (o.shown.empty() ? std::string("(none)\n") : o.shown) +
           "  what it wrote:\n" + (o.log.empty() ? std::string("(nothing)\n") : o.log);
}

void DownloadAll(benchmark::State& state, const std::string& name, Program program, bool withPictures) {
    Place& p = *place();
    const std::string& devices = withPictures ? p.full : p.empty;
    const std::size_t expected = withPictures ? kPictures : 0;
    static std::map<std::string, int> repetitions;
    const int repetition = ++repetitions[name];
    double cpu = 0;
    int run = 0;
    for (auto _ : state) {
        // A case that failed once is not run again (its figures would mean nothing); its
        // iterations pass empty, as the library must see every iteration through.
        if (g_failedCases.count(name)) continue;
        ++run;
        state.PauseTiming();
        const std::string folder = p.NewFolder();
        state.ResumeTiming();
        Outcome o;
        if (program == kDravik) {
            // Start Download All once the camera is there, then close the window (an empty
            // card's message box gets its OK).
            o = p.Run("dravik", {}, devices,
                      "CMainFrame trigger:32816 close\nCDownloadAllDlg set:1073=" + folder + " set:1085=0 click:1\n");
        } else {
            o = p.Run("framewick", {"/D"}, devices, "frmSelectDir set:txtDir=" + folder + " click:cmdAction(0)\n");
        }
        state.PauseTiming();
        cpu += o.cpuMs;
        const std::size_t saved = Place::FilesIn(folder);
        std::error_code ec;
        fs::remove_all(folder, ec);
        const std::string why =
            Failure(o, program == kDravik ? "dravik" : "framewick /D", p.limitSeconds, saved, expected);
        if (!why.empty()) {
            g_failures.push_back(name + ", repetition " + std::to_string(repetition) + ", run " + std::to_string(run) +
                                 ": " + why);
            g_failedCases.insert(name);
        }
        state.ResumeTiming();
    }
    state.counters["pictures"] = static_cast<double>(expected);
    // The program's own processor time per run (the table's CPU column is this process's).
    state.counters["program_cpu_ms"] = benchmark::Counter(run > 0 ? cpu / run : 0);
    if (g_failedCases.count(name)) state.counters["failed"] = 1;
}

void Dravik12(benchmark::State& state) { DownloadAll(state, "Dravik12", kDravik, true); }
void Framewick12(benchmark::State& state) { DownloadAll(state, "Framewick12", kFramewick, true); }
void DravikEmptyCard(benchmark::State& state) { DownloadAll(state, "DravikEmptyCard", kDravik, false); }
void FramewickEmptyCard(benchmark::State& state) { DownloadAll(state, "FramewickEmptyCard", kFramewick, false); }

BENCHMARK(Dravik12)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(Framewick12)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(DravikEmptyCard)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(FramewickEmptyCard)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);

// The table, then the medians of the repetitions compared: whole runs and the pictures' share.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                times_[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
                auto c = r.counters.find("program_cpu_ms");
                if (c != r.counters.end()) cpu_[r.run_name.function_name].push_back(c->second.value);
            }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // A case with a failed run is left out of the comparison.
        auto medianOf = [](const std::map<std::string, std::vector<double>>& table, const char* name) {
            if (g_failedCases.count(name)) return 0.0;
            auto it = table.find(name);
            if (it == table.end() || it->second.empty()) return 0.0;
            std::vector<double> v = it->second;
            std::sort(v.begin(), v.end());
            return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        };
        for (const auto& [what, table] : {std::pair<const char*, const std::map<std::string, std::vector<double>>*>{"wall clock", &times_},
                                          {"program processor time", &cpu_}}) {
            const double dravik = medianOf(*table, "Dravik12"), framewick = medianOf(*table, "Framewick12");
            const double dravikBase = medianOf(*table, "DravikEmptyCard"), framewickBase = medianOf(*table, "FramewickEmptyCard");
            if (dravik > 0 && framewick > 0)
                std::printf("Download All of %d pictures, whole runs (%s, medians): dravik %.1f ms, framewick /D %.1f ms: %.2fx (goal: within 1.2x)\n",
                            kPictures, what, dravik, framewick, dravik / framewick);
            if (dravik > 0 && framewick > 0 && dravikBase > 0 && framewickBase > 0)
                std::printf("  less the empty-card runs (start, connection, end): dravik %.1f ms, framewick /D %.1f ms\n",
                            dravik - dravikBase, framewick - framewickBase);
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, std::vector<double>> times_, cpu_;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    // This benchmark's own options, after the library took its own.
    int limitSeconds = 60;
    std::string fault;
    for (int i = 1; i < count; ++i) {
        const std::string a = args[static_cast<std::size_t>(i)];
        if (a.rfind("--run_limit_s=", 0) == 0 && std::atoi(a.c_str() + 14) > 0) {
            limitSeconds = std::atoi(a.c_str() + 14);
        } else if (a.rfind("--camera_fault=", 0) == 0) {
            fault = a.substr(15);
        } else {
            std::fprintf(stderr, "dravik_downloadall_bench: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    const zel::testing::ScratchFolder folder("dvbench", kSocketRoom);
    if (folder.path().empty()) {
        std::fprintf(stderr, "dravik_downloadall_bench: %s\n", folder.error().c_str());
        return 1;
    }
    auto p = std::make_unique<Place>(folder.path(), fault);
    p->limitSeconds = limitSeconds;
    place() = p.get();
    if (!p->error.empty()) {
        std::fprintf(stderr, "dravik_downloadall_bench: %s\n", p->error.c_str());
        return 1;
    }
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    p.reset();
    if (!g_failures.empty()) {
        std::fprintf(stderr, "dravik_downloadall_bench: %zu run(s) failed:\n", g_failures.size());
        for (const std::string& f : g_failures) std::fprintf(stderr, "%s\n", f.c_str());
        return 1;
    }
    return 0;
}
