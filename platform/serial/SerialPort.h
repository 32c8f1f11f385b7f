#pragma once
// One open serial port: a character device put into raw 8N1 mode (no echo, no line
// editing, no flow control, no controlling terminal), held exclusively (TIOCEXCL and an
// advisory lock, so two programs never interleave bytes on one line).
//
// Reads wait on the injectable clock (zel::Clock::current() unless another is given):
// under the system clock a read gives up when its time is over; under a zel::ManualClock
// nothing moves the time but the test, so a read that finds the line quiet for a short
// real grace (QuietGraceMs) takes the rest of its time at once by moving the manual clock
// on to its deadline. A camera that does not answer thus costs a test no waiting of the
// read's length. Where the other side is a simulated device in this process that says when it
// has nothing more to send (SetPeerIdleCheck), the clock moves only once it says so and
// nothing has come, however late a busy machine lets it answer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "SerialError.h"
#include "automation/Clock.h"

namespace zel::serial {

// The line's framing and flow control beyond its speed.
struct LineSettings {
    int bitsPerSecond = 19200;   // any rate; one without a standard constant goes through BOTHER
    int dataBits = 8;            // 5 to 8
    char parity = 'N';           // 'N' none, 'O' odd, 'E' even, 'M' mark, 'S' space
    int stopBits = 1;            // 1 or 2
    bool xonXoffIn = false;      // the port sends XOFF/XON to pace what it receives
    bool xonXoffOut = false;     // the port obeys XOFF/XON from the other side
    std::uint8_t xonChar = 0x11;
    std::uint8_t xoffChar = 0x13;
    bool rtsCts = false;         // hardware flow control
};

class SerialPort {
public:
    // Opens the device at path (a symbolic link is followed) at 19200 bit/s. Throws
    // SerialError: NotFound, NotCharDevice (checked on the opened file, so nothing else is
    // ever set up as a port), Busy, Failed.
    static std::unique_ptr<SerialPort> Open(const std::string& path);
    // Takes over an already open terminal descriptor (tests, a pseudo-terminal's other side).
    static std::unique_ptr<SerialPort> Adopt(int fd, const std::string& path);
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    const std::string& Path() const { return m_path; }
    int Fd() const { return m_fd; }

    // Line speed in bit/s; one of the standard speeds up to 230400, else Failed.
    void SetSpeed(int bitsPerSecond);
    int Speed() const { return m_speed; }

    // The line settings in force, and new ones (all at once; Failed when the system refuses
    // them). Rates without a standard constant are set as arbitrary rates (BOTHER).
    LineSettings GetLine() const;
    void SetLine(const LineSettings& line);

    // Writes as many bytes as the line takes now, without waiting; returns how many.
    std::size_t WriteSome(const std::uint8_t* data, std::size_t size);
    // Waits until everything written has left (tcdrain).
    void Drain();
    // Waits at most ms real milliseconds for input to read; true when there is some.
    bool WaitReadable(int ms);
    // Bytes received and not yet read.
    std::size_t InQueue() const;
    // Under a ManualClock, before the time of a wait for input may pass at once: true as soon
    // as input is there to read; false once the line is quiet, that is when the terminal's
    // peer check says the other side is idle and still nothing has come, or, for a terminal
    // without one, when nothing came for QuietGraceMs of real time.
    bool WaitInputOrQuiet();

    // Writes every byte (waiting while the line's output buffer is full). Failed on error.
    void Write(const std::uint8_t* data, std::size_t size);
    // Reads up to size bytes, waiting at most timeoutMs on the clock for them all; returns
    // how many came (size unless the time ran out). Failed on a read error or hang-up.
    std::size_t Read(std::uint8_t* data, std::size_t size, std::int64_t timeoutMs,
                     zel::Clock& clock = zel::Clock::current());
    // One byte within timeoutMs, or -1.
    int ReadByte(std::int64_t timeoutMs, zel::Clock& clock = zel::Clock::current());
    // Bytes already waiting, without waiting (at most size).
    std::size_t ReadAvailable(std::uint8_t* data, std::size_t size);
    // Drops what has arrived and not been read; false when the system refuses (errno says
    // why). Under a ManualClock, with a peer check on the terminal, it first waits until the
    // peer is idle (dropping what comes meanwhile): its answers take no virtual time, so what
    // it is still writing at this instant was sent before it and goes with the rest.
    bool PurgeInput();

    // The real time a read under a ManualClock waits on a quiet line before it takes its
    // whole time: 250 ms unless the tests' switch ZEL_SERIAL_QUIET_GRACE_MS (read only by a
    // build for the tests, ZEL_TEST_SWITCHES) says otherwise (for tests whose
    // simulated camera runs in another process on a busy machine).
    static void SetQuietGraceMs(int ms);
    static int QuietGraceMs();

    // A simulated device in this process on the terminal at `terminal` (the device a port
    // opens; a link to it is followed) tells through `idle` whether it has read everything
    // sent to it and written all it will send until it hears more. An empty function removes
    // the check. Ports opened on that terminal wait for it instead of the real grace (for a
    // minute at most, should the device stay busy).
    static void SetPeerIdleCheck(const std::string& terminal, std::function<bool()> idle);

    // The termios constant of a speed in bit/s (0 when it is not a standard speed).
    static unsigned SpeedConstant(int bitsPerSecond);

private:
    SerialPort(int fd, std::string path);
    void SetUpRaw();

    int m_fd = -1;
    std::string m_path;
    unsigned long m_device = 0;  // the terminal's device number (its peer check's key)
    int m_speed = 19200;
};

}  // namespace zel::serial
