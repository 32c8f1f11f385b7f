// Every program of the suite, as the build lists them (programs.txt beside the build), asked for
// `--help` as a user at a terminal asks: it prints its command line on standard output, nothing
// on standard error, and ends with 0, where no display is and where a display is named that
// nothing answers, and it touches nothing on the way (no settings store is made, nothing appears
// in its runtime, home or temporary folders, no bus is looked for). A word `--help` that is the
// value of a switch (the configuration after framewick's /C, the picture of lumbra's /p) is that
// value, as before.
#include "testing/BuildPrograms.h"
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Ran {
    int status = -1;
    std::string out, err;
};

// Everything below `root`, as relative paths.
std::set<std::string> Tree(const std::string& root) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root)) names.insert(fs::relative(e.path(), root).string());
    return names;
}

class ProgramsHelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "programs-help-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        for (const char* sub : {"run/runtime", "run/home", "run/tmp"}) fs::create_directories(dir + "/" + sub);
        ::chmod((dir + "/run/runtime").c_str(), 0700);
        programs = zel::testing::buildPrograms();
        ASSERT_FALSE(programs.empty()) << "no programs.txt in $ZEL_BUILD_DIR";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the program with the arguments in the folder "run", with no display (or the X
    // display `display`, which nothing answers), a store, config, data, runtime, home and
    // temporary folder of the test's and a session bus address where no bus is.
    Ran Run(const std::string& program, const std::vector<std::string>& arguments, const std::string& display) {
        const std::string run = dir + "/run";
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin",
            "HOME=" + run + "/home",
            "XDG_RUNTIME_DIR=" + run + "/runtime",
            "XDG_CONFIG_HOME=" + run + "/config",
            "XDG_DATA_HOME=" + run + "/data",
            "TMPDIR=" + run + "/tmp",
            "ZEL_REGISTRY=" + run + "/registry.db",
            "KORVATH_DEVICES=" + run + "/devices",
            "KORVATH_SERIAL=" + run + "/serial",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + run + "/no-bus",
        };
        if (!display.empty()) env.push_back("DISPLAY=" + display);
        std::vector<std::string> all{programs.at(program)};
        all.insert(all.end(), arguments.begin(), arguments.end());
        const std::string outFile = dir + "/out.txt", errFile = dir + "/err.txt";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::chdir(run.c_str());
            const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (out < 0 || err < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
                ::_exit(126);
            std::vector<char*> argv, envp;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            for (auto& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        Ran ran;
        while (::waitpid(pid, &ran.status, 0) < 0 && errno == EINTR) {
        }
        ran.out = ReadFile(outFile);
        ran.err = ReadFile(errFile);
        return ran;
    }

    std::string dir;
    std::map<std::string, std::string> programs;  // file name -> path
};

// What each program's help names: its usage line first, then every switch it takes. A program
// the build makes that is missing here fails the test.
const std::map<std::string, std::vector<std::string>> kHelp = {
    {"framewick", {"Usage: framewick ", "/C NAME", "/T", "/M", "/D", "--help"}},
    {"dravik", {"Usage: dravik ", "PROFILE", "--help"}},
    {"lumbra", {"Usage: lumbra ", "lumbra /p PICTURE", "lumbra /pt PICTURE PRINTER", "-p, -pt", ".pdf", "--help"}},
    {"korreg", {"Usage: korreg", "--help"}},
    {"trigwell", {"Usage: trigwell ", "/C", "--help"}},
    {"slidora", {"Usage: slidora ", "--regserver", "--unregserver", "--help"}},
    {"zelreg", {"usage: zelreg ", "export KEY", "import", "readonly KEY on|off", "--registry FILE"}},
    {"zelregsvr", {"usage: zelregsvr ", "-u", "-s", "--help", "Exit status"}},
    {"korvath-camsim", {"usage: korvath-camsim ", "--dir", "--pictures", "--profile", "--cameras", "--full-size",
                        "--strict"}},
    {"korvath-serialsim", {"usage: korvath-serialsim ", "--dir", "--port", "--pictures", "--strict", "--full-size",
                           "--type", "--model", "--id"}},
    {"zelstrtab", {"usage: zelstrtab ", "INPUT.txt OUTPUT.cpp SYMBOL"}},
};

TEST_F(ProgramsHelpTest, EveryProgramAnswersHelpWithItsSwitchesAndTouchesNothing) {
    for (const auto& [program, path] : programs) {
        const auto expected = kHelp.find(program);
        if (expected == kHelp.end()) {
            ADD_FAILURE() << program << " is not in this test's table";
            continue;
        }
        // No display; then an X display named that nothing answers (no X server has the number).
        for (const char* const display : {"", ":32467"}) {
            SCOPED_TRACE(program + (*display == 0 ? std::string(", no display") : ", DISPLAY=" + std::string(display)));
            const std::set<std::string> before = Tree(dir + "/run");
            const Ran ran = Run(program, {"--help"}, display);
            ASSERT_TRUE(WIFEXITED(ran.status)) << "wait status " << ran.status;
            EXPECT_EQ(WEXITSTATUS(ran.status), 0) << ran.err;
            EXPECT_EQ(ran.err, "");
            EXPECT_EQ(ran.out.rfind(expected->second.front(), 0), 0u) << ran.out;
            for (const std::string& word : expected->second)
                EXPECT_NE(ran.out.find(word), std::string::npos) << "'" << word << "' missing from:\n" << ran.out;
            EXPECT_TRUE(!ran.out.empty() && ran.out.back() == '\n') << ran.out;
            EXPECT_EQ(Tree(dir + "/run"), before) << "the run left something in its folders";
        }
    }
}

// Where `--help` stands among the arguments: framewick splits its arguments at blanks as it
// reads them, so a `--help` inside one counts; the word after framewick's /C is a configuration's
// name and the word after lumbra's /p its picture, which the start then goes on with (without a
// display: its own line that it needs one, or the picture it cannot open).
TEST_F(ProgramsHelpTest, HelpAmongOtherArgumentsAndAsASwitchsValue) {
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        bool help;
        const char* said;  // without help: what its line on standard error holds
    };
    const Case cases[] = {
        {"framewick", {"/D --help"}, true, ""},
        {"framewick", {"/T", "--help"}, true, ""},
        {"framewick", {"/C", "--help"}, false, "framewick: needs a display"},
        {"framewick", {"/c --help"}, false, "framewick: needs a display"},
        {"dravik", {"profile.cpff", "--help"}, true, ""},
        {"lumbra", {"picture.jpg", "--help"}, true, ""},
        {"lumbra", {"/p", "--help"}, false, "--help"},
        {"lumbra", {"/pt", "picture.jpg", "--help"}, false, "There is no printer named '--help'"},
        {"trigwell", {"/C", "--help"}, true, ""},
        {"slidora", {"--regserver", "--help"}, true, ""},
    };
    for (const Case& c : cases) {
        std::string line = c.program;
        for (const std::string& a : c.arguments) line += " '" + a + "'";
        SCOPED_TRACE(line);
        const Ran ran = Run(c.program, c.arguments, "");
        ASSERT_TRUE(WIFEXITED(ran.status)) << "wait status " << ran.status;
        if (c.help) {
            EXPECT_EQ(WEXITSTATUS(ran.status), 0) << ran.err;
            EXPECT_EQ(ran.out.rfind("Usage: " + std::string(c.program) + " ", 0), 0u) << ran.out;
            EXPECT_EQ(ran.err, "");
        } else {
            EXPECT_EQ(WEXITSTATUS(ran.status), 1) << ran.out << ran.err;
            EXPECT_EQ(ran.out.find("Usage:"), std::string::npos) << ran.out;
            EXPECT_NE(ran.err.find(c.said), std::string::npos) << ran.err;
        }
    }
}

}  // namespace
