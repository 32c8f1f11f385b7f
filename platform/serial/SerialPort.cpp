/*
 * Opens a serial terminal for one user at a time, puts it into raw mode and moves bytes through a
 * non-blocking descriptor, waiting with poll where it must. Read measures its time-out on the
 * clock it is given. A manual clock does not move by itself, so there the code waits in real time
 * until bytes come, a registered peer says it is idle or a grace time ends, and then moves the
 * clock on. The peer checks and the grace time are shared by all ports of the process. Line
 * settings go through termios, with the termios2 helpers for rates that have no constant.
 */
#include "SerialPort.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>

#include "automation/ManualClock.h"

namespace zel::serial {

namespace detail {
int SetAnySpeed(int fd, int bps);
int GetAnySpeed(int fd);
}  // namespace detail

namespace {

// -1 until first asked: then ZEL_SERIAL_QUIET_GRACE_MS (1 to 60000, a build for the tests
// only) or 250.
std::atomic<int> g_quietGraceMs{-1};

std::string SystemText(int error) { return std::strerror(error); }

// Real time, whatever clock the program runs on: the waits for a peer must end even while a manual
// clock stands still.
std::int64_t RealMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The peer checks by terminal device number.
std::mutex g_peerMutex;
// The map is made at first use, so a check can be registered during static initialization. Callers
// must hold g_peerMutex while they use the reference.
std::map<unsigned long, std::function<bool()>>& PeerChecks()
{
    static std::map<unsigned long, std::function<bool()>> checks;
    return checks;
}

// Gives a copy, empty if there is none, so that the check runs without the mutex and may itself
// register or remove checks. A copy already taken can still be called after its entry was removed.
std::function<bool()> PeerCheckOf(unsigned long device)
{
    std::lock_guard lock(g_peerMutex);
    const auto it = PeerChecks().find(device);
    return it == PeerChecks().end() ? std::function<bool()>() : it->second;
}

// The longest a port waits for a busy peer to say it is idle.
constexpr std::int64_t kPeerIdleLimitMs = 60000;

}  // namespace

// The device number is the key, so a link and the terminal's own name reach the same entry. A path
// that is missing or no character device is ignored without notice. An empty function removes the
// entry, which must happen while the path still exists, as the number comes from stat.
void SerialPort::SetPeerIdleCheck(const std::string& terminal, std::function<bool()> idle)
{
    struct stat st {};
    if (::stat(terminal.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return;
    std::lock_guard lock(g_peerMutex);
    if (idle)
        PeerChecks()[st.st_rdev] = std::move(idle);
    else
        PeerChecks().erase(st.st_rdev);
}

// At least 1, because a negative value means "not asked yet" and would bring back the default.
void SerialPort::SetQuietGraceMs(int ms) { g_quietGraceMs = std::max(ms, 1); }

int SerialPort::QuietGraceMs()
{
    int ms = g_quietGraceMs;
    if (ms < 0) {
        ms = 250;
#if ZEL_TEST_SWITCHES
        // Only a whole number in range counts: "500" is taken, while "500ms", "0" and "70000"
        // leave 250.
        if (const char* text = std::getenv("ZEL_SERIAL_QUIET_GRACE_MS"); text != nullptr) {
            char* end = nullptr;
            const long v = std::strtol(text, &end, 10);
            if (end != text && *end == '\0' && v >= 1 && v <= 60000)
                ms = static_cast<int>(v);
        }
#endif
        // Stores the value only if none is there yet. If another thread or SetQuietGraceMs was
        // quicker, its value stays, and reading again returns that one.
        int expected = -1;
        g_quietGraceMs.compare_exchange_strong(expected, ms);
        ms = g_quietGraceMs;
    }
    return ms;
}

// 0 means there is no constant for the rate: SetSpeed then refuses it, while SetLine goes on to
// termios2. It must not reach cfsetospeed, where 0 is B0 and hangs up the line.
unsigned SerialPort::SpeedConstant(int bps)
{
    switch (bps) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return 0;
    }
}

// Takes over the descriptor. The device number is kept to find the peer check of this terminal
// later.
SerialPort::SerialPort(int fd, std::string path) : m_fd(fd), m_path(std::move(path))
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode))
        m_device = st.st_rdev;
}

