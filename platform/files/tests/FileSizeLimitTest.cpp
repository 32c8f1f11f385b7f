// A file-size limit (RLIMIT_FSIZE, set in a child process of the test, never in the test
// itself) met by a program that called treatFileSizeLimitAsWriteError: the write fails with
// EFBIG instead of killing the program, the whole-file writers report it and leave the old file
// and no temporary; a program it starts by exec meets the system's default again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "files/FileSizeLimit.h"
#include "files/RegularFile.h"
#include "files/WholeFile.h"

namespace fs = std::filesystem;

namespace {

constexpr rlim_t kLimit = 64 * 1024;

class FileSizeLimitTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "file-size-limit-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string at(const std::string& name) const { return dir + "/" + name; }

    // Runs `body` in a child process whose file-size limit is kLimit and whose SIGXFSZ is
    // handled as the programs handle it; the child's wait status. `body` returns the child's
    // exit code (0: every check held).
    template <class Body>
    static int InLimitedChild(Body body) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            zel::files::treatFileSizeLimitAsWriteError();
            const struct rlimit limit {kLimit, kLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(90);
            ::_exit(body());
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }
    // The names in the folder.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir;
};

TEST_F(FileSizeLimitTest, TheSignalIsCaughtByAHandlerNotIgnored) {
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &before), 0);
    zel::files::treatFileSizeLimitAsWriteError();
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &now), 0);
    EXPECT_NE(now.sa_handler, SIG_IGN) << "an ignored signal stays ignored in every program started by exec";
    EXPECT_NE(now.sa_handler, SIG_DFL);
    EXPECT_TRUE(now.sa_flags & SA_RESTART);
    ::sigaction(SIGXFSZ, &before, nullptr);
}

// Whole files of sizes around the limit, over an old file: those within it are written, the
// one past it fails with EFBIG, the old file stays byte for byte and no temporary is left; the
// process lives on. Both the one-call writer and the piece-by-piece writer.
TEST_F(FileSizeLimitTest, AWritePastTheLimitFailsWithEfbigAndLeavesTheOldFile) {
    const std::string old = "the picture saved before";
    const std::string target = at("picture.jpg");
    struct Case {
        std::size_t size;
        bool piecewise;
        bool fits;
    } cases[] = {
        {kLimit - 1, false, true}, {kLimit, false, true}, {kLimit + 1, false, false}, {4 * kLimit, false, false},
        {kLimit, true, true},      {kLimit + 1, true, false}, {4 * kLimit, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.piecewise ? " piece by piece" : " at once"));
        fs::remove(target);
        ASSERT_TRUE(zel::files::writeWholeFile(target, old).ok());
        const int status = InLimitedChild([&] {
            const std::string bytes(c.size, 'x');
            zel::files::FileWriteResult r;
            if (c.piecewise) {
                zel::files::WholeFileWriter writer;
                r = writer.open(target);
                for (std::size_t at = 0; r.ok() && at < bytes.size(); at += 10000)
                    r = writer.write(bytes.data() + at, std::min<std::size_t>(10000, bytes.size() - at));
                if (r.ok()) r = writer.commit();
            } else {
                r = zel::files::writeWholeFile(target, bytes);
            }
            if (c.fits) return r.ok() ? 0 : 10;
            if (r.ok()) return 11;
            if (r.error != EFBIG) return 12;
            if (r.message(target) != "'" + target + "' cannot be written: " + std::strerror(EFBIG) + ".") return 13;
            return 0;
        });
        ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::string now;
        ASSERT_TRUE(zel::files::readRegularFile(target, 1 << 20, now).ok());
        EXPECT_EQ(now, c.fits ? std::string(c.size, 'x') : old);
        EXPECT_EQ(Names(), std::vector<std::string>{"picture.jpg"}) << "no temporary is left";
    }
}

// A program started by exec from a process that handles the signal meets the system's default:
// its write past the limit ends it by SIGXFSZ, as it would from a shell. (An ignored signal
// would have stayed ignored across the exec.)
TEST_F(FileSizeLimitTest, AProgramStartedByExecKeepsTheDefault) {
    const std::string out = at("out");
    const int status = InLimitedChild([&] {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::dup2(fd, 1) < 0) return 91;
        ::execlp("head", "head", "-c", std::to_string(4 * kLimit).c_str(), "/dev/zero", static_cast<char*>(nullptr));
        return 92;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(fs::file_size(out), kLimit);
}

}  // namespace
