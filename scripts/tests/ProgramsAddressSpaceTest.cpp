// Every window program started as a user starts it from a shell with little address space
// (`ulimit -v`, set in the program's own process), on the X display of the test's server with
// the run's session bus and offscreen, on one processor and on two, in 2 MB steps from 4 MB
// below the need the program states for that platform to 30 MB above it. Below the need the
// start ends with one line naming the limit and both figures, exit 1, before Qt starts a thread;
// from the need on the main window shows and closes as the script says (Dravik and framewick /D
// on a simulated camera of their own download its pictures), exit 0. Never a signal, never a
// wait past 30 s, never "needs a display": on a display Qt cannot start its D-Bus thread in a
// band above the offscreen need and waited for ever, its X platform crashed, the platform plugin
// could not be mapped. The rows run side by side.
//
// On request the grid is finer or wider (ZEL_ADDRESS_SPACE_STEP_MB, ZEL_ADDRESS_SPACE_BELOW_MB,
// ZEL_ADDRESS_SPACE_ABOVE_MB, ZEL_ADDRESS_SPACE_PROCESSORS="1,2,4"), and `AddressSpaceScan`
// (left out of the registration; run by hand under scripts/with-session and scripts/with-xvfb)
// measures the needs: it starts the programs with the check switched off and lists how each
// start ended (ZEL_SCAN_PROGRAMS, ZEL_SCAN_FROM_MB, ZEL_SCAN_TO_MB, ZEL_SCAN_REPEAT as well).
//
// And memory that runs out at a program's start (the tests' switch makes reading the string
// table fail) ends it with one line and exit 1, also where a box would show the error: never
// std::terminate. So does the build's string-table tool under a limit too small for its table.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QJsonArray>
#include <QJsonObject>
#include <QProcessEnvironment>

#include "CamSimControlClient.h"
#include "CamSimProcess.h"
#include "FormsRuntime.h"
#include "capture/app/StartNeeds.h"
#include "host/app/StartNeeds.h"
#include "loader/App/Win/StartNeeds.h"
#include "registry/RegKey.h"
#include "registry/Registry.h"
#include "snapins/slideshow/StartNeeds.h"
#include "testing/MeasuredRun.h"
#include "testing/ProgramTemp.h"
#include "testing/Skip.h"
#include "tools/cameralist/StartNeeds.h"
#include "tools/shutter/StartNeeds.h"
#include "testing/CtestEnvironment.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPictures = 3;
constexpr int kRowSeconds = 30;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

long Variable(const char* name, long otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atol(value) : otherwise;
}

std::vector<int> Numbers(const char* name, std::vector<int> otherwise) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return otherwise;
    std::vector<int> numbers;
    std::stringstream list(value);
    for (std::string n; std::getline(list, n, ',');) numbers.push_back(std::atoi(n.c_str()));
    return numbers;
}

// The camera a program's start meets.
enum class Camera { None, ForDravik, ForFramewick };

struct Program {
    std::string label;                   // as the rows name it
    std::string file;                    // in the build's bin folder
    std::vector<std::string> arguments;  // after the program's name
    std::string script;                  // its windows' answers; "@" stands for the pictures' folder
    std::string window;                  // the window the transcript shows on a normal start
    zel::process::StartNeeds needs;
    long floorMb;  // below this the system's loader cannot map the program (it ends with 127)
    Camera camera = Camera::None;
    bool downloads = false;  // a normal start saves the camera's pictures
};

