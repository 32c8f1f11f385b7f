// Every program of the suite, as the build lists them (programs.txt beside the build), started
// with a file-size limit set in its own process (the test itself runs without one). Each takes
// SIGXFSZ with a handler of its own from its start and never ignores it, so a write past the
// limit fails with EFBIG instead of ending the program, while the programs it starts by exec
// meet the system's default. The command-line writers end such a write with their error line,
// the old file kept and no temporary left.
#include "testing/BuildPrograms.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "registry/RegKey.h"
#include "registry/Registry.h"
#include "testing/ProgramTemp.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr rlim_t kLimit = 64 * 1024;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a process that ended left to be seen before it is reaped.
struct Ended {
    int status = 0;          // its wait status
    bool caught = false;     // SIGXFSZ had a handler of the program's own when it ended
    bool ignored = false;    // SIGXFSZ was ignored
    bool seen = false;       // its signal state could be read
    std::string err;         // its standard error
};

class ProgramsFileSizeLimitTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "programs-fsize-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        for (const char* sub : {"runtime", "devices", "serial", "home"}) fs::create_directories(dir + "/" + sub);
        ::chmod((dir + "/runtime").c_str(), 0700);
        programs = zel::testing::buildPrograms();
        ASSERT_FALSE(programs.empty()) << "no programs.txt in $ZEL_BUILD_DIR";
    }
    void TearDown() override { fs::remove_all(dir); }

    // The environment of a start as from cron: the test's own store, runtime, device and
    // temporary folders (Framewick's work folder, $(TempPath), is made in TMPDIR), no display, no Qt platform named and not the tests' switch of the forms layer
    // (so a message box where nobody can answer writes its line and returns).
    std::vector<std::string> Environment() const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" || name == "HOME" ||
                name == "XDG_RUNTIME_DIR" || name == "ZEL_REGISTRY" || name == "KORVATH_DEVICES" ||
                name == "KORVATH_SERIAL" || name == "ZEL_FORMS_TESTS_ANSWER" || name == "TMPDIR")
                continue;
            env.push_back(entry);
        }
        env.push_back("HOME=" + dir + "/home");
        env.push_back("XDG_RUNTIME_DIR=" + dir + "/runtime");
        env.push_back("ZEL_REGISTRY=" + dir + "/registry.db");
        env.push_back("KORVATH_DEVICES=" + dir + "/devices");
        env.push_back("KORVATH_SERIAL=" + dir + "/serial");
        env.push_back("TMPDIR=" + zel::testing::programTempFolder(dir));
        return env;
    }

    // Runs `path` with `args` under the file-size limit (set in the child only) and waits for
    // its end without reaping it, so its signal state can still be read; then reaps it.
    Ended Run(const std::string& path, const std::vector<std::string>& args) const {
        std::vector<std::string> argv{path};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        std::vector<std::string> env = Environment();
        std::vector<char*> cenv;
        for (std::string& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        const std::string errors = dir + "/stderr.txt";
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (fd < 0 || null < 0 || ::dup2(fd, 2) < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0) ::_exit(120);
            const struct rlimit limit {kLimit, kLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(121);
            ::execve(cargv[0], cargv.data(), cenv.data());
            ::_exit(127);
        }
        Ended r;
        if (pid < 0) return r;
        siginfo_t info {};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        // The ended process's signal state: "SigIgn:" and "SigCgt:" masks, bit n-1 for signal n.
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        const unsigned long long bit = 1ull << (SIGXFSZ - 1);
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigIgn:", 0) == 0) r.ignored = std::stoull(line.substr(7), nullptr, 16) & bit;
            if (line.rfind("SigCgt:", 0) == 0) {
                r.caught = std::stoull(line.substr(7), nullptr, 16) & bit;
                r.seen = true;
            }
        }
        while (::waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
        }
        r.err = ReadFile(errors);
        return r;
    }

    std::string dir;
    std::map<std::string, std::string> programs;  // file name -> path
};

