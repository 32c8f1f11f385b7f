// The serial port over a real pseudo-terminal pair: raw mode, exclusive use, refusals of
// things that are not ports, reads that wait on a manual clock, and the port-code table.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "SerialPort.h"
#include "SerialPortTable.h"
#include "automation/ManualClock.h"

using zel::serial::SerialError;
using zel::serial::SerialPort;
using zel::serial::SerialPortTable;

namespace {

// A pseudo-terminal: the master kept here, the slave reachable by its path.
struct Pty {
    Pty()
    {
        char name[128] = {};
        int slave = -1;
        EXPECT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        path = name;
        termios t{};
        ::tcgetattr(master, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(master, TCSANOW, &t);
        // The slave stays open here too, so the line never hangs up between opens.
        keepSlave = slave;
    }
    ~Pty()
    {
        ::close(master);
        ::close(keepSlave);
    }
    int master = -1;
    int keepSlave = -1;
    std::string path;
};

SerialError::Kind KindOfOpen(const std::string& path)
{
    try {
        SerialPort::Open(path);
    } catch (const SerialError& e) {
        return e.kind();
    }
    ADD_FAILURE() << path << " opened";
    return SerialError::Kind::Failed;
}

TEST(SerialPortTest, OpensAPseudoTerminalRawAndCarriesEveryByteValue)
{
    Pty pty;
    auto port = SerialPort::Open(pty.path);
    termios t{};
    ASSERT_EQ(::tcgetattr(port->Fd(), &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B19200));

    std::uint8_t all[256];
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    port->Write(all, sizeof all);
    std::uint8_t back[256] = {};
    std::size_t got = 0;
    while (got < sizeof back) {
        const ssize_t n = ::read(pty.master, back + got, sizeof back - got);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(std::memcmp(all, back, sizeof all), 0);

    ASSERT_EQ(::write(pty.master, all, sizeof all), 256);
    std::uint8_t in[256] = {};
    EXPECT_EQ(port->Read(in, sizeof in, 2000), 256u);
    EXPECT_EQ(std::memcmp(all, in, sizeof all), 0);

    port->SetSpeed(230400);
    ASSERT_EQ(::tcgetattr(port->Fd(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B230400));
    EXPECT_THROW(port->SetSpeed(12345), SerialError);
}

TEST(SerialPortTest, RefusesWhatIsNotAPortAndAPortInUse)
{
    const std::string file = (std::filesystem::temp_directory_path() / ("serial-plain-" + std::to_string(::getpid()))).string();
    std::ofstream(file) << "x";
    const std::string link = file + ".link";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(file, link);
    EXPECT_EQ(KindOfOpen(file), SerialError::Kind::NotCharDevice);
    EXPECT_EQ(KindOfOpen(link), SerialError::Kind::NotCharDevice);
    EXPECT_EQ(KindOfOpen("/dev/null"), SerialError::Kind::NotCharDevice);  // a character device, no terminal
    EXPECT_EQ(KindOfOpen(file + ".missing"), SerialError::Kind::NotFound);
    std::filesystem::remove(link);
    std::filesystem::remove(file);

    Pty pty;
    auto first = SerialPort::Open(pty.path);
    EXPECT_EQ(KindOfOpen(pty.path), SerialError::Kind::Busy);
    first.reset();
    EXPECT_NO_THROW(SerialPort::Open(pty.path));
}

TEST(SerialPortTest, AQuietLineUnderAManualClockTakesTheWholeTimeAtOnce)
{
    Pty pty;
    auto port = SerialPort::Open(pty.path);
    zel::ManualClock clock;
    const std::int64_t start = clock.monotonicMs();
    std::uint8_t buffer[8];
    EXPECT_EQ(port->Read(buffer, sizeof buffer, 2000, clock), 0u);
    EXPECT_EQ(clock.monotonicMs() - start, 2000);

    // Part of what was asked for: those bytes, and the time is used up.
    const std::uint8_t three[] = {1, 2, 3};
    ASSERT_EQ(::write(pty.master, three, 3), 3);
    EXPECT_EQ(port->Read(buffer, sizeof buffer, 500, clock), 3u);
    EXPECT_EQ(clock.monotonicMs() - start, 2500);
    EXPECT_EQ(buffer[2], 3);

    // Bytes that come while the read waits are taken, the clock does not move.
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::uint8_t two[] = {7, 8};
        (void)::write(pty.master, two, 2);
    });
    EXPECT_EQ(port->Read(buffer, 2, 1000, clock), 2u);
    late.join();
    EXPECT_EQ(clock.monotonicMs() - start, 2500);
    EXPECT_EQ(port->ReadByte(100, clock), -1);

    ASSERT_EQ(::write(pty.master, three, 3), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    port->PurgeInput();
    EXPECT_EQ(port->ReadAvailable(buffer, sizeof buffer), 0u);
}

// A simulated device in this process that says when it is idle: a read on its terminal under
// a manual clock waits for it however long it stays busy (here far past the real grace) and
// takes what it wrote before it said so; once it is idle and nothing has come, the time passes
// at once. A purge first waits for it too, so what it wrote before it was idle is dropped.
TEST(SerialPortTest, UnderAManualClockAReadWaitsUntilThePeerSaysItIsIdle)
{
    Pty pty;
    auto port = SerialPort::Open(pty.path);
    zel::ManualClock clock;
    const int grace = SerialPort::QuietGraceMs();
    SerialPort::SetQuietGraceMs(1);
    int asked = 0;
    int answerAt = 100;  // the peer writes its answer at this question, then is idle
    SerialPort::SetPeerIdleCheck(pty.path, [&] {
        if (++asked == answerAt) {
            const std::uint8_t answer[] = {0x06, 0x42};
            EXPECT_EQ(::write(pty.master, answer, 2), 2);
        }
        return asked >= answerAt;
    });
    const std::int64_t start = clock.monotonicMs();
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(port->Read(buffer, 2, 1000, clock), 2u);
    EXPECT_EQ(buffer[1], 0x42);
    EXPECT_EQ(clock.monotonicMs(), start) << "no time passed while the peer was busy";
    EXPECT_EQ(asked, answerAt);

    // Idle and silent: the whole time at once.
    EXPECT_EQ(port->ReadByte(700, clock), -1);
    EXPECT_EQ(clock.monotonicMs() - start, 700);

    // A purge (on the clock in force) while the peer is still answering: the answer goes with
    // the rest.
    zel::Clock::Scoped use(clock);
    SerialPort::SetPeerIdleCheck(pty.path, [&] {
        if (++asked == answerAt) {
            const std::uint8_t late[] = {1, 2, 3};
            EXPECT_EQ(::write(pty.master, late, 3), 3);
        }
        return asked >= answerAt;
    });
    asked = 0;
    answerAt = 50;
    EXPECT_TRUE(port->PurgeInput());
    EXPECT_EQ(asked, answerAt);
    EXPECT_EQ(port->ReadByte(100, clock), -1);

    SerialPort::SetPeerIdleCheck(pty.path, {});
    SerialPort::SetQuietGraceMs(grace);
}

TEST(SerialPortTest, PortCodesMapByTableToLinksOrSystemDevices)
{
    const std::string folder = (std::filesystem::temp_directory_path() / ("serial-folder-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder);
    ::setenv("KORVATH_SERIAL", folder.c_str(), 1);
    std::filesystem::create_symlink("/dev/pts/999", folder + "/COM2");
    std::filesystem::create_symlink("/dev/pts/998", folder + "/USB");

    EXPECT_EQ(SerialPortTable::Folder(), folder);
    struct Case {
        int code;
        std::string path;
    } cases[] = {
        {1, "/dev/ttyS0"}, {2, folder + "/COM2"}, {3, "/dev/ttyS2"}, {4, "/dev/ttyS3"},
        {160, folder + "/USB"}, {0, ""}, {5, ""}, {-1, ""}, {161, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SerialPortTable::PathOf(c.code), c.path) << c.code;
    std::filesystem::remove(folder + "/USB");
    EXPECT_EQ(SerialPortTable::PathOf(160), "/dev/ttyUSB0");

    EXPECT_EQ(SerialPortTable::CodesToTry(0), (std::vector<int>{160, 1, 2, 3, 4}));
    EXPECT_EQ(SerialPortTable::CodesToTry(3), (std::vector<int>{3}));
    EXPECT_TRUE(SerialPortTable::CodesToTry(7).empty());
    const int speeds[] = {0, 9600, 19200, 38400, 57600, 115200, 230400, 0};
    for (int code = 0; code <= 7; ++code)
        EXPECT_EQ(SerialPortTable::BitsPerSecond(code), speeds[code]) << code;

    ::unsetenv("KORVATH_SERIAL");
    ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(SerialPortTable::Folder(), "/run/user/4242/korvath/serial");
    std::filesystem::remove_all(folder);
}

}  // namespace