// Exclusive mode belongs to the terminal and not to the descriptor, so it is lifted explicitly: it
// would outlast the close if the terminal were still open elsewhere.
SerialPort::~SerialPort()
{
    if (m_fd >= 0) {
        ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
    }
}

std::unique_ptr<SerialPort> SerialPort::Open(const std::string& path)
{
    // O_NOCTTY keeps the port from becoming the controlling terminal, whose hang-up would signal
    // the process. O_NONBLOCK keeps the opening from waiting for a carrier and lets the read and
    // write loops return at once.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, since building the message may change errno.
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR)
            throw SerialError(SerialError::Kind::NotFound, path + ": " + SystemText(e), e);
        // The system answers EBUSY when another holder has set exclusive mode on the terminal.
        if (e == EBUSY)
            throw SerialError(SerialError::Kind::Busy, path + ": " + SystemText(e), e);
        throw SerialError(SerialError::Kind::Failed, path + ": " + SystemText(e), e);
    }
    struct stat st {};
    // Checked on the open descriptor and not on the path, so the answer is about what was really
    // opened.
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !::isatty(fd)) {
        ::close(fd);
        throw SerialError(SerialError::Kind::NotCharDevice, path + ": not a serial device");
    }
    // Both locks are needed: exclusive mode below stops only later openings, while flock also
    // finds a program that already has the port open and took the same lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        throw SerialError(SerialError::Kind::Busy, path + ": in use by another program", e);
    }
    // From here the object owns the descriptor, so a throw below closes it; the branches above
    // close it themselves.
    std::unique_ptr<SerialPort> port(new SerialPort(fd, path));
    if (::ioctl(fd, TIOCEXCL) != 0) {
        const int e = errno;
        throw SerialError(SerialError::Kind::Failed, path + ": " + SystemText(e), e);
    }
    port->SetUpRaw();
    return port;
}

// For a descriptor opened elsewhere: neither lock is taken and the kind of device is not checked.
// The port owns the descriptor from the first line, so it is closed even if the set-up throws.
std::unique_ptr<SerialPort> SerialPort::Adopt(int fd, const std::string& path)
{
    std::unique_ptr<SerialPort> port(new SerialPort(fd, path));
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    port->SetUpRaw();
    return port;
}

void SerialPort::SetUpRaw()
{
    termios t{};
    if (::tcgetattr(m_fd, &t) != 0)
        throw SerialError(SerialError::Kind::Failed, m_path + ": " + SystemText(errno), errno);
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // Eight data bits; CLOCAL ignores the modem lines, so a missing carrier does not stop the
    // port, and without CREAD nothing would be received.
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With both at zero a read never waits for bytes; the waiting is left to poll.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, B19200);
    ::cfsetospeed(&t, B19200);
    if (::tcsetattr(m_fd, TCSANOW, &t) != 0)
        throw SerialError(SerialError::Kind::Failed, m_path + ": " + SystemText(errno), errno);
    m_speed = 19200;
}

void SerialPort::SetSpeed(int bps)
{
    const unsigned constant = SpeedConstant(bps);
    if (constant == 0)
        throw SerialError(SerialError::Kind::Failed, m_path + ": unsupported speed " + std::to_string(bps));
    termios t{};
    if (::tcgetattr(m_fd, &t) != 0)
        throw SerialError(SerialError::Kind::Failed, m_path + ": " + SystemText(errno), errno);
    ::cfsetispeed(&t, constant);
    ::cfsetospeed(&t, constant);
    // TCSADRAIN lets bytes already written leave at the old speed before the new one applies.
    // m_speed follows only after success.
    if (::tcsetattr(m_fd, TCSADRAIN, &t) != 0)
        throw SerialError(SerialError::Kind::Failed, m_path + ": " + SystemText(errno), errno);
    m_speed = bps;
}