const std::vector<Program>& Programs() {
    static const std::vector<Program> programs = {
        {"dravik", "dravik", {},
         "CSelectCameraTypeDlg select:1098=\"Gorwin Ultra Zoom\" click:1\nCMainFrame trigger:32816 close\n"
         "CDownloadAllDlg set:1073=@ click:1 close\nMsgBox click:OK\n",
         "CMainFrame", dravik::startNeeds(), dravik::kLoaderFloorMb, Camera::ForDravik, true},
        {"framewick", "framewick", {}, "frmMain close\n", "frmMain", framewick::startNeeds(), framewick::kLoaderFloorMb,
         Camera::ForFramewick},
        {"framewick /D", "framewick", {"/D"}, "frmSelectDir set:txtDir=@ click:cmdAction(0)\n", "frmSelectDir",
         framewick::startNeeds(), framewick::kLoaderFloorMb, Camera::ForFramewick, true},
        {"lumbra", "lumbra", {}, "CMainFrame close\n", "CMainFrame", lumbra::startNeeds(), lumbra::kLoaderFloorMb},
        {"slidora", "slidora", {}, "frmMain close\n", "frmMain", slidora::startNeeds(), slidora::kLoaderFloorMb},
        {"korreg", "korreg", {}, "frmMain close\n", "frmMain", korreg::startNeeds(), korreg::kLoaderFloorMb},
        {"trigwell", "trigwell", {}, "frmMain close\n", "frmMain", trigwell::startNeeds(), trigwell::kLoaderFloorMb},
    };
    return programs;
}

// One start: a program on a platform and a number of processors under an address-space limit
// (0: none).
struct Start {
    const Program* program = nullptr;
    bool onTheDisplay = false;
    int processors = 1;
    long limitKb = 0;
    std::vector<std::string> environment;  // added to the row's own
    long openFiles = 0;                     // an open-file limit, soft and hard (0: as the test's)

    std::string Name() const {
        return program->label + (onTheDisplay ? " on the display" : " offscreen") + " on " +
               zel::testing::processorsText(unsigned(processors)) +
               (limitKb > 0 ? ", ulimit -v " + std::to_string(limitKb) : "");
    }
    long NeedKb() const { return long(program->needs.addressSpaceFor(onTheDisplay).kb(unsigned(processors))); }
};

struct Outcome {
    zel::testing::MeasuredRun run;
    std::string transcript;
    int saved = 0;
    double seconds = 0;
    std::string setup;  // what failed before the program could be started ("" where nothing)

    bool Line() const { return run.err.find("ulimit -v") != std::string::npos; }
};

std::string Shown(const Outcome& o) {
    if (!o.setup.empty()) return "setup: " + o.setup;
    return "exit " + std::to_string(o.run.exitCode) + ", signal " + std::to_string(o.run.signal) +
           (o.run.timedOut ? ", killed at the limit" : "") + ", " + std::to_string(o.saved) + " saved\n" + o.run.err +
           "\n" + o.transcript;
}

// framewick's settings for the simulated camera `id`, written into the row's own store.
std::string ConfigureFramewick(const std::string& store, const std::string& id, const std::string& root) {
    std::shared_ptr<zel::Registry> reg;
    if (zel::Registry::Open(store, reg) != zel::ERROR_SUCCESS) return "the store cannot be opened";
    const std::string main = "SOFTWARE\\Vellmar\\Framewick\\1.5";
    const auto set = [&](zel::RegRoot root, const std::string& path, const std::string& name, const std::string& value) {
        zel::RegKey key;
        return key.Create(zel::RegKey::Root(reg, root), path) == zel::ERROR_SUCCESS &&
               key.SetString(name, value) == zel::ERROR_SUCCESS;
    };
    bool ok = set(zel::HKEY_LOCAL_MACHINE, main + "\\Models", "Korvath USB camera", "KorV331.CBase") &&
              set(zel::HKEY_CURRENT_USER, "Software\\Korvath\\Yarv\\SupportedCamera", "Type_S", "YARV DSC");
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"CameraType", "Korvath USB camera"},
             {"CameraID", id},
             {"EnabledSnapIns", ""},
             {"ShowTips", "16385"},
             {"LogFilePath", root + "/errors.log"},
             {"DownloadTargetDir", root + "/pictures/"}})
        ok = ok && set(zel::HKEY_LOCAL_MACHINE, main + "\\Configs\\Default", name, value);
    return ok ? "" : "framewick's settings cannot be written";
}

