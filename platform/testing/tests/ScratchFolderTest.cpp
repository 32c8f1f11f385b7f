// A benchmark's private folder goes on every road its process ends by: with the object, by a
// kill, by a crash; it lies in TMPDIR, or under /tmp where TMPDIR is too long for the socket
// paths asked for.
#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A folder of the test's own in the run's temporary folder, removed with the object.
struct OwnTemp {
    std::string path;
    OwnTemp() {
        path = (fs::temp_directory_path() / "zel-scratch-test-XXXXXX").string();
        if (::mkdtemp(path.data()) == nullptr) path.clear();
    }
    ~OwnTemp() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// Waits (at most 30 s) for process PID to end, whoever its parent is; false if it did not.
bool Ends(pid_t pid) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;  // ended and gone already
    pollfd p{fd, POLLIN, 0};
    int n;
    while ((n = ::poll(&p, 1, 30000)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    return n == 1;
}

// In a child: makes a scratch folder under TMPDIR=BASE with a file in it, tells the folder's
// path and its keeper's id through the pipe, then ends by ROAD.
struct Made {
    std::string folder;
    pid_t keeper = -1;
    int status = 0;
};
Made MakeAndEnd(const std::string& base, std::size_t roomAfter, const std::string& road) {
    int ends[2];
    if (::pipe(ends) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        ::setenv("TMPDIR", base.c_str(), 1);
        {
            zel::testing::ScratchFolder folder("scratch", roomAfter);
            std::ofstream(folder.at("picture.jpg")) << "bytes";
            const std::string said = folder.path() + "\n" + std::to_string(folder.keeper()) + "\n";
            (void)!::write(ends[1], said.data(), said.size());
            ::close(ends[1]);
            if (road == "killed") ::raise(SIGKILL);
            if (road == "crashed") {
                const rlimit none{0, 0};
                ::setrlimit(RLIMIT_CORE, &none);  // no core file of the crash
                std::abort();
            }
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string said;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    Made made;
    ::waitpid(child, &made.status, 0);
    const std::size_t nl = said.find('\n');
    if (nl == std::string::npos) return made;
    made.folder = said.substr(0, nl);
    made.keeper = static_cast<pid_t>(std::atoi(said.c_str() + nl + 1));
    return made;
}

}  // namespace

TEST(ScratchFolder, GoesOnEveryRoadTheProcessEndsBy) {
    OwnTemp base;
    ASSERT_FALSE(base.path.empty());
    for (const char* road : {"ended", "killed", "crashed"}) {
        SCOPED_TRACE(road);
        const Made made = MakeAndEnd(base.path, 0, road);
        ASSERT_FALSE(made.folder.empty()) << "the child said nothing";
        EXPECT_EQ(fs::path(made.folder).parent_path(), fs::path(base.path)) << "in TMPDIR";
        ASSERT_GT(made.keeper, 0);
        EXPECT_TRUE(Ends(made.keeper)) << "the keeper outlived the run by 30 s";
        EXPECT_FALSE(fs::exists(made.folder));
    }
    EXPECT_TRUE(fs::is_empty(base.path));
}

// A TMPDIR that leaves too little room for the socket paths asked for gives a short folder
// under /tmp, removed the same way; one that leaves enough keeps the folder in TMPDIR.
TEST(ScratchFolder, ShortUnderTmpWhereTmpdirLeavesNoRoomForSockets) {
    OwnTemp base;
    ASSERT_FALSE(base.path.empty());
    const std::string deep = base.path + "/" + std::string(60, 'd');
    ASSERT_TRUE(fs::create_directories(deep));
    const struct {
        const char* what;
        std::size_t room;
        bool inTmpdir;
    } rows[] = {{"room for 32 bytes", 32, false}, {"no room asked for", 0, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Made made = MakeAndEnd(deep, row.room, "killed");
        ASSERT_FALSE(made.folder.empty());
        EXPECT_EQ(fs::path(made.folder).parent_path(), fs::path(row.inTmpdir ? deep : "/tmp"));
        if (row.room > 0) EXPECT_LE(made.folder.size() + row.room, sizeof(sockaddr_un{}.sun_path) - 1);
        EXPECT_TRUE(Ends(made.keeper));
        EXPECT_FALSE(fs::exists(made.folder));
    }
    EXPECT_TRUE(fs::is_empty(deep));
}
