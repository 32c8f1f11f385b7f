#pragma once
// A reader of a named pipe in a thread of its own, until its writer closes it. The reader is
// open before the writer comes (a writer that opens without blocking is never refused for
// want of one); before any writer came it waits, afterwards an end of the pipe ends it.
#include <QByteArray>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace lumbratest {

class PipeReader {
public:
    explicit PipeReader(const QString& path)
    {
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd >= 0)
            m_thread = std::thread([this] {
                char buf[65536];
                for (;;) {
                    pollfd p{m_fd, POLLIN, 0};
                    if (::poll(&p, 1, 120000) <= 0)
                        break;
                    const ssize_t n = ::read(m_fd, buf, sizeof buf);
                    if (n < 0 && errno == EAGAIN)
                        continue;
                    if (n <= 0)
                        break;
                    m_bytes.append(buf, n);
                }
            });
    }
    explicit PipeReader(const std::string& path) : PipeReader(QString::fromStdString(path)) {}
    ~PipeReader() { Wait(); }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    // Everything read, once the writer has gone.
    QByteArray Wait()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return m_bytes;
    }

private:
    int m_fd = -1;
    QByteArray m_bytes;
    std::thread m_thread;
};

}  // namespace lumbratest