// Returns once the system has taken every byte, which does not mean they are sent; Drain waits for
// that. There is no time limit: while the line is held, the loop tries again at least every 100
// ms.
void SerialPort::Write(const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        throw SerialError(SerialError::Kind::Failed, m_path + ": write: " + SystemText(errno), errno);
    }
}

// Never waits. Zero bytes and every error but an interruption end the loop alike, so a short count
// means "no more for now" and not what the reason was.
std::size_t SerialPort::ReadAvailable(std::uint8_t* data, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(m_fd, data + got, size - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Nothing waiting (EAGAIN), or the other side of a pseudo-terminal is not open yet
        // (EIO): no bytes for now.
        break;
    }
    return got;
}

// Returns early only when size bytes are there, otherwise with what came until the deadline,
// possibly nothing. A time-out of zero or less takes just what is waiting.
std::size_t SerialPort::Read(std::uint8_t* data, std::size_t size, std::int64_t timeoutMs, zel::Clock& clock)
{
    auto* manual = dynamic_cast<zel::ManualClock*>(&clock);
    const std::int64_t deadline = clock.monotonicMs() + std::max<std::int64_t>(timeoutMs, 0);
    std::size_t got = ReadAvailable(data, size);
    while (got < size) {
        const std::int64_t left = deadline - clock.monotonicMs();
        if (left <= 0)
            break;
        if (manual != nullptr) {
            // If bytes come, the clock stays where it was, however long the real wait took. If
            // none come, it moves exactly to the deadline: with 100 ms asked at 1000 it ends at
            // 1100.
            if (!WaitInputOrQuiet()) {
                // The line stayed quiet: the rest of the time passes at once.
                manual->advance(left);
                break;
            }
            got += ReadAvailable(data + got, size - got);
            continue;
        }
        // The clock is asked again after at most 50 ms, as it need not keep step with poll's real
        // time. With 120 ms left the slices are 50, 50 and 20.
        const int slice = static_cast<int>(std::min<std::int64_t>(left, 50));
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, std::max(slice, 1));
        if (r < 0 && errno != EINTR)
            throw SerialError(SerialError::Kind::Failed, m_path + ": poll: " + SystemText(errno), errno);
        // Input is looked at before the hang-up, so bytes sent just before the other side closed
        // are still read.
        if (r > 0 && (p.revents & POLLIN) != 0) {
            got += ReadAvailable(data + got, size - got);
        } else if (r > 0 && (p.revents & (POLLHUP | POLLERR)) != 0) {
            // A pseudo-terminal whose other side is closed: nothing can come; wait out the
            // slice without spinning.
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, std::max(slice, 1));
        }
    }
    return got;
}

// -1 lies outside 0 to 255, so a received 0xFF is not mistaken for a time-out.
int SerialPort::ReadByte(std::int64_t timeoutMs, zel::Clock& clock)
{
    std::uint8_t b = 0;
    return Read(&b, 1, timeoutMs, clock) == 1 ? b : -1;
}

// On a manual clock the peer may still be writing an answer that the caller has given up on. The
// flush therefore waits until the peer is idle, or those bytes would turn up after it as fresh
// input. After kPeerIdleLimitMs of real time it flushes anyway. Without a check or a manual clock
// it flushes at once.
bool SerialPort::PurgeInput()
{
    if (dynamic_cast<zel::ManualClock*>(&zel::Clock::current()) != nullptr) {
        if (const std::function<bool()> idle = PeerCheckOf(m_device)) {
            // Taking the input meanwhile keeps a peer that writes more than the line holds
            // from waiting for room that only a read makes.
            std::uint8_t dropped[4096];
            for (const std::int64_t began = RealMs(); !idle() && RealMs() - began < kPeerIdleLimitMs;) {
                ReadAvailable(dropped, sizeof dropped);
                pollfd p{m_fd, POLLIN, 0};
                ::poll(&p, 1, 2);
            }
        }
    }
    return ::tcflush(m_fd, TCIFLUSH) == 0;
}

