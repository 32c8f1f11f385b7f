// The per-device lock around a protocol operation: another process waits for it until the
// time-out, gets it when the holder ends (also by a crash), nested acquisitions of one
// thread count, and threads of one process exclude each other.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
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

}  // namespace
