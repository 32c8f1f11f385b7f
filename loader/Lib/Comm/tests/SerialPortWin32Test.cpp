// The loader's serial port on real pseudo-terminals linked as COM ports in a private serial
// folder: every byte value both ways, refusals, the transfer states, the capability checks
// against injected driver records, and the code tables.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Comm/CCommException.h"
#include "Comm/CSerialPortWin32.h"
#include "SerialPort.h"

namespace fs = std::filesystem;

namespace {

// Runs f and gives the cause and subcode of the CCommException it raises (0, 0 if none).
template <class F>
std::pair<int, int> CauseOf(F&& f)
{
    try {
        f();
    } catch (CCommException* e) {
        // Both codes are copied out first, because Delete ends the exception object.
        const std::pair<int, int> r{e->GetCode(), e->GetSubCode()};
        e->Delete();
        return r;
    }
    // 0 is not one of the causes, so it can stand for no exception.
    return {0, 0};
}

// A pseudo-terminal pair: the port under test opens the slave through a link, and the test plays
// the device at the master end.
class Pty {
public:
    Pty()
    {
        char name[256] = {};
        int slave = -1;
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        slavePath = name;
        // Raw mode stops the terminal layer from echoing, translating or interpreting bytes, which
        // would spoil comparisons of values such as 0x03 or 0x0D.
        termios t{};
        ::tcgetattr(master, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(master, TCSANOW, &t);
        // With the slave held open here, the master does not see a hang-up when a port closes, and
        // one Pty can serve several opens in a row.
        keep = slave;
    }
    ~Pty()
    {
        ::close(master);
        ::close(keep);
    }
    void Send(const std::vector<uint8_t>& bytes) const
    {
        // A failed ASSERT leaves only Send, not the calling test; the test then goes on and fails
        // at its own checks.
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Collects up to n bytes and gives back fewer if none come for 2 seconds, so a lost byte shows
    // up as a mismatch and not as a hang.
    std::vector<uint8_t> Take(size_t n) const
    {
        std::vector<uint8_t> out;
        while (out.size() < n) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0)
                break;
            uint8_t buf[512];
            // Never asks for more than is still missing, so extra bytes stay in the terminal for a
            // later call.
            const ssize_t got = ::read(master, buf, std::min(sizeof buf, n - out.size()));
            if (got <= 0)
                break;
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }
    int master = -1;
    int keep = -1;
    std::string slavePath;
};

// Gives each test its own empty serial folder, in which a symbolic link named like a COM port
// stands for the device.
class SerialPortWin32Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into this text, so it has to be a writable array and not a
        // literal.
        char tmpl[] = "/tmp/lumbra-comm-XXXXXX";
        folder = ::mkdtemp(tmpl);
        ::setenv("KORVATH_SERIAL", folder.c_str(), 1);
        // The source is static and outlives a port, so it is reset before and after each test to
        // keep one test's driver record out of the next.
        CSerialPortWin32::SetPropertiesSource({});
    }
    void TearDown() override
    {
        CSerialPortWin32::SetPropertiesSource({});
        ::unsetenv("KORVATH_SERIAL");
        fs::remove_all(folder);
    }
    void Link(const Pty& pty, const std::string& name) { fs::create_symlink(pty.slavePath, folder + "/" + name); }

    // 19200 bit/s (code 15) and 8 data bits (code 4); the zeros left in place mean no parity, one
    // stop bit and no handshake.
    static SerialParams Defaults()
    {
        SerialParams p;
        p.baudRate = 15;
        p.dataBits = 4;
        return p;
    }

    std::string folder;
};

TEST_F(SerialPortWin32Test, EveryByteValuePassesUnchangedBothWays)
{
    Pty pty;
    Link(pty, "COM3");
    CSerialPortWin32 port;
    port.Open(MakePortName(3));
    ASSERT_TRUE(port.IsOpen());
    port.SetParam(Defaults());

    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    // Sent only after Open, which flushes both directions and would discard bytes that came
    // earlier.
    pty.Send(all);
    // Prefilled with a fixed value so that places the read never reached differ from the expected
    // bytes, apart from index 0xAA itself.
    std::vector<uint8_t> got(256, 0xAA);
    port.StartReading(got.data(), 256);
    // The calls to IsReading move the bytes and WaitEvent only waits. The limit of 200 rounds
    // turns a stuck read into a failed assertion.
    for (int i = 0; i < 200 && port.IsReading(); ++i)
        port.WaitEvent(10);
    ASSERT_FALSE(port.IsReading());
    port.CheckReadError();
    EXPECT_EQ(port.GetReadCount(), 256u);
    EXPECT_EQ(got, all);

    port.StartWriting(all.data(), 256);
    while (port.IsWriting())
        port.WaitEvent(1);
    port.CheckWriteError();
    EXPECT_EQ(port.GetWriteCount(), 256u);
    EXPECT_EQ(pty.Take(256), all);
}