// Each program on a start that ends by itself at once: the interactive programs without a
// display (their one line, exit 1), the command-line programs and daemons on their usage.
TEST_F(ProgramsFileSizeLimitTest, EveryProgramHandlesTheSignalFromItsStart) {
    struct Row {
        std::vector<std::string> args;
        int exitCode;
    };
    const std::map<std::string, Row> rows = {
        {"framewick", {{}, 1}},
        {"lumbra", {{}, 1}},
        {"dravik", {{}, 1}},
        {"slidora", {{}, 1}},
        {"korreg", {{}, 1}},
        {"trigwell", {{}, 1}},
        {"zelreg", {{}, 2}},
        {"zelregsvr", {{}, 1}},
        {"zelstrtab", {{}, 2}},
        {"korvath-camsim", {{"--no-such-option"}, 2}},
        {"korvath-serialsim", {{"--no-such-option"}, 2}},
    };
    for (const auto& [name, path] : programs) {
        SCOPED_TRACE(name);
        const auto row = rows.find(name);
        ASSERT_NE(row, rows.end()) << "the program " << name << " has no row in this test: give it one";
        const Ended r = Run(path, row->second.args);
        ASSERT_TRUE(WIFEXITED(r.status)) << "ended by signal " << WTERMSIG(r.status) << "\n" << r.err;
        EXPECT_EQ(WEXITSTATUS(r.status), row->second.exitCode) << r.err;
        ASSERT_TRUE(r.seen) << "its signal state could not be read";
        EXPECT_TRUE(r.caught) << "SIGXFSZ has no handler of the program's own: a file-size limit kills it";
        EXPECT_FALSE(r.ignored) << "an ignored SIGXFSZ would stay ignored in every program it starts";
    }
    for (const auto& [name, row] : rows)
        EXPECT_TRUE(programs.count(name)) << name << " is not among the build's programs";
}

// The command-line writers on a write past the limit: their error line naming the file and the
// limit's reason, exit non-zero, the old file as it was and nothing else in its folder (Lumbra's
// print into a PDF file among them).
TEST_F(ProgramsFileSizeLimitTest, TheCommandLineWritersReportAWritePastTheLimit) {
    // A store holding a value larger than the limit, and a string table of as many texts.
    const std::string store = dir + "/registry.db";
    {
        std::shared_ptr<zel::Registry> reg;
        ASSERT_EQ(zel::Registry::Open(store, reg), zel::ERROR_SUCCESS);
        zel::RegKey key;
        ASSERT_EQ(key.Create(zel::RegKey::Root(reg, zel::HKEY_CURRENT_USER), "Software\\Vellmar\\Big"),
                  zel::ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("Text", std::string(2 * kLimit, 'v')), zel::ERROR_SUCCESS);
    }
    const std::string table = dir + "/strings.txt";
    {
        std::ofstream out(table);
        for (int i = 1; i <= 2000; ++i) out << i << " The text number " << i << " of a long table\n";
    }
    // A picture of noise, whose PDF is larger than the limit.
    const std::string picture = dir + "/noise.jpg";
    ASSERT_EQ(std::system(("convert -size 400x300 xc: +noise Random '" + picture + "'").c_str()), 0);
    fs::create_directories(dir + "/out");
    const std::string old = "what was there before";
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string output;
        std::string line;  // standard error
    } cases[] = {
        {"zelreg", {"--registry", store, "export", "HKEY_CURRENT_USER\\Software\\Vellmar\\Big", dir + "/out/big.reg"},
         dir + "/out/big.reg", "zelreg: cannot write " + dir + "/out/big.reg: File too large\n"},
        {"zelstrtab", {table, dir + "/out/strings.cpp", "zel_test_strings"}, dir + "/out/strings.cpp",
         "zelstrtab: '" + dir + "/out/strings.cpp' cannot be written: File too large.\n"},
        {"lumbra", {"/pt", picture, dir + "/out/noise.pdf"}, dir + "/out/noise.pdf",
         "lumbra: '" + dir + "/out/noise.pdf' cannot be written: File too large.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ASSERT_TRUE(programs.count(c.program));
        std::ofstream(c.output) << old;
        const Ended r = Run(programs[c.program], c.args);
        ASSERT_TRUE(WIFEXITED(r.status)) << "ended by signal " << WTERMSIG(r.status) << "\n" << r.err;
        EXPECT_NE(WEXITSTATUS(r.status), 0);
        EXPECT_EQ(r.err, c.line);
        EXPECT_EQ(ReadFile(c.output), old);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir + "/out")) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{fs::path(c.output).filename().string()}) << "a temporary was left";
        fs::remove(c.output);
    }
}

}  // namespace
