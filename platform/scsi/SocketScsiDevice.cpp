/*
 * Carries each SCSI command over a Unix stream socket as one request and one reply. Execute
 * connects if needed, sends the header and outgoing data, then reads the reply header, the data
 * that fits and the excess, with one deadline for all the reads. WriteAll and ReadAll leave the
 * cause of a failure in m_lastHost and m_lastErrno, from which Execute fills the outcome. A failed
 * command closes the connection, because reply bytes still in the stream would be taken for the
 * next reply.
 */
#include "SocketScsiDevice.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace zel::scsi {

namespace {

// A steady clock keeps deadlines unaffected by changes to the system time.
long long NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Shifting byte by byte gives the same result on any host byte order: 45000 (0xAFC8) becomes C8 AF
// 00 00.
void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t GetLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t GetLe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::size_t kRequestHeader = 36;
constexpr std::size_t kReplyHeader = 48;

}  // namespace

// The lock path is derived from m_path, so m_path must stay declared before m_lock.
SocketScsiDevice::SocketScsiDevice(std::string socketPath)
    : m_path(std::move(socketPath)), m_lock(LockPath(m_path))
{
}

SocketScsiDevice::~SocketScsiDevice() { Disconnect(); }

void SocketScsiDevice::Disconnect()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // The -1 makes a second Disconnect harmless and tells Connect to open a new socket.
        m_fd = -1;
    }
}

bool SocketScsiDevice::Connect()
{
    if (m_fd >= 0)
        return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, since the copy below includes the terminating
    // NUL.
    if (m_path.size() >= sizeof address.sun_path) {
        m_lastErrno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_lastErrno = errno;
        return false;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        // errno is saved before close, which could overwrite it.
        m_lastErrno = errno;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool SocketScsiDevice::WriteAll(const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could end
        // the process. send may take only part of the data, hence the loop.
        const ssize_t n = ::send(m_fd, p, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_lastErrno = errno;
            m_lastHost = ScsiOutcome::kHostNoConnect;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool SocketScsiDevice::ReadAll(void* data, std::size_t size, long long deadlineMs)
{
    auto* p = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        // The time left is worked out anew each round, so interruptions and partial reads do not
        // extend the wait.
        const long long left = deadlineMs - NowMs();
        if (left <= 0) {
            m_lastHost = ScsiOutcome::kHostTimeOut;
            m_lastErrno = ETIMEDOUT;
            return false;
        }
        pollfd pfd{m_fd, POLLIN, 0};
        // poll takes an int, so one wait is capped at 2^30 ms, about 12 days; a longer one simply
        // goes round the loop again.
        const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            m_lastErrno = errno;
            m_lastHost = ScsiOutcome::kHostError;
            return false;
        }
        if (ready == 0)
            continue;
        const ssize_t n = ::recv(m_fd, p, size, 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            m_lastErrno = errno;
            m_lastHost = ScsiOutcome::kHostNoConnect;
            return false;
        }
        // As size is above 0 here, zero bytes can only mean that the peer closed the connection.
        if (n == 0) {
            m_lastErrno = ECONNRESET;
            m_lastHost = ScsiOutcome::kHostNoConnect;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

ScsiOutcome SocketScsiDevice::Execute(const ScsiCommand& command)
{
    ScsiOutcome outcome;
    // Status and sense already taken from a reply stay in the outcome, but the host status and
    // error set here make Good() false. dataInLength stays 0 even if part of the data has reached
    // the caller's area.
    auto fail = [&](std::uint16_t host, int error) {
        Disconnect();
        outcome.hostStatus = host;
        outcome.systemError = error;
        return outcome;
    };
    if (!Connect())
        return fail(ScsiOutcome::kHostNoConnect, m_lastErrno);

    const bool out = command.direction == ScsiDirection::ToDevice;
    const bool in = command.direction == ScsiDirection::FromDevice;
    // Checked before anything is sent; the limit also ensures that both sizes fit their 32-bit
    // header fields.
    if ((out && command.dataOut.size() > kMaxDataLength) || (in && command.dataIn.size() > kMaxDataLength))
        return fail(ScsiOutcome::kHostError, EMSGSIZE);

    std::uint8_t header[kRequestHeader] = {};
    std::memcpy(header, "ZSQ1", 4);
    header[4] = std::min<std::uint8_t>(command.cdbLength, 16);
    header[5] = static_cast<std::uint8_t>(command.direction);
    PutLe32(header + 8, command.timeoutMs);
    // Only the length for the command's own direction is announced; a span set for the other one
    // is ignored.
    PutLe32(header + 12, out ? static_cast<std::uint32_t>(command.dataOut.size()) : 0);
    PutLe32(header + 16, in ? static_cast<std::uint32_t>(command.dataIn.size()) : 0);
    std::copy_n(command.cdb.begin(), header[4], header + 20);
    m_lastHost = ScsiOutcome::kHostNoConnect;
    if (!WriteAll(header, sizeof header))
        return fail(m_lastHost, m_lastErrno);
    if (out && !command.dataOut.empty() && !WriteAll(command.dataOut.data(), command.dataOut.size()))
        return fail(m_lastHost, m_lastErrno);

    // The clock starts once the request is sent. A time-out of 0 becomes 1 ms, because ReadAll
    // fails at once when no time is left.
    const long long deadline = NowMs() + std::max<std::uint32_t>(command.timeoutMs, 1);
    std::uint8_t reply[kReplyHeader];
    if (!ReadAll(reply, sizeof reply, deadline))
        return fail(m_lastHost, m_lastErrno);
    if (std::memcmp(reply, "ZSR1", 4) != 0)
        return fail(ScsiOutcome::kHostError, EPROTO);
    const std::uint32_t dataLength = GetLe32(reply + 12);
    if (dataLength > kMaxDataLength)
        return fail(ScsiOutcome::kHostError, EPROTO);

    outcome.status = reply[4];
    outcome.hostStatus = GetLe16(reply + 6);
    outcome.driverStatus = GetLe16(reply + 8);
    // The sense area is bytes 16 to 47, so a longer announced length is cut to 32 to stay inside
    // the reply.
    outcome.sense.assign(reply + 16, reply + 16 + std::min<std::uint8_t>(reply[5], 32));

    // Store what fits in the caller's area; read and drop the rest.
    const std::size_t capacity = in ? command.dataIn.size() : 0;
    // If 100 bytes arrive for a 36-byte area, 36 are kept, 64 are dropped and overrun is set.
    // Without a data-in phase the capacity is 0, so everything is dropped.
    const std::size_t kept = std::min<std::size_t>(dataLength, capacity);
    if (kept > 0 && !ReadAll(command.dataIn.data(), kept, deadline))
        return fail(m_lastHost, m_lastErrno);
    std::size_t extra = dataLength - kept;
    std::vector<std::uint8_t> sink(std::min<std::size_t>(extra, 65536));
    // The excess must be read to its end, or the next command would find it where its reply header
    // should be.
    while (extra > 0) {
        const std::size_t chunk = std::min(extra, sink.size());
        if (!ReadAll(sink.data(), chunk, deadline))
            return fail(m_lastHost, m_lastErrno);
        extra -= chunk;
    }
    outcome.dataInLength = kept;
    outcome.overrun = dataLength > capacity;
    return outcome;
}

}  // namespace zel::scsi