LineSettings SerialPort::GetLine() const
{
    termios t{};
    if (::tcgetattr(m_fd, &t) != 0)
        throw SerialError(SerialError::Kind::Failed, m_path + ": " + SystemText(errno), errno);
    LineSettings line;
    // The termios speed constants cannot name a rate such as 31250, so the number comes from
    // termios2; the last rate set here is used if that fails.
    const int bps = detail::GetAnySpeed(m_fd);
    line.bitsPerSecond = bps > 0 ? bps : m_speed;
    switch (t.c_cflag & CSIZE) {
    case CS5: line.dataBits = 5; break;
    case CS6: line.dataBits = 6; break;
    case CS7: line.dataBits = 7; break;
    default: line.dataBits = 8; break;
    }
    // CMSPAR changes what PARODD means: without it the parity is odd or even, with it mark or
    // space. It has to be tested first.
    if ((t.c_cflag & PARENB) == 0)
        line.parity = 'N';
    else if ((t.c_cflag & CMSPAR) != 0)
        line.parity = (t.c_cflag & PARODD) != 0 ? 'M' : 'S';
    else
        line.parity = (t.c_cflag & PARODD) != 0 ? 'O' : 'E';
    line.stopBits = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
    // IXOFF makes this side send the stop character when its input fills up; IXON makes it obey
    // one that it receives.
    line.xonXoffIn = (t.c_iflag & IXOFF) != 0;
    line.xonXoffOut = (t.c_iflag & IXON) != 0;
    line.xonChar = t.c_cc[VSTART];
    line.xoffChar = t.c_cc[VSTOP];
    line.rtsCts = (t.c_cflag & CRTSCTS) != 0;
    return line;
}

// Data bits, stop bits and parity are checked while the new settings exist only in the local copy,
// so a bad value among them throws with the terminal unchanged.
void SerialPort::SetLine(const LineSettings& line)
{
    termios t{};
    if (::tcgetattr(m_fd, &t) != 0)
        throw SerialError(SerialError::Kind::Failed, m_path + ": " + SystemText(errno), errno);
    tcflag_t size = CS8;
    switch (line.dataBits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default:
        throw SerialError(SerialError::Kind::Failed, m_path + ": unsupported data bits " + std::to_string(line.dataBits));
    }
    if (line.stopBits != 1 && line.stopBits != 2)
        throw SerialError(SerialError::Kind::Failed, m_path + ": unsupported stop bits " + std::to_string(line.stopBits));
    // Old parity bits must go first: a PARODD left from odd parity would turn a request for 'E'
    // into odd again.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= size;
    switch (line.parity) {
    case 'N': break;
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    case 'E': t.c_cflag |= PARENB; break;
    case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
    default: throw SerialError(SerialError::Kind::Failed, m_path + ": unsupported parity");
    }
    if (line.stopBits == 2)
        t.c_cflag |= CSTOPB;
    if (line.rtsCts)
        t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (line.xonXoffIn)
        t.c_iflag |= IXOFF;
    if (line.xonXoffOut)
        t.c_iflag |= IXON;
    t.c_cc[VSTART] = line.xonChar;
    t.c_cc[VSTOP] = line.xoffChar;
    // A rate with a constant is set together with the rest. For another, such as 31250, the first
    // call keeps the present rate and SetAnySpeed changes it in a second step, after the frame
    // settings.
    const unsigned constant = SpeedConstant(line.bitsPerSecond);
    if (constant != 0) {
        ::cfsetispeed(&t, constant);
        ::cfsetospeed(&t, constant);
    }
    if (::tcsetattr(m_fd, TCSADRAIN, &t) != 0)
        throw SerialError(SerialError::Kind::Failed, m_path + ": " + SystemText(errno), errno);
    if (constant == 0) {
        if (line.bitsPerSecond <= 0)
            throw SerialError(SerialError::Kind::Failed, m_path + ": unsupported speed");
        if (const int e = detail::SetAnySpeed(m_fd, line.bitsPerSecond); e != 0)
            throw SerialError(SerialError::Kind::Failed, m_path + ": " + SystemText(e), e);
    }
    m_speed = line.bitsPerSecond;
}