// Runs one start in the folder `root` (made here, removed by the caller): the program's store a
// copy of the test registry, its camera started by the calling thread, its windows answered by
// its script.
Outcome Run(const Start& start, const std::string& root, int processorFrom) {
    const Program& p = *start.program;
    Outcome o;
    const std::string devices = root + "/devices", pictures = root + "/pictures", store = root + "/registry.db";
    for (const std::string& folder : {devices, pictures, root + "/home", root + "/runtime"}) fs::create_directories(folder);
    ::chmod((root + "/runtime").c_str(), 0700);
    fs::copy_file(zel::testing::testRegistry(), store, fs::copy_options::overwrite_existing);
    std::unique_ptr<camsimtest::CamSimProcess> camera;
    if (p.camera != Camera::None) {
        std::vector<std::string> arguments{"--dir", devices, "--pictures", std::to_string(kPictures)};
        if (p.camera == Camera::ForDravik) arguments.insert(arguments.end(), {"--profile", "gorwin"});
        camera = std::make_unique<camsimtest::CamSimProcess>(arguments);
        if (camera->FirstLine().rfind("ready", 0) != 0) {
            o.setup = "the simulated camera did not start: " + camera->FirstLine();
            return o;
        }
    }
    if (p.camera == Camera::ForFramewick) {
        camsimtest::CamSimControlClient control(devices + "/camsim.control");
        const QJsonObject status = control.Ask({{"cmd", "status"}});
        const std::string id = status.value("cameras").toArray().at(0).toObject().value("cameraId").toString().toStdString();
        if (id.empty()) {
            o.setup = "the simulated camera has no id";
            return o;
        }
        if (o.setup = ConfigureFramewick(store, id, root); !o.setup.empty()) return o;
    }
    std::string script = p.script;
    if (const auto at = script.find('@'); at != std::string::npos) script.replace(at, 1, pictures);
    std::ofstream(root + "/script") << script;

    zel::testing::RunOptions options;
    options.inherit = false;
    QProcessEnvironment environment = zel::forms::unattendedEnvironment();
    // On the display as a user starts it: no platform named, the display check finds the X one.
    if (start.onTheDisplay) environment.remove("QT_QPA_PLATFORM");
    for (const QString& e : environment.toStringList()) options.environment.push_back(e.toStdString());
    for (const std::string& e :
         {"HOME=" + root + "/home", "XDG_RUNTIME_DIR=" + root + "/runtime", "XDG_DATA_HOME=" + root + "/data",
          "XDG_CONFIG_HOME=" + root + "/config", "ZEL_REGISTRY=" + store, "KORVATH_DEVICES=" + devices,
          "KORVATH_SERIAL=" + root + "/serial", "TMPDIR=" + root, "ZEL_FORMS_SCRIPT=" + root + "/script",
          "ZEL_FORMS_TRANSCRIPT=" + root + "/transcript"})
        options.environment.push_back(e);
    for (const std::string& e : start.environment) options.environment.push_back(e);
    options.errFile = root + "/err.txt";
    options.processors = start.processors;
    options.processorFrom = processorFrom;
    options.timeoutSeconds = kRowSeconds;
    if (start.limitKb > 0) options.addressSpace = start.limitKb * 1024;
    if (start.openFiles > 0) options.openFilesSoft = options.openFilesHard = start.openFiles;
    std::vector<std::string> argv{zel::testing::buildDir() + "/bin/" + p.file};
    argv.insert(argv.end(), p.arguments.begin(), p.arguments.end());
    const auto began = std::chrono::steady_clock::now();
    o.run = zel::testing::runMeasured(argv, options);
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    o.transcript = ReadAll(root + "/transcript");
    for (const auto& e : fs::directory_iterator(pictures)) o.saved += e.is_regular_file() ? 1 : 0;
    return o;
}

