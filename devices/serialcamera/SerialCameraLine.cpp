#include "SerialCameraLine.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

#include <filesystem>

namespace korvath::serialsim {

SerialCameraLine::SerialCameraLine(std::shared_ptr<SimulatedSerialCamera> camera, const std::string& folder,
                                   const std::string& linkName)
    : m_camera(std::move(camera))
{
    char name[256] = {};
    int slave = -1;
    if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("cannot make a pseudo-terminal");
    m_slavePath = name;
    m_slaveKeep = slave;  // kept open so the line never hangs up between two hosts
    for (int fd : {m_master, slave}) {
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot make a pipe");
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];
    if (!folder.empty() && !linkName.empty()) {
        std::filesystem::create_directories(folder);
        m_linkPath = folder + "/" + linkName;
        std::error_code ignored;
        std::filesystem::remove(m_linkPath, ignored);
        std::filesystem::create_symlink(m_slavePath, m_linkPath);
    }
    m_thread = std::thread([this] { Run(); });
}

SerialCameraLine::~SerialCameraLine()
{
    m_stop = true;
    const char b = 1;
    (void)::write(m_wakeWrite, &b, 1);
    if (m_thread.joinable())
        m_thread.join();
    Unplug();
    ::close(m_master);
    ::close(m_slaveKeep);
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
}

void SerialCameraLine::Unplug()
{
    if (!m_linkPath.empty()) {
        std::error_code ignored;
        std::filesystem::remove(m_linkPath, ignored);
    }
}

void SerialCameraLine::Run()
{
    std::uint8_t buffer[8192];
    while (!m_stop) {
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        const int r = ::poll(fds, 2, 200);
        if (r < 0 && errno != EINTR)
            break;
        if (fds[1].revents != 0)
            break;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        std::vector<CameraOutput> outputs;
        {
            std::lock_guard lock(m_mutex);
            outputs = m_camera->Receive(buffer, static_cast<std::size_t>(n));
        }
        for (const CameraOutput& o : outputs) {
            if (o.delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(o.delayMs));
            std::size_t done = 0;
            while (done < o.bytes.size() && !m_stop) {
                const ssize_t w = ::write(m_master, o.bytes.data() + done, o.bytes.size() - done);
                if (w > 0) {
                    done += static_cast<std::size_t>(w);
                } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
                    pollfd p{m_master, POLLOUT, 0};
                    ::poll(&p, 1, 50);
                } else {
                    break;
                }
            }
        }
    }
}

}  // namespace korvath::serialsim