// Unlike Write, this stops when the system's queue is full and returns how much it took, which can
// be 0; the caller keeps the rest.
std::size_t SerialPort::WriteSome(const std::uint8_t* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        throw SerialError(SerialError::Kind::Failed, m_path + ": write: " + SystemText(errno), errno);
    }
    return done;
}

// Blocks without a time limit until the output is sent; a signal only starts the wait again.
void SerialPort::Drain()
{
    while (::tcdrain(m_fd) != 0) {
        if (errno != EINTR)
            throw SerialError(SerialError::Kind::Failed, m_path + ": drain: " + SystemText(errno), errno);
    }
}

bool SerialPort::WaitReadable(int ms)
{
    pollfd p{m_fd, POLLIN, 0};
    // A negative time would make poll wait for ever, so it counts as 0.
    const int r = ::poll(&p, 1, std::max(ms, 0));
    return r > 0 && (p.revents & POLLIN) != 0;
}

// True if there are bytes to read, false if none came before the peer was idle or the limit
// passed. Read takes true as a reason to read again at once, so it must not be given for a mere
// hang-up.
bool SerialPort::WaitInputOrQuiet()
{
    // Bytes to read within ms. A terminal that signals input it cannot give (a hang-up) has
    // none: the time is waited out, without spinning.
    const auto inputWithin = [this](int ms) {
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, ms);
        int n = 0;
        // A hang-up can also show as readable, so the bytes are counted; otherwise Read would go
        // round for ever with nothing to take.
        if (r > 0 && (p.revents & POLLIN) != 0 && ::ioctl(m_fd, FIONREAD, &n) == 0 && n > 0)
            return true;
        if (r > 0) {
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, ms);
        }
        return false;
    };
    const std::function<bool()> idle = PeerCheckOf(m_device);
    const std::int64_t began = RealMs();
    // A peer with a check may compute for long and gets up to a minute; without one, silence for
    // the grace time is all there is to go by.
    const std::int64_t limit = idle ? kPeerIdleLimitMs : QuietGraceMs();
    // The peer is asked before the last look at the line: the other way round, an answer written
    // between the two would be missed.
    for (;;) {
        // Once the peer is idle its last answer is on the line, or none is coming.
        if (idle && idle())
            return inputWithin(0);
        const std::int64_t waited = RealMs() - began;
        if (waited >= limit)
            return inputWithin(0);
        // Short steps of 2 ms notice soon that a peer has become idle; without a check 20 ms will
        // do. Arriving bytes end either step early, and the last step is cut to the limit: 250 ms
        // ends with one of about 10.
        if (inputWithin(static_cast<int>(std::min<std::int64_t>(limit - waited, idle ? 2 : 20))))
            return true;
    }
}

// Counts the waiting bytes without taking them. A negative count is made 0, as it would become a
// huge number in size_t.
std::size_t SerialPort::InQueue() const
{
    int n = 0;
    if (::ioctl(m_fd, FIONREAD, &n) != 0)
        throw SerialError(SerialError::Kind::Failed, m_path + ": " + SystemText(errno), errno);
    return static_cast<std::size_t>(std::max(n, 0));
}

}  // namespace zel::serial