// Runs the starts side by side, `workers` at a time, each worker on processors of its own
// where there are enough; gives their outcomes in the same order.
std::vector<Outcome> RunSideBySide(const std::vector<Start>& starts, int workers) {
    // Short enough for the simulated camera's and the programs' sockets inside each row's folder.
    const std::string dir = zel::testing::newTempFolder("zel-address-space", 64);
    std::vector<Outcome> outcomes(starts.size());
    if (dir.empty()) {
        for (Outcome& o : outcomes) o.setup = "no temporary folder";
        return outcomes;
    }
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            for (std::size_t i; (i = next++) < starts.size();) {
                const std::string root = dir + "/" + std::to_string(i);
                outcomes[i] = Run(starts[i], root, w * starts[i].processors);
                std::error_code ignored;
                fs::remove_all(root, ignored);
            }
        });
    for (std::thread& t : threads) t.join();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return outcomes;
}

// The rows run side by side, two at a time (the processors the test's registrations claim), or
// as many as ZEL_ADDRESS_SPACE_WORKERS asks for.
int Workers() { return std::max(1, int(Variable("ZEL_ADDRESS_SPACE_WORKERS", 2))); }

// The rows of one program, platform and number of processors: every 10 MB from the loader's
// floor on, and every `stepMb` from `belowMb` under the need the program states there to
// `aboveMb` over it.
std::vector<Start> Rows(const Program& p, bool onTheDisplay, int processors, long belowMb, long aboveMb, long stepMb) {
    Start base{&p, onTheDisplay, processors, 0, {}, 0};
    const long needMb = (base.NeedKb() + 1023) / 1024;
    std::vector<Start> rows;
    std::vector<long> limitsMb;
    for (long mb = p.floorMb; mb < needMb - belowMb; mb += 10) limitsMb.push_back(mb);
    for (long mb = needMb - belowMb; mb <= needMb + aboveMb; mb += stepMb) limitsMb.push_back(mb);
    for (const long mb : limitsMb) {
        Start row = base;
        row.limitKb = mb * 1024;
        rows.push_back(row);
    }
    return rows;
}

// The shortage line a start below its need ends with.
std::string ShortageLine(const Start& s) {
    const std::string& name = s.program->file;
    return name + ": the address-space limit (ulimit -v) is " + std::to_string(s.limitKb) + " KB; " + name +
           " needs at least " + std::to_string(s.NeedKb()) + " KB on " +
           zel::testing::processorsText(unsigned(s.processors)) + "\n";
}

bool OnAnXDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// The programs asked for by their labels in `variable` (comma-separated; all where unset).
bool Chosen(const char* variable, const Program& p) {
    const char* list = std::getenv(variable);
    if (list == nullptr || *list == '\0') return true;
    std::stringstream names(list);
    for (std::string n; std::getline(names, n, ',');)
        if (n == p.label) return true;
    return false;
}

// The table on one platform: every program, on one processor and on two (or as asked), every
// row checked.
void ExpectEachStartRunsFromItsNeedOrSaysSo(bool onTheDisplay) {
    const long step = Variable("ZEL_ADDRESS_SPACE_STEP_MB", 2), below = Variable("ZEL_ADDRESS_SPACE_BELOW_MB", 4),
               above = Variable("ZEL_ADDRESS_SPACE_ABOVE_MB", 30);
    std::vector<Start> starts;
    for (const int processors : Numbers("ZEL_ADDRESS_SPACE_PROCESSORS", {1, 2})) {
        if (zel::testing::processorsAllowed() < processors) {
            zel::testing::skipRow("on " + zel::testing::processorsText(unsigned(processors)),
                                  "this test may run on fewer processors");
            continue;
        }
        for (const Program& p : Programs())
            if (Chosen("ZEL_ADDRESS_SPACE_PROGRAMS", p))
                for (const Start& row : Rows(p, onTheDisplay, processors, below, above, step)) starts.push_back(row);
    }
    const std::vector<Outcome> outcomes = RunSideBySide(starts, Workers());
    std::size_t slowest = 0;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const Start& s = starts[i];
        const Outcome& o = outcomes[i];
        SCOPED_TRACE(s.Name());
        if (o.seconds > outcomes[slowest].seconds) slowest = i;
        ASSERT_EQ(o.setup, "");
        EXPECT_FALSE(o.run.timedOut) << Shown(o);
        EXPECT_EQ(o.run.signal, 0) << Shown(o);
        EXPECT_EQ(o.run.err.find("needs a display"), std::string::npos) << Shown(o);
        if (s.limitKb < s.NeedKb()) {
            // The line alone, before any window.
            EXPECT_EQ(o.run.exitCode, 1) << Shown(o);
            EXPECT_EQ(o.run.err, ShortageLine(s)) << Shown(o);
            EXPECT_EQ(o.transcript, "") << Shown(o);
        } else {
            EXPECT_EQ(o.run.exitCode, 0) << Shown(o);
            EXPECT_FALSE(o.Line()) << Shown(o);
            EXPECT_EQ(o.run.err.find("out of memory"), std::string::npos) << Shown(o);
            // No error of the program's own either (settings that could not be saved at close,
            // written as a line where no window could hold it): a need stated too low shows so.
            EXPECT_EQ(o.run.err.find(s.program->file + ": error "), std::string::npos) << Shown(o);
            EXPECT_NE(o.transcript.find(s.program->window + ":"), std::string::npos) << "the window shown\n" << Shown(o);
            if (s.program->downloads) EXPECT_EQ(o.saved, kPictures) << Shown(o);
        }
    }
    // How near the rows came to their limit of 30 s.
    if (!starts.empty())
        std::printf("%zu rows; the slowest took %.1f s: %s\n", starts.size(), outcomes[slowest].seconds,
                    starts[slowest].Name().c_str());
}