TEST_F(SerialPortWin32Test, AStartedReadCompletesOnlyWithAllItsBytes)
{
    Pty pty;
    Link(pty, "COM1");
    CSerialPortWin32 port;
    port.Open("COM1");
    uint8_t buf[4] = {};
    pty.Send({1, 2});
    // Only two of the four bytes are there, so the read has to stay pending with a partial count.
    port.StartReading(buf, 4);
    port.WaitEvent(5);
    EXPECT_TRUE(port.IsReading());
    EXPECT_EQ(port.GetInQueue(), 0u);  // the two bytes are already taken into the read
    pty.Send({3, 4});
    // The later bytes must land at offsets 2 and 3, behind the first two; the comparison below
    // would show a restart at offset 0.
    for (int i = 0; i < 200 && port.IsReading(); ++i)
        port.WaitEvent(10);
    EXPECT_FALSE(port.IsReading());
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(SerialPortWin32Test, RefusedOpensGiveCauseTwoAndLeaveThePortClosed)
{
    Pty pty;
    Link(pty, "COM2");
    // A plain file linked as a port, and a port another program holds.
    const std::string plain = folder + "/plain";
    { std::FILE* f = std::fopen(plain.c_str(), "w"); std::fputs("x", f); std::fclose(f); }
    fs::create_symlink(plain, folder + "/COM4");
    // Keeps COM2 open during the loop, so the plain name COM2 is refused because the device is in
    // use.
    CSerialPortWin32 holder;
    holder.Open("COM2");

    // In order: a held port, a link to a plain file, a number above the range, lower case, a
    // device path, a name with path parts and an empty name. All have to end as the same cause.
    struct Case {
        const char* name;
    } cases[] = {{"COM2"}, {"COM4"}, {"COM9"}, {"com2"}, {"/dev/null"}, {"COM2/../COM2"}, {""}};
    for (const Case& c : cases) {
        CSerialPortWin32 port;
        EXPECT_EQ(CauseOf([&] { port.Open(c.name); }), std::make_pair(2, -1)) << c.name;
        EXPECT_FALSE(port.IsOpen()) << c.name;
    }
    // No link and no device: COM7 would be /dev/ttyUSB2.
    if (!fs::exists("/dev/ttyUSB2")) {
        CSerialPortWin32 port;
        EXPECT_EQ(CauseOf([&] { port.Open("COM7"); }).first, 2);
    }
    // Once the holder lets go, the port opens; opening an open port closes it first.
    holder.Close();
    // A new object takes the port the holder released. Its second Open succeeds only because it
    // first closes its own hold on the device.
    CSerialPortWin32 port;
    port.Open("COM2");
    port.Open("COM2");
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(SerialPortWin32Test, OneTransferPerDirectionAndRestartAfterStop)
{
    Pty pty;
    Link(pty, "COM1");
    CSerialPortWin32 port;
    port.Open("COM1");
    uint8_t a[8], b[8];
    port.StopReading(0);  // idle: nothing happens
    port.StartReading(a, 8);
    // The refusal comes before any field of the transfer is changed, so buffer a is still the
    // target of the pending read.
    EXPECT_EQ(CauseOf([&] { port.StartReading(b, 8); }), std::make_pair(4, -1));
    EXPECT_TRUE(port.IsReading());  // the first read stays pending
    port.StopReading(0);
    EXPECT_FALSE(port.IsReading());
    // A stopped read must not block a new one, and the byte sent next has to go to b rather than
    // to the abandoned buffer.
    port.StartReading(b, 1);
    pty.Send({0x42});
    for (int i = 0; i < 200 && port.IsReading(); ++i)
        port.WaitEvent(10);
    EXPECT_FALSE(port.IsReading());
    EXPECT_EQ(b[0], 0x42);
}

TEST_F(SerialPortWin32Test, SetParamChecksCapabilitiesOnlyForChanges)
{
    Pty pty;
    Link(pty, "COM1");
    CommProperties props{};
    // Captures props by reference, so assigning props is enough to change what the next Open
    // receives.
    CSerialPortWin32::SetPropertiesSource([&](const std::string&, CommProperties& p) {
        p = props;
        return true;
    });

    // Never opened, so SetParam must fail with cause 3 before it looks at any capability.
    CSerialPortWin32 closed;
    EXPECT_EQ(CauseOf([&] { closed.SetParam(Defaults()); }), std::make_pair(3, -1));

    struct Case {
        const char* what;
        CommProperties props;
        SerialParams params;
        int cause;
    };
    // The smallest record that SetParam accepts, since the handshaking flag is needed even when
    // nothing changes.
    CommProperties handshakeOnly{};
    handshakeOnly.dwSettableParams = 0x0010;
    CommProperties nothing{};
    CommProperties rates = handshakeOnly;
    rates.dwSettableParams |= 0x0002;
    rates.dwMaxBaud = 0x20000;  // 115200
    // The flags of 19200, 38400 and 115200. 28800 lies between them but has no flag, which one of
    // the cases relies on.
    rates.dwSettableBaud = 0x2000 | 0x4000 | 0x20000;
    SerialParams p = Defaults();
    // Copies the defaults and applies one change, so each case differs from the present line in a
    // single setting.
    auto with = [&](auto change) {
        SerialParams q = p;
        change(q);
        return q;
    };
    // The first case holds only if a newly opened line already stands at Defaults(). With the
    // maximum at code 20, rate 17 (38400) passes by its flag, 22 (230400) is above the maximum,
    // and 16 (28800) is below it but has no flag.
    const Case cases[] = {
        {"unchanged settings need no flags", handshakeOnly, p, 0},
        {"no handshaking flag refuses everything", nothing, p, 9},
        {"DTR/DSR is not offered", handshakeOnly, with([](SerialParams& q) { q.dtrDsr = 1; }), 9},
        {"rate not settable", handshakeOnly, with([](SerialParams& q) { q.baudRate = 17; }), 5},
        {"rate with its flag", rates, with([](SerialParams& q) { q.baudRate = 17; }), 0},
        {"rate above the maximum", rates, with([](SerialParams& q) { q.baudRate = 22; }), 5},
        {"28800 has no flag", rates, with([](SerialParams& q) { q.baudRate = 16; }), 5},
        {"parity", handshakeOnly, with([](SerialParams& q) { q.parity = 2; }), 6},
        {"stop bits", handshakeOnly, with([](SerialParams& q) { q.stopBits = 2; }), 7},
        {"four data bits are never settable", CSerialPortWin32::TermiosProperties(),
         with([](SerialParams& q) { q.dataBits = 0; }), 8},
        {"RTS/CTS without the capability", handshakeOnly, with([](SerialParams& q) { q.rtsCts = 1; }), 9},
    };
    for (const Case& c : cases) {
        // Set before Open, which copies the record; a later change would not reach this port.
        props = c.props;
        CSerialPortWin32 port;
        port.Open("COM1");
        EXPECT_EQ(CauseOf([&] { port.SetParam(c.params); }).first, c.cause) << c.what;
    }
}

TEST_F(SerialPortWin32Test, TermiosRecordSetsEveryRateAndFraming)
{
    Pty pty;
    Link(pty, "COM1");
    CSerialPortWin32 port;
    port.Open("COM1");
    SerialParams p = Defaults();
    p.baudRate = 16;  // 28800: no standard constant, set as an arbitrary rate
    // Even parity, two stop bits and 7 data bits as codes. The termios record allows all three, so
    // SetParam must not throw here.
    p.parity = 2;
    p.stopBits = 2;
    p.dataBits = 3;
    p.rtsCts = 1;
    p.xonXoffIn = 1;
    p.xonChar = 0x11;
    p.xoffChar = 0x13;
    port.SetParam(p);
    // Reads the settings back from the device itself, so the checks cover what SetLine did and not
    // just what SetParam computed.
    const zel::serial::LineSettings line = port.Port()->GetLine();
    EXPECT_EQ(line.bitsPerSecond, 28800);
    // (A pseudo-terminal keeps 8 data bits and no parity whatever it is told.)
    EXPECT_EQ(line.stopBits, 2);
    EXPECT_TRUE(line.rtsCts);
    EXPECT_TRUE(line.xonXoffIn);
    EXPECT_FALSE(line.xonXoffOut);
    // Going back to the defaults shows that a setting can also be switched off: RTS/CTS and the
    // second stop bit must be gone afterwards.
    port.SetParam(Defaults());
    EXPECT_EQ(port.Port()->GetLine().bitsPerSecond, 19200);
    EXPECT_EQ(port.Port()->GetLine().stopBits, 1);
    EXPECT_FALSE(port.Port()->GetLine().rtsCts);
}

TEST_F(SerialPortWin32Test, QueueSizesComeFromTheDriverRecord)
{
    Pty pty;
    Link(pty, "COM1");
    struct Case {
        // No maximum gives 4096, smaller maxima are taken as they are, and 8192 is cut to 4096.
        // The second case has different values for the two directions, so a mix-up of them would
        // show.
        DWORD rx, tx, in, out;
    } cases[] = {{0, 0, 4096, 4096}, {1024, 2048, 1024, 2048}, {8192, 4096, 4096, 4096}};
    for (const Case& c : cases) {
        // Refers to c by reference, which holds because each port is opened within the same round
        // and the source is replaced after the loop.
        CSerialPortWin32::SetPropertiesSource([&](const std::string&, CommProperties& p) {
            p = CSerialPortWin32::TermiosProperties();
            p.dwMaxRxQueue = c.rx;
            p.dwMaxTxQueue = c.tx;
            return true;
        });
        CSerialPortWin32 port;
        port.Open("COM1");
        EXPECT_EQ(port.InputQueueSize(), c.in);
        EXPECT_EQ(port.OutputQueueSize(), c.out);
    }
    // A failed query happens after the device has been opened, so the port must be closed again
    // and the cause is -1, not 2.
    CSerialPortWin32::SetPropertiesSource([](const std::string&, CommProperties&) { return false; });
    CSerialPortWin32 port;
    EXPECT_EQ(CauseOf([&] { port.Open("COM1"); }).first, -1);
    EXPECT_FALSE(port.IsOpen());
}

TEST(SerialPortTables, CodesAndHelpers)
{
    EXPECT_EQ(GetMaxPortNumber(), 8);
    EXPECT_EQ(MakePortName(3), "COM3");
    EXPECT_EQ(GetBaudRate(14), 14400u);
    EXPECT_EQ(GetBaudRate(22), 230400u);
    // One past the last code: 0 is expected, not a read beyond the table.
    EXPECT_EQ(GetBaudRate(26), 0u);
    EXPECT_EQ(GetBaudRate(0), 0u);
    EXPECT_EQ(CSerialPortWin32::GetBaudRateMask(15), 0x2000u);
    EXPECT_EQ(CSerialPortWin32::GetBaudRateMask(16), 0u);
    EXPECT_EQ(CSerialPortWin32::GetBaudRateMask(20), 0x20000u);
    EXPECT_EQ(CSerialPortWin32::GetMaxBaudRateCode(0x20000), 20);
    EXPECT_EQ(CSerialPortWin32::GetMaxBaudRateCode(0x10000000), 26);
    // Two flags combined match no single rate, so there is no maximum code and 0 comes back.
    EXPECT_EQ(CSerialPortWin32::GetMaxBaudRateCode(0x3), 0);
    EXPECT_EQ(CSerialPortWin32::GetParityMask(4), 0x1000u);
    EXPECT_EQ(CSerialPortWin32::GetParityValue(5), 0u);
    EXPECT_EQ(CSerialPortWin32::GetStopBitsMask(2), 0x0004u);
    EXPECT_EQ(CSerialPortWin32::GetDataBitsValue(5), 16u);
    // Four data bits have no settable flag, unlike 16 bits, which do have a value and a flag.
    EXPECT_EQ(CSerialPortWin32::GetDataBitsMask(0), 0u);
    EXPECT_EQ(CSerialPortWin32::GetDataBitsMask(4), 0x0008u);
}

TEST(CommExceptionTest, CodesStayAsRaised)
{
    try {
        // 13 and 42 are arbitrary; they must come back unchanged as subcode and line, while the
        // file name is fixed by ThrowCommException.
        ThrowCommException(CCommException::cause_NoCause, 13, 42);
    } catch (CCommException* e) {
        EXPECT_EQ(e->GetCode(), -1);
        EXPECT_EQ(e->GetSubCode(), 13);
        EXPECT_STREQ(e->GetRuntimeClassName(), "CCommException");
        EXPECT_EQ(e->m_strFile, "Lib\\Comm\\CSerialPortWin32");
        EXPECT_EQ(e->m_nLine, 42);
        EXPECT_EQ(e->m_strMessage, "");
        e->Delete();
    }
    // Built on the stack, so no Delete here. Each is given -1 for a missing part and must keep it,
    // with neither code worked out from the other.
    CCommException five(5, -1, "", "f", 1);
    EXPECT_EQ(five.GetSubCode(), -1);
    CCommException none(-1, -1, "", "f", 1);
    EXPECT_EQ(none.GetCode(), -1);
}

}  // namespace
