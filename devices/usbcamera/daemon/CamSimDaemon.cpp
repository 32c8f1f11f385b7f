/*
 * Serves the simulated cameras over Unix sockets. Start creates the wake pipe and the listeners
 * and must come before Run, whose single poll loop accepts connections and gives each its own
 * thread. Device threads turn binary requests into SimulatedCamera::Handle calls; control threads
 * pass text lines to CamSimControl. m_mutex guards the stop flag and the connection list,
 * m_listenMutex the device listeners. Where locks nest, the order is m_controlMutex,
 * m_listenMutex, m_mutex; another order could deadlock.
 */
#include "CamSimDaemon.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace korvath::sim {

namespace {

// 64 MiB, the limit for either length in a request header, checked before memory is allocated for
// the payload.
constexpr std::uint32_t kMaxData = 64u * 1024u * 1024u;

// Loops because a stream socket may deliver fewer bytes than asked for. End of stream and errors
// both give false, even when part of the data has already arrived.
bool ReadExactly(int fd, void* data, std::size_t size)
{
    auto* p = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteExactly(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an ordinary send error instead of a SIGPIPE.
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::uint32_t Le32(const std::uint8_t* p)
{
    // Built byte by byte, so host byte order and alignment don't matter: 00 01 00 00 gives 256.
    // The casts come before the shifts so that a high p[3] can't overflow a signed int.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A connect succeeds only while a process listens; a socket file left by a dead one refuses it.
// Listen checks the path length first, so the copy here does not cut the path.
bool SomeoneListens(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool live = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return live;
}

}  // namespace

std::vector<std::string> CamSimDaemon::ProfileList(const std::string& profiles)
{
    std::vector<std::string> list;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = profiles.find(',', start);
        // For "a,b" the first turn takes "a" and sets start to 2, the second finds no comma and
        // takes "b". An empty string yields one empty entry, so the list always has at least one
        // element, which the constructor's size() - 1 relies on.
        list.push_back(profiles.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return list;
        start = comma + 1;
    }
}

CamSimDaemon::CamSimDaemon(Options options) : m_options(std::move(options))
{
    if (m_options.cameras < 1 || m_options.cameras > 64)
        throw std::invalid_argument("the number of cameras must be 1 to 64");
    const std::vector<std::string> profiles = ProfileList(m_options.profile);
    for (int i = 0; i < m_options.cameras; ++i) {
        SimulatedCamera::Options cameraOptions;
        // The index is held at the last profile: two profiles and four cameras give 0, 1, 1, 1.
        // Profiles beyond the number of cameras go unused.
        cameraOptions.profile = profiles[std::min<std::size_t>(static_cast<std::size_t>(i), profiles.size() - 1)];
        cameraOptions.pictures = m_options.pictures;
        cameraOptions.fast = m_options.fast;
        cameraOptions.strict = m_options.strict;
        cameraOptions.deviceIndex = i;
        m_cameras.push_back(std::make_shared<SimulatedCamera>(cameraOptions));
    }
    // The control channel's unplug and replug take effect before it answers.
    m_control = std::make_unique<CamSimControl>(m_cameras, [this] { SyncPlugged(); });
    // One slot per camera, where -1 means not listening. The size stays fixed, so a slot's index
    // is also the camera number and the number in the socket's name.
    m_deviceListeners.assign(m_cameras.size(), -1);
}

CamSimDaemon::~CamSimDaemon()
{
    // Covers a daemon whose Start threw halfway or whose Run was never called; after Run the
    // listeners are already -1. Stop comes first so that threads sleeping in Wait wake up before
    // Reap joins them.
    Stop();
    for (std::size_t i = 0; i < m_deviceListeners.size(); ++i)
        if (m_deviceListeners[i] >= 0) {
            ::close(m_deviceListeners[i]);
            ::unlink(DevicePath(static_cast<int>(i)).c_str());
        }
    if (m_controlListener >= 0) {
        ::close(m_controlListener);
        ::unlink(ControlPath().c_str());
    }
    Reap(true);
    for (int fd : m_wake)
        if (fd >= 0)
            ::close(fd);
}

std::string CamSimDaemon::DevicePath(int index) const { return m_options.dir + "/yarv" + std::to_string(index); }
std::string CamSimDaemon::ControlPath() const { return m_options.dir + "/" + kControlName; }

int CamSimDaemon::Listen(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison is >= because the terminating zero must fit as well: with the 108 bytes of
    // Linux, 107 characters is the longest path.
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    struct stat info {};
    // lstat does not follow a symbolic link, so a link at this path counts as "not a socket" and
    // is refused rather than removed.
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            throw std::runtime_error(path + " exists and is not a socket");
        // Only a socket nobody answers on is unlinked; bind would fail on the leftover file.
        if (SomeoneListens(path))
            throw std::runtime_error(path + " is served by another program");
        ::unlink(path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 || ::listen(fd, 16) < 0) {
        // Kept because close may overwrite errno before the message is built.
        const int error = errno;
        ::close(fd);
        throw std::runtime_error("cannot listen on " + path + ": " + std::strerror(error));
    }
    ::chmod(path.c_str(), 0600);
    return fd;
}

void CamSimDaemon::Start()
{
    // A folder made here is private to the user, like the runtime folder it normally lives in.
    std::error_code error;
    // True only when a folder was created, so one that already exists keeps its permissions.
    if (std::filesystem::create_directories(m_options.dir, error))
        ::chmod(m_options.dir.c_str(), 0700);
    if (error)
        throw std::runtime_error("cannot create " + m_options.dir + ": " + error.message());
    // Non-blocking, so that Stop can't hang on a full pipe however often it is called.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) < 0)
        throw std::runtime_error("pipe failed");
    // The control socket goes first: a second daemon on the same folder fails here, before it has
    // touched a device socket.
    m_controlListener = Listen(ControlPath());
    for (std::size_t i = 0; i < m_cameras.size(); ++i)
        m_deviceListeners[i] = Listen(DevicePath(static_cast<int>(i)));
}

void CamSimDaemon::Stop()
{
    {
        // The flag is set under the mutex so that a thread between testing it and going to sleep
        // in Wait can't miss the notification.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_stopping.notify_all();
    if (m_wake[1] >= 0) {
        const char byte = 1;
        // Wakes poll at once instead of at its next timeout. The byte is never read, and m_stop is
        // never reset, so a stopped daemon can't be run again.
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
    }
}

bool CamSimDaemon::Wait(std::chrono::milliseconds ms)
{
    std::unique_lock lock(m_mutex);
    // wait_for returns the predicate's value: true as soon as m_stop is set, false once the full
    // time has passed. The negation makes true mean "waited to the end".
    return !m_stopping.wait_for(lock, ms, [this] { return m_stop; });
}

void CamSimDaemon::Run(int stopFd)
{
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({m_wake[0], POLLIN, 0});
        if (stopFd >= 0)
            fds.push_back({stopFd, POLLIN, 0});
        fds.push_back({m_controlListener, POLLIN, 0});
        // With a stopFd the order is wake, stop, control, devices, so firstDevice is 3; without
        // one it is 2. The control listener is at firstDevice - 1 either way.
        const std::size_t firstDevice = fds.size();
        std::vector<int> listeners;
        {
            std::lock_guard lock(m_listenMutex);
            // Polls a copy, because a control thread may close or reopen listeners while poll
            // sleeps and the lock must not be held that long.
            listeners = m_deviceListeners;
        }
        for (int fd : listeners)
            fds.push_back({fd, POLLIN, 0});  // a closed listener (-1) is skipped by poll
        // The 50 ms limit bounds how long finished connections and a failed relisten wait for the
        // housekeeping at the end of the turn.
        const int ready = ::poll(fds.data(), fds.size(), 50);
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                break;
        }
        if (ready < 0 && errno != EINTR)
            break;
        if (stopFd >= 0 && (fds[1].revents & POLLIN) != 0)
            break;
        if (ready > 0) {
            if ((fds[firstDevice - 1].revents & POLLIN) != 0)
                Accept(m_controlListener, -1);
            for (std::size_t i = 0; i < listeners.size(); ++i) {
                if ((fds[firstDevice + i].revents & POLLIN) == 0)
                    continue;
                std::lock_guard lock(m_listenMutex);
                // Skips a listener that was closed or replaced since the poll. These sockets
                // block, so accepting with nobody waiting would stall the loop with the lock held.
                if (m_deviceListeners[i] == listeners[i])
                    Accept(m_deviceListeners[i], static_cast<int>(i));
            }
        }
        SyncPlugged();
        Reap(false);
    }
    // Run may have ended through stopFd, without a call to Stop; the flag must be set before Reap
    // joins threads that sleep in Wait.
    Stop();
    {
        std::lock_guard lock(m_listenMutex);
        for (std::size_t i = 0; i < m_deviceListeners.size(); ++i)
            if (m_deviceListeners[i] >= 0) {
                ::close(m_deviceListeners[i]);
                // Marks the slot as done, so the destructor neither closes a reused descriptor nor
                // unlinks the path again.
                m_deviceListeners[i] = -1;
                ::unlink(DevicePath(static_cast<int>(i)).c_str());
            }
    }
    if (m_controlListener >= 0) {
        ::close(m_controlListener);
        m_controlListener = -1;
        ::unlink(ControlPath().c_str());
    }
    Reap(true);
}

void CamSimDaemon::Accept(int listenFd, int device)
{
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->device = device;
    // The vector stores pointers, so this reference stays valid when the vector grows or moves its
    // elements.
    Connection& c = *connection;
    {
        std::lock_guard lock(m_mutex);
        m_connections.push_back(std::move(connection));
    }
    c.thread = std::thread([this, &c] {
        if (c.device >= 0)
            ServeDevice(c);
        else
            ServeControl(c);
        // Set last, so that when Reap(false) sees it the join takes hardly any time.
        c.done = true;
    });
}

// Compares each camera's state with its listener and acts only on a difference, so the main loop
// and control threads can both call it repeatedly.
void CamSimDaemon::SyncPlugged()
{
    std::lock_guard listenLock(m_listenMutex);
    for (std::size_t i = 0; i < m_cameras.size(); ++i) {
        const bool plugged = m_cameras[i]->Plugged();
        const std::string path = DevicePath(static_cast<int>(i));
        if (!plugged && m_deviceListeners[i] >= 0) {
            ::close(m_deviceListeners[i]);
            m_deviceListeners[i] = -1;
            ::unlink(path.c_str());
            std::lock_guard lock(m_mutex);
            for (auto& c : m_connections)
                if (c->device == static_cast<int>(i) && !c->done)
                    ::shutdown(c->fd, SHUT_RDWR);
        } else if (plugged && m_deviceListeners[i] < 0) {
            try {
                m_deviceListeners[i] = Listen(path);
            } catch (const std::exception&) {
                // tried again on the next turn
            }
        }
    }
}

void CamSimDaemon::Reap(bool all)
{
    // Connections are moved out and joined without m_mutex, since a thread that is ending may
    // still need that lock in Wait or SyncPlugged.
    std::vector<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if (all && !(*it)->done)
                ::shutdown((*it)->fd, SHUT_RDWR);
            if (all || (*it)->done) {
                finished.push_back(std::move(*it));
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : finished) {
        if (c->thread.joinable())
            c->thread.join();
        ::close(c->fd);
    }
}

void CamSimDaemon::ServeDevice(Connection& connection)
{
    SimulatedCamera& camera = *m_cameras[static_cast<std::size_t>(connection.device)];
    std::vector<std::uint8_t> out;
    for (;;) {
        std::uint8_t header[36];
        // Layout: tag at 0, command length at 4, direction at 5, payload length at 12, expected
        // answer length at 16, command at 20. The 16-byte command limit fits exactly: 20 + 16 =
        // 36.
        if (!ReadExactly(connection.fd, header, sizeof header))
            return;
        const std::uint32_t outLength = Le32(header + 12);
        const std::uint32_t inLength = Le32(header + 16);
        // A bad header closes the connection without an answer, because the start of the next
        // request could no longer be found in the stream.
        if (std::memcmp(header, "ZSQ1", 4) != 0 || header[4] > 16 || header[5] > 2 || outLength > kMaxData ||
            inLength > kMaxData)
            return;
        out.resize(outLength);
        if (outLength > 0 && !ReadExactly(connection.fd, out.data(), outLength))
            return;
        SimReply reply;
        try {
            reply = camera.Handle(std::span<const std::uint8_t>(header + 20, header[4]), out,
                                  header[5] == 2 ? inLength : 0);
        } catch (const std::exception&) {
            reply = SimReply{};
            reply.status = 0x02;
            // Fixed-format sense data: the 10 in the eighth byte counts the bytes after it, giving
            // 8 + 10 = 18.
            reply.sense = {0x70, 0, 0x04, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x44, 0, 0, 0, 0, 0};  // hardware error
        }
        if (reply.hostStatus == 1)
            return;  // unplugged: the connection breaks
        if (reply.delay.count() > 0 && !Wait(reply.delay))
            return;
        std::uint8_t answer[48] = {};
        std::memcpy(answer, "ZSR1", 4);
        answer[4] = reply.status;
        // The answer has 16 bytes of fields and room for 32 of sense data, so longer sense is cut.
        answer[5] = static_cast<std::uint8_t>(std::min<std::size_t>(reply.sense.size(), 32));
        answer[6] = static_cast<std::uint8_t>(reply.hostStatus);
        answer[7] = static_cast<std::uint8_t>(reply.hostStatus >> 8);
        PutLe32(answer + 12, static_cast<std::uint32_t>(reply.data.size()));
        std::memcpy(answer + 16, reply.sense.data(), answer[5]);
        if (!WriteExactly(connection.fd, answer, sizeof answer) ||
            (!reply.data.empty() && !WriteExactly(connection.fd, reply.data.data(), reply.data.size())))
            return;
    }
}

void CamSimDaemon::ServeControl(Connection& connection)
{
    std::string buffer;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(connection.fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        // A chunk may hold part of a line or several. After "a\nb", "a" is handled and "b" waits
        // for the rest of its line.
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = buffer.find('\n')) != std::string::npos) {
            const std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
            std::string answer;
            {
                // Requests from several control connections run one at a time. The answer is sent
                // after the lock is released, so a slow reader doesn't hold up the others.
                std::lock_guard lock(m_controlMutex);
                answer = m_control->Handle(line);
            }
            answer += '\n';
            if (!WriteExactly(connection.fd, answer.data(), answer.size()))
                return;
        }
        // Complete lines are already gone from the buffer, so this limits only an unfinished one.
        if (buffer.size() > 1024 * 1024)
            return;  // no line is that long
    }
}

}  // namespace korvath::sim