// Memory that runs out as each program reads its texts at its start: without a limit, and under
// one far above every need (the line names it).
void ExpectEachProgramEndsWithOneLineWhereMemoryRunsOutAtItsStart(bool onTheDisplay) {
    constexpr long kGenerousKb = 4L << 20;
    std::vector<Start> starts;
    for (const Program& p : Programs())
        for (const long limitKb : {0L, kGenerousKb})
            starts.push_back(Start{&p, onTheDisplay, 1, limitKb, {"ZEL_STRINGS_OUT_OF_MEMORY=1"}, 0});
    const std::vector<Outcome> outcomes = RunSideBySide(starts, Workers());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const Start& s = starts[i];
        const Outcome& o = outcomes[i];
        SCOPED_TRACE(s.Name());
        ASSERT_EQ(o.setup, "");
        EXPECT_EQ(o.run.signal, 0) << Shown(o);
        EXPECT_EQ(o.run.exitCode, 1) << Shown(o);
        const std::string limit =
            s.limitKb > 0 ? "; the address-space limit (ulimit -v) is " + std::to_string(s.limitKb) + " KB" : "";
        EXPECT_EQ(o.run.err, s.program->file + ": out of memory" + limit + "\n") << Shown(o);
        // No box: the transcript shows every window the program opened.
        EXPECT_EQ(o.transcript.find("MsgBox"), std::string::npos) << Shown(o);
        EXPECT_EQ(o.transcript.find("frmDisplayError"), std::string::npos) << Shown(o);
    }
}

TEST(ProgramsAddressSpace, OffscreenEachWindowProgramStartsFromItsNeedOrSaysSo) {
    ExpectEachStartRunsFromItsNeedOrSaysSo(false);
}

TEST(ProgramsOutOfMemory, OffscreenEachProgramEndsWithOneLine) {
    ExpectEachProgramEndsWithOneLineWhereMemoryRunsOutAtItsStart(false);
}

