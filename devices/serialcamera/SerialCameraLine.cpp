/*
 * Puts a simulated camera behind a pseudo-terminal, so that a host can open it like a serial port.
 * One thread waits on the master side, hands what it reads to the camera under m_mutex and writes
 * the answers back, held to the line speed when pacing is on. A symlink gives the slave side a
 * chosen name; unplugging removes it and makes the thread discard traffic. A pipe wakes the thread
 * for shutdown, and Idle tells the port's peer check whether an answer may still be on its way.
 */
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

#include "SerialPort.h"
#include "automation/Clock.h"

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
    // Raw mode keeps the terminal layer from echoing bytes or translating them, such as CR to LF,
    // which would corrupt binary blocks. Close-on-exec keeps started programs from inheriting the
    // line.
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
    m_folder = folder;
    m_linkName = linkName;
    Replug();
    // Started only once the master and the pipe exist, because Run polls both at once.
    m_thread = std::thread([this] { Run(); });
    zel::serial::SerialPort::SetPeerIdleCheck(m_slavePath, [this] { return Idle(); });
}

SerialCameraLine::~SerialCameraLine()
{
    // The check captures this, so it is withdrawn first. The flag and the pipe byte then end the
    // thread, and the descriptors are closed only after the join because Run and Serve use them
    // until they return.
    zel::serial::SerialPort::SetPeerIdleCheck(m_slavePath, {});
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
    // The pseudo-terminal itself stays open, so a host already connected sees silence instead of a
    // hang-up.
    m_unplugged = true;
    if (!m_linkPath.empty()) {
        std::error_code ignored;
        std::filesystem::remove(m_linkPath, ignored);
    }
}

void SerialCameraLine::Replug()
{
    if (!m_folder.empty() && !m_linkName.empty()) {
        std::filesystem::create_directories(m_folder);
        m_linkPath = m_folder + "/" + m_linkName;
        std::error_code ignored;
        // Creating a symlink fails when the name is taken, so a leftover link goes first.
        std::filesystem::remove(m_linkPath, ignored);
        std::filesystem::create_symlink(m_slavePath, m_linkPath);
    }
    m_unplugged = false;
}

void SerialCameraLine::RecordTranscript(bool on)
{
    std::lock_guard lock(m_transcriptMutex);
    m_recording = on;
    // Switching off clears the list too, so a transcript must be taken before recording is
    // stopped.
    m_transcript.clear();
}

std::vector<SerialCameraLine::TranscriptRecord> SerialCameraLine::TakeTranscript()
{
    std::lock_guard lock(m_transcriptMutex);
    std::vector<TranscriptRecord> out;
    out.swap(m_transcript);
    return out;
}

bool SerialCameraLine::Idle() const
{
    // In this order: bytes of the host the thread has not taken yet show on the master side;
    // once it has taken them it is busy until their answers are written.
    pollfd p{m_master, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0)
        return false;
    return !m_busy;
}

void SerialCameraLine::Run()
{
    std::uint8_t buffer[8192];
    while (!m_stop) {
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        // The 200 ms limit makes the loop look at m_stop again even when no byte arrives.
        const int r = ::poll(fds, 2, 200);
        if (r < 0 && errno != EINTR)
            break;
        if (fds[1].revents != 0)
            break;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        // Raised before Serve reads. Raised any later, Idle could find the master empty and the
        // flag still down while an answer is being prepared.
        m_busy = true;
        Serve(buffer, sizeof buffer);
        m_busy = false;
    }
}

void SerialCameraLine::Serve(std::uint8_t* buffer, std::size_t capacity)
{
    const ssize_t n = ::read(m_master, buffer, capacity);
    if (n <= 0)
        return;
    if (m_unplugged)
        return;  // a pulled cable: nothing reaches the camera
    {
        std::lock_guard lock(m_transcriptMutex);
        if (m_recording && m_transcript.size() < 1000000)
            m_transcript.push_back({zel::Clock::current().monotonicMs(), '>',
                                    std::vector<std::uint8_t>(buffer, buffer + n)});
    }
    std::vector<CameraOutput> outputs;
    int bitsPerSecond = 19200;
    {
        std::lock_guard lock(m_mutex);
        outputs = m_camera->Receive(buffer, static_cast<std::size_t>(n));
        // Code 5 gives 115200; a code outside 0 to 6 falls back to 19200.
        static const int speeds[] = {19200, 9600, 19200, 38400, 57600, 115200, 230400};
        const int code = m_camera->LineSpeedCode();
        bitsPerSecond = code >= 0 && code <= 6 ? speeds[code] : 19200;
    }
    // m_mutex is already released here, so delays and paced writes do not keep others from the
    // camera.
    for (const CameraOutput& o : outputs) {
        if (o.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(o.delayMs));
        // The cable may have been pulled during the delay; this answer and those after it are then
        // dropped.
        if (m_unplugged)
            break;
        const auto started = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(m_transcriptMutex);
            if (m_recording && m_transcript.size() < 1000000)
                m_transcript.push_back({zel::Clock::current().monotonicMs(), '<', o.bytes});
        }
        std::size_t done = 0;
        while (done < o.bytes.size() && !m_stop) {
            // Paced: at most the bytes the line has carried since the answer began.
            std::size_t room = o.bytes.size() - done;
            if (m_pacing) {
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                // A byte takes ten bits on the line, with its start and stop bits. At 19200, 100
                // ms carry 192 bytes, so up to 193 may have gone; the extra one lets the first
                // byte out at once.
                const auto carried = static_cast<std::size_t>(seconds * bitsPerSecond / 10.0) + 1;
                if (carried <= done) {
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                    continue;
                }
                room = std::min(room, carried - done);
            }
            const ssize_t w = ::write(m_master, o.bytes.data() + done, room);
            if (w > 0) {
                done += static_cast<std::size_t>(w);
            } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
                // The master is non-blocking, so a full buffer shows as EAGAIN. Waiting at most 50
                // ms for room lets the loop check m_stop again.
                pollfd p{m_master, POLLOUT, 0};
                ::poll(&p, 1, 50);
            } else {
                // Gives up the rest of this answer only; the next one is still tried.
                break;
            }
        }
    }
}

}  // namespace korvath::serialsim
