// Download All of the twelve pictures of one simulated Gorwin camera (the simulator daemon,
// full-size pictures) by the whole program dravik (offscreen; Download All Pictures opened
// and started by scripted answers, then the window closed) against the host's download road
// `framewick /D` (the folder window answered by script) on the same daemon, each program run
// as a process from its start to its end. The same runs on a second daemon whose card is
// empty measure each program's start, camera connection and end alone; the difference is
// what the twelve pictures cost. The goal: dravik within 1.2 times of framewick /D.
//
// Every program run is checked: the folder must hold the twelve pictures (none with the
// empty card) or the run is reported as failed.
#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CamSimControlClient.h"
#include "CamSimProcess.h"
#include "registry/RegKey.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPictures = 12;

struct Place {
    fs::path dir;
    std::string registry, full, empty;  // the registry and the two daemons' device folders
    std::unique_ptr<camsimtest::CamSimProcess> fullCard, emptyCard;
    std::string error;
    int runs = 0;

    Place() {
        char tmpl[] = "/tmp/dvbenchXXXXXX";  // short: the daemon's socket paths must fit
        if (!::mkdtemp(tmpl)) {
            error = "no temporary folder";
            return;
        }
        dir = tmpl;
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
    }
    ~Place() {
        fullCard.reset();
        emptyCard.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A new empty folder for one run.
    std::string NewFolder() {
        const fs::path f = dir / ("out" + std::to_string(++runs));
        fs::create_directories(f);
        return f.string();
    }

    // Runs a program of the build on one daemon with the windows answered by the script;
    // returns its exit status.
    int Run(const std::string& program, const std::vector<std::string>& arguments, const std::string& devices,
            const std::string& script) {
        const std::string scriptFile = (dir / "answers").string();
        std::ofstream(scriptFile) << script;
        const std::string path = std::string(ZEL_BENCH_BUILD_DIR) + "/bin/" + program;
        const std::string log = (dir / (program + ".log")).string();
        const pid_t pid = ::fork();
        if (pid == 0) {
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
            ::unsetenv("ZEL_FORMS_TRANSCRIPT");
            std::vector<char*> argv{const_cast<char*>(path.c_str())};
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        struct rusage usage {};
        while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        lastCpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    double lastCpuMs = 0;  // the processor time of the last program run (user and system)

    static std::size_t FilesIn(const std::string& folder) {
        std::size_t n = 0;
        for (auto it = fs::directory_iterator(folder); it != fs::directory_iterator(); ++it) ++n;
        return n;
    }
};

Place*& place() {
    static Place* p = nullptr;
    return p;
}

enum Program { kDravik, kFramewick };

std::string ReadLog(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void DownloadAll(benchmark::State& state, Program program, bool withPictures) {
    Place& p = *place();
    const std::string& devices = withPictures ? p.full : p.empty;
    const std::size_t expected = withPictures ? kPictures : 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = p.NewFolder();
        state.ResumeTiming();
        if (program == kDravik) {
            // Start Download All once the camera is there, then close the window (an empty
            // card's message box gets its OK).
            p.Run("dravik", {}, devices,
                  "CMainFrame trigger:32816 close\nCDownloadAllDlg set:1073=" + folder + " set:1085=0 click:1\n");
        } else {
            p.Run("framewick", {"/D"}, devices, "frmSelectDir set:txtDir=" + folder + " click:cmdAction(0)\n");
        }
        state.PauseTiming();
        cpu += p.lastCpuMs;
        const std::size_t saved = Place::FilesIn(folder);
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (saved != expected) {
            std::fprintf(stderr, "%s", ReadLog(p.dir / (program == kDravik ? "dravik.log" : "framewick.log")).c_str());
            // The timer runs again before the run is given up, as the benchmark library wants.
            state.ResumeTiming();
            state.SkipWithError(("saved " + std::to_string(saved) + " of " + std::to_string(expected) + " pictures").c_str());
            break;
        }
        state.ResumeTiming();
    }
    state.counters["pictures"] = static_cast<double>(expected);
    // The program's own processor time per run (the table's CPU column is this process's).
    state.counters["program_cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void Dravik12(benchmark::State& state) { DownloadAll(state, kDravik, true); }
void Framewick12(benchmark::State& state) { DownloadAll(state, kFramewick, true); }
void DravikEmptyCard(benchmark::State& state) { DownloadAll(state, kDravik, false); }
void FramewickEmptyCard(benchmark::State& state) { DownloadAll(state, kFramewick, false); }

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
        auto medianOf = [](const std::map<std::string, std::vector<double>>& table, const char* name) {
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
    auto* p = new Place;
    place() = p;
    if (!p->error.empty()) {
        std::fprintf(stderr, "dravik_downloadall_bench: %s\n", p->error.c_str());
        delete p;
        return 1;
    }
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    delete p;
    return 0;
}
