// The per-device lock around a protocol operation: another process waits for it until the
// time-out, gets it when the holder ends (also by a crash), nested acquisitions of one
// thread count, and threads of one process exclude each other.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "DeviceLock.h"
#include "SocketScsiDevice.h"

using namespace zel::scsi;

namespace {

class DeviceLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() / ("devlock-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        m_file = (m_dir / "yarv0.lock").string();
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // A waiting clock: every pause the lock takes moves it on, no real time passes.
    DeviceLock::Timing FakeTiming()
    {
        return {[this] { return m_now; }, [this](int ms) {
                    m_now += ms;
                    m_waited += ms;
                }};
    }

    // A child process that takes the lock, reports it, and then either waits for a byte
    // (release: false) or ends without releasing anything (it crashes, in effect).
    pid_t HoldInChild(int& release)
    {
        int held[2], go[2];
        EXPECT_EQ(::pipe(held), 0);
        EXPECT_EQ(::pipe(go), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            DeviceLock lock(m_file);
            char c = lock.Acquire(1000) ? 'y' : 'n';
            (void)!::write(held[1], &c, 1);
            (void)!::read(go[0], &c, 1);
            ::_exit(c == 'k' ? 9 : 0);  // 'k': ends holding the lock
        }
        ::close(held[1]);
        ::close(go[0]);
        char c = 0;
        EXPECT_EQ(::read(held[0], &c, 1), 1);
        EXPECT_EQ(c, 'y');
        ::close(held[0]);
        release = go[1];
        return pid;
    }
    static void End(pid_t pid, int release, char how)
    {
        (void)!::write(release, &how, 1);
        ::close(release);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }

    std::filesystem::path m_dir;
    std::string m_file;
    long long m_now = 1000;
    long long m_waited = 0;
};

TEST_F(DeviceLockTest, AnotherProcessWaitsUntilTheTimeOutThenGetsItOnceReleased)
{
    for (char how : {'r', 'k'}) {
        SCOPED_TRACE(how == 'r' ? "released" : "holder ended without releasing");
        int release = -1;
        const pid_t pid = HoldInChild(release);
        DeviceLock lock(m_file);
        lock.SetTiming(FakeTiming());
        m_waited = 0;
        EXPECT_FALSE(lock.Acquire(45000));
        EXPECT_EQ(lock.LastError(), EWOULDBLOCK);
        EXPECT_GE(m_waited, 45000);
        EXPECT_LE(m_waited, 45000 + 20);
        End(pid, release, how);
        EXPECT_TRUE(lock.Acquire(45000));
        lock.Release();
    }
}

TEST_F(DeviceLockTest, NestedAcquisitionsOfOneThreadCountAndOnlyTheLastReleases)
{
    DeviceLock mine(m_file);
    DeviceLock other(m_file);  // another open file, as another program has
    other.SetTiming(FakeTiming());
    ASSERT_TRUE(mine.Acquire(100));
    ASSERT_TRUE(mine.Acquire(100));
    mine.Release();
    EXPECT_FALSE(other.Acquire(100));
    mine.Release();
    EXPECT_TRUE(other.Acquire(100));
    other.Release();
    mine.Release();  // one release too many changes nothing
    EXPECT_TRUE(other.Acquire(0));
    other.Release();
}

TEST_F(DeviceLockTest, ThreadsOfOneProcessExcludeEachOther)
{
    DeviceLock lock(m_file);
    ASSERT_TRUE(lock.Acquire(100));
    bool seen = true;
    std::thread([&] { seen = lock.Acquire(0); }).join();
    EXPECT_FALSE(seen);
    lock.Release();
    std::thread([&] {
        seen = lock.Acquire(0);
        if (seen)
            lock.Release();
    }).join();
    EXPECT_TRUE(seen);
}

TEST_F(DeviceLockTest, DescriptorOfADeviceNodeAndTheSocketsLockFile)
{
    const int fd = ::open(m_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    {
        DeviceLock byDescriptor(fd);
        ASSERT_TRUE(byDescriptor.Acquire(10));
        DeviceLock byPath(m_file);
        byPath.SetTiming(FakeTiming());
        EXPECT_FALSE(byPath.Acquire(10));
        byDescriptor.Release();
        EXPECT_TRUE(byPath.Acquire(10));
        byPath.Release();
    }
    EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC) << "the borrowed descriptor stays open";
    ::close(fd);

    SocketScsiDevice device((m_dir / "yarv0").string());
    EXPECT_EQ(SocketScsiDevice::LockPath(device.Path()), m_file);
    ASSERT_TRUE(device.BeginExclusive(10));
    DeviceLock other(m_file);
    other.SetTiming(FakeTiming());
    EXPECT_FALSE(other.Acquire(10));
    device.EndExclusive();
    EXPECT_TRUE(other.Acquire(10));
    other.Release();

    DeviceLock nowhere((m_dir / "missing" / "yarv9.lock").string());
    EXPECT_FALSE(nowhere.Acquire(10));
    EXPECT_EQ(nowhere.LastError(), ENOENT);
}

// Why a lock file cannot be used is told apart three ways: another holder (no problem), what is
// at its path (a link, a folder, a named pipe, a socket: the problem with no system error, as it
// may be another program's doing), and the system's refusal to open or lock the file (its words
// and its number). The tests' switch refuses every lock file with its value where the system
// gives it: ENOLCK at the lock (a file system without locks), any other at the opening.
TEST_F(DeviceLockTest, TheSystemsRefusalIsToldApartFromWhatIsAtThePathAndFromAnotherHolder)
{
    struct Case {
        const char* name;
        std::string path;
        std::function<void(const std::string&)> make;  // puts something at the path first
        int refusedBySwitch;                          // 0: the real system
        int systemError;
        std::string problem;  // after "its lock file PATH "
        bool fileMade;
    };
    const std::string longName = (m_dir / (std::string(300, 'n') + ".lock")).string();
    const std::string missing = (m_dir / "missing" / "yarv9.lock").string();
    const auto words = [](int error) { return std::string(std::strerror(error)); };
    const Case cases[] = {
        {"no space left (switch)", m_file, {}, ENOSPC, ENOSPC, "cannot be opened (" + words(ENOSPC) + ")", false},
        {"a disk error (switch)", m_file, {}, EIO, EIO, "cannot be opened (" + words(EIO) + ")", false},
        {"no locks on its file system (switch)", m_file, {}, ENOLCK, ENOLCK,
         "cannot be locked (" + words(ENOLCK) + ")", true},
        {"a name too long", longName, {}, 0, ENAMETOOLONG, "cannot be opened (" + words(ENAMETOOLONG) + ")", false},
        {"its folder gone", missing, {}, 0, ENOENT, "cannot be opened (" + words(ENOENT) + ")", false},
        {"a folder", m_file, [](const std::string& p) { std::filesystem::create_directory(p); }, 0, 0, "is a folder",
         true},
        {"a link", m_file,
         [this](const std::string& p) { std::filesystem::create_symlink(m_dir / "elsewhere", p); }, 0, 0, "is a link",
         true},
        {"a named pipe", m_file, [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, 0, 0,
         "is not a file (a named pipe)", true},
        {"a socket", m_file,
         [](const std::string& p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
             ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << p;
             ::close(fd);
         },
         0, 0, "is not a file (a socket)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.make)
            c.make(c.path);
        if (c.refusedBySwitch != 0)
            ::setenv("ZEL_SCSI_LOCK_REFUSED", std::to_string(c.refusedBySwitch).c_str(), 1);
        DeviceLock lock(c.path);
        lock.SetTiming(FakeTiming());
        EXPECT_FALSE(lock.Acquire(1000));
        ::unsetenv("ZEL_SCSI_LOCK_REFUSED");
        EXPECT_EQ(lock.Problem(), "its lock file " + c.path + " " + c.problem);
        EXPECT_EQ(lock.SystemError(), c.systemError);
        struct stat atPath {};
        EXPECT_EQ(::lstat(c.path.c_str(), &atPath) == 0, c.fileMade);
        std::error_code none;
        std::filesystem::remove_all(c.path, none);
    }

    // Another holder until the time-out is neither.
    int release = -1;
    const pid_t pid = HoldInChild(release);
    DeviceLock lock(m_file);
    lock.SetTiming(FakeTiming());
    EXPECT_FALSE(lock.Acquire(100));
    EXPECT_EQ(lock.Problem(), "");
    EXPECT_EQ(lock.SystemError(), 0);
    EXPECT_EQ(lock.LastError(), EWOULDBLOCK);
    End(pid, release, 'r');

    // A refusal is no lasting state: once the system lets it, the same lock is had.
    ::setenv("ZEL_SCSI_LOCK_REFUSED", std::to_string(ENOLCK).c_str(), 1);
    EXPECT_FALSE(lock.Acquire(100));
    EXPECT_EQ(lock.SystemError(), ENOLCK);
    ::unsetenv("ZEL_SCSI_LOCK_REFUSED");
    EXPECT_TRUE(lock.Acquire(100));
    EXPECT_EQ(lock.SystemError(), 0);
    lock.Release();
}

}  // namespace