// The build's string-table tool given a table it cannot read whole: under an address-space
// limit that leaves too little for a large one, the one line of memory that ran out; a folder,
// a table that cannot be read. Either way exit 1 and the source it would write as it was: never
// an abort, never a table cut short that looks whole (reading through a stream had stopped where
// memory ran out and written the part it had, as it had written an empty table for a folder).
TEST(ProgramsOutOfMemory, TheStringTableToolEndsWithOneLineAndKeepsTheOldSourceWhereItCannotReadTheTable) {
    const std::string dir = zel::testing::newTempFolder("zel-strtab-oom");
    ASSERT_FALSE(dir.empty());
    const std::string large = dir + "/texts.txt", output = dir + "/texts.cpp";
    {
        // 48 MB of comment lines, then a text: more than the limit leaves room for.
        std::ofstream in(large, std::ios::binary);
        const std::string line = "# " + std::string(1021, 'x') + "\n";
        for (int i = 0; i < 48 * 1024; ++i) in << line;
        in << "1 Sans\n";
    }
    constexpr long kLimitKb = 32 * 1024;
    const struct {
        std::string table;
        long limitKb;
        std::string line;
    } cases[] = {
        {large, kLimitKb, "zelstrtab: out of memory; the address-space limit (ulimit -v) is " + std::to_string(kLimitKb) + " KB\n"},
        {dir, 0, "zelstrtab: cannot read " + dir + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        std::ofstream(output) << "// the source of the last build\n";
        zel::testing::RunOptions options;
        options.errFile = dir + "/err.txt";
        if (c.limitKb > 0) options.addressSpace = c.limitKb * 1024;
        options.timeoutSeconds = kRowSeconds;
        const zel::testing::MeasuredRun run = zel::testing::runMeasured(
            {zel::testing::buildDir() + "/bin/zelstrtab", c.table, output, "texts"}, options);
        EXPECT_EQ(run.signal, 0) << run.err;
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.err, c.line);
        EXPECT_EQ(ReadAll(output), "// the source of the last build\n");
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

TEST(ProgramsAddressSpaceOnX11, EachWindowProgramStartsFromItsNeedOrSaysSo) {
    ASSERT_TRUE(OnAnXDisplay()) << "runs in the registration programs_address_space_x11, under scripts/with-xvfb";
    ExpectEachStartRunsFromItsNeedOrSaysSo(true);
}

// Between its need offscreen and its need on a display, with the check switched off (the tests'
// switch), KorReg's start on the display meets the limit where it was seen to hang, crash or abort
// when only the need offscreen was checked: the platform plugin that cannot be mapped, memory that
// runs out as the string table is read, Qt's D-Bus thread that cannot start.
// Each start ends with a line naming the limit (or, where the limit happens to leave enough, runs);
// never a signal, a wait past 30 s or "needs a display".
TEST(ProgramsAddressSpaceOnX11, BelowItsNeedAStartThatMeetsTheLimitSaysSoAndNeverHangs) {
    ASSERT_TRUE(OnAnXDisplay()) << "runs in the registration programs_address_space_x11, under scripts/with-xvfb";
    const Program& korreg = Programs()[5];
    ASSERT_EQ(korreg.label, "korreg");
    std::vector<Start> starts;
    for (long kb = long(korreg.needs.addressSpaceFor(false).kb(1)); kb < long(korreg.needs.addressSpaceFor(true).kb(1));
         kb += 2048)
        starts.push_back(Start{&korreg, true, 1, kb, {"ZEL_START_LIMITS_UNCHECKED=1"}, 0});
    const std::vector<Outcome> outcomes = RunSideBySide(starts, Workers());
    int lines = 0;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const Start& s = starts[i];
        const Outcome& o = outcomes[i];
        SCOPED_TRACE(s.Name());
        ASSERT_EQ(o.setup, "");
        EXPECT_FALSE(o.run.timedOut) << Shown(o);
        EXPECT_EQ(o.run.signal, 0) << Shown(o);
        EXPECT_EQ(o.run.err.find("needs a display"), std::string::npos) << Shown(o);
        if (o.run.exitCode == 0) continue;
        ++lines;
        EXPECT_EQ(o.run.exitCode, 1) << Shown(o);
        // One line of the program's own, naming the limit (Qt's warnings before it aside).
        const std::string line = o.run.err.substr(o.run.err.rfind('\n', o.run.err.size() - 2) + 1);
        EXPECT_EQ(line.rfind("korreg: ", 0), 0u) << Shown(o);
        EXPECT_NE(line.find("the address-space limit (ulimit -v) is " + std::to_string(s.limitKb) + " KB"), std::string::npos)
            << Shown(o);
    }
    EXPECT_GT(lines, 0) << "no start met the limit";
}

TEST(ProgramsOutOfMemoryOnX11, EachProgramEndsWithOneLineAndShowsNoBox) {
    ASSERT_TRUE(OnAnXDisplay()) << "runs in the registration programs_address_space_x11, under scripts/with-xvfb";
    ExpectEachProgramEndsWithOneLineWhereMemoryRunsOutAtItsStart(true);
}

// By hand: how each start ends under limits around the needs, with the check switched off.
// ZEL_SCAN_LIMIT=files scans open-file limits (soft and hard) from ZEL_SCAN_FROM_MB to
// ZEL_SCAN_TO_MB instead.
TEST(AddressSpaceScan, ListsHowEachStartEnds) {
    const bool files = std::getenv("ZEL_SCAN_LIMIT") != nullptr && std::string(std::getenv("ZEL_SCAN_LIMIT")) == "files";
    const long from = Variable("ZEL_SCAN_FROM_MB", 80), to = Variable("ZEL_SCAN_TO_MB", 200),
               step = Variable("ZEL_SCAN_STEP_MB", 2), repeat = Variable("ZEL_SCAN_REPEAT", 1);
    const std::vector<int> platforms = Numbers("ZEL_SCAN_PLATFORMS", {1, 0});  // 1: the display
    std::vector<Start> starts;
    for (const int processors : Numbers("ZEL_SCAN_PROCESSORS", {1, 2}))
        for (const Program& p : Programs()) {
            if (!Chosen("ZEL_SCAN_PROGRAMS", p)) continue;
            for (const int onTheDisplay : platforms)
                for (long mb = from; mb <= to; mb += step)
                    for (long r = 0; r < repeat; ++r)
                        starts.push_back(Start{&p, onTheDisplay == 1 && OnAnXDisplay(), processors, files ? 0 : mb * 1024,
                                               {"ZEL_START_LIMITS_UNCHECKED=1"}, files ? mb : 0});
        }
    const std::vector<Outcome> outcomes = RunSideBySide(starts, Workers());
    struct Band {
        long lastFailed = 0;
        long failures = 0;
        std::string firstFailure;
    };
    std::map<std::string, Band> bands;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const Start& s = starts[i];
        const Outcome& o = outcomes[i];
        const bool ran = o.setup.empty() && o.run.exitCode == 0 && !o.run.timedOut &&
                         o.transcript.find(s.program->window + ":") != std::string::npos &&
                         (!s.program->downloads || o.saved == kPictures) &&
                         o.run.err.find("out of memory") == std::string::npos &&
                         o.run.err.find(s.program->file + ": error ") == std::string::npos;
        std::string how = ran ? "ran" : o.run.timedOut ? "TIME-OUT" : o.run.signal != 0 ? "SIGNAL " + std::to_string(o.run.signal)
                                                                                         : "exit " + std::to_string(o.run.exitCode);
        std::string first = o.setup.empty() ? o.run.err.substr(0, o.run.err.find('\n')) : o.setup;
        const long value = files ? s.openFiles : s.limitKb / 1024;
        std::printf("scan %-13s %-9s %dp %4ld %s  %-9s %5.1f s  %s\n", s.program->label.c_str(),
                    s.onTheDisplay ? "display" : "offscreen", s.processors, value, files ? "files" : "MB", how.c_str(),
                    o.seconds, first.substr(0, 160).c_str());
        if (Variable("ZEL_SCAN_SHOW", 0) != 0 && !ran) std::printf("%s\n", Shown(o).c_str());
        Start key = s;
        key.limitKb = 0;
        Band& band = bands[key.Name()];
        if (!ran && o.run.exitCode != 127) {  // 127: the system's loader could not map the program
            band.lastFailed = std::max(band.lastFailed, value);
            ++band.failures;
            if (band.firstFailure.empty()) band.firstFailure = how + " " + first;
        }
    }
    for (const auto& [name, band] : bands)
        std::printf("need %s: every start ran above %ld %s (%ld failed; %s)\n", name.c_str(), band.lastFailed,
                    files ? "files" : "MB", band.failures, band.firstFailure.substr(0, 120).c_str());
    std::fflush(stdout);
}

}  // namespace
