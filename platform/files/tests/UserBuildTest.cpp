// A build for users has none of the tests' switches: the writer compiled as such a build
// compiles it (ZEL_TEST_SWITCHES=0), saving over a file with ZEL_FILES_SWAP_BEFORE_PLACE
// naming a node and ZEL_FILES_NOSPACE_AFTER=0 in its environment, replaces the file whole and
// leaves the node where it was. The same program of the tests' build is refused, as the
// switches say.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "testing/FileFixtures.h"
#include "files/RegularFile.h"
#include "testing/CtestEnvironment.h"

extern char** environ;

namespace {

// Runs `program FILE` with `extra` added to the environment: its exit status.
int run(const std::string& program, const std::string& file, const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string a0 = program, a1 = file;
    char* argv[] = {a0.data(), a1.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(zel::files::readRegularFile(path, 1 << 20, bytes).ok()) << path;
    return bytes;
}

TEST(UserBuild, TheTestsSwitchesDoNothingInABuildForUsers) {
    const std::string build = zel::testing::buildDir();
    zel::testing::BuildFolder folder("user-build");
    struct Program {
        std::string path;
        bool switches;  // the tests' switches compiled in
    };
    const Program programs[] = {{std::string(build) + "/bin/whole_file_user_build", false},
                                {std::string(build) + "/bin/whole_file_tests_build", true}};
    for (const Program& p : programs) {
        SCOPED_TRACE(p.path);
        const std::string file = folder.at("settings.ini"), node = folder.at("pipe");
        {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0640);
            ASSERT_EQ(::write(fd, "old bytes", 9), 9);
            ::close(fd);
        }
        ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
        const int rc = run(p.path, file, {"ZEL_FILES_SWAP_BEFORE_PLACE=" + node});
        struct stat st {};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        if (p.switches) {
            EXPECT_EQ(rc, 1);
            EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the switch put the pipe at the name, and it is left there";
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(read(file), "new bytes");
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            struct stat left {};
            ASSERT_EQ(::lstat(node.c_str(), &left), 0) << "the node was never moved";
            EXPECT_TRUE(S_ISFIFO(left.st_mode));
        }
        ::unlink(node.c_str());
        ::unlink(file.c_str());

        // The full-disk switch as well.
        EXPECT_EQ(run(p.path, file, {"ZEL_FILES_NOSPACE_AFTER=0"}), p.switches ? 1 : 0);
        EXPECT_EQ(::access(file.c_str(), F_OK) == 0, !p.switches);
        ::unlink(file.c_str());
    }
}

}  // namespace
