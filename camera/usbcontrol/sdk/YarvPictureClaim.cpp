#include "YarvPictureClaim.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

YarvPictureClaim::System DefaultSystem()
{
    YarvPictureClaim::System system;
    system.nowMs = [] {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    };
    system.pid = [] { return static_cast<int>(::getpid()); };
    system.alive = [](int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); };
    return system;
}

}  // namespace

YarvPictureClaim::YarvPictureClaim(std::string path, std::uint32_t lapseMs)
    : YarvPictureClaim(std::move(path), lapseMs, DefaultSystem())
{
}

YarvPictureClaim::YarvPictureClaim(std::string path, std::uint32_t lapseMs, System system)
    : m_path(std::move(path)), m_lapseMs(lapseMs), m_system(std::move(system))
{
    const System fallback = DefaultSystem();
    if (!m_system.nowMs)
        m_system.nowMs = fallback.nowMs;
    if (!m_system.pid)
        m_system.pid = fallback.pid;
    if (!m_system.alive)
        m_system.alive = fallback.alive;
}

YarvPictureClaim::~YarvPictureClaim()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool YarvPictureClaim::Open()
{
    if (m_fd >= 0)
        return true;
    if (m_path.empty())
        return false;
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

YarvPictureClaim::Record YarvPictureClaim::Read()
{
    Record record;
    char text[160] = {};
    const ssize_t n = ::pread(m_fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return record;
    Record parsed;
    if (std::sscanf(text, "%lld %lld %lld %lld %lld %lld", &parsed.pid, &parsed.generation, &parsed.lastUse,
                    &parsed.waiter, &parsed.waiterMs, &parsed.changer) == 6)
        record = parsed;
    return record;
}

void YarvPictureClaim::Write(const Record& record)
{
    char text[160];
    const int n = std::snprintf(text, sizeof text, "%lld %lld %lld %lld %lld %lld\n", record.pid, record.generation,
                                record.lastUse, record.waiter, record.waiterMs, record.changer);
    if (n <= 0)
        return;
    if (::pwrite(m_fd, text, static_cast<std::size_t>(n), 0) == n)
        (void)::ftruncate(m_fd, n);
}

bool YarvPictureClaim::Ours(const Record& record) const
{
    return m_generation != 0 && record.pid == m_system.pid() && record.generation == m_generation;
}

bool YarvPictureClaim::Admit(int select, bool mayYield)
{
    const std::lock_guard guard(m_mutex);
    if (!Open())
        return true;  // no record can be kept: the per-operation lock is all there is
    Record record = Read();
    const long long me = m_system.pid();
    const long long now = m_system.nowMs();
    bool changed = false;
    if (record.pid != 0 && record.pid != me) {
        if (m_system.alive(static_cast<int>(record.pid)) && now - record.lastUse < m_lapseMs) {
            record.waiter = me;
            record.waiterMs = now;
            Write(record);
            return false;
        }
        // Another program's claim that lapsed, or whose program has ended, is void.
        record.pid = 0;
        record.changer = me;
        changed = true;
    }
    if (select >= 0 && mayYield) {
        const bool continuing = Ours(record) && select == m_picture;
        const bool waiting = record.waiter != 0 && record.waiter != me && now - record.waiterMs < kWaiterFreshMs &&
                             m_system.alive(static_cast<int>(record.waiter));
        if (!continuing && waiting) {
            // A new sequence: the program that waits goes first.
            if (record.pid == me) {
                record.pid = 0;
                record.changer = me;
            }
            m_generation = 0;
            m_picture = -1;
            Write(record);
            return false;
        }
    }
    if (record.waiter == me) {
        record.waiter = 0;
        record.waiterMs = 0;
        changed = true;
    }
    if (changed)
        Write(record);
    return true;
}

void YarvPictureClaim::Take(int picture)
{
    const std::lock_guard guard(m_mutex);
    if (!Open())
        return;
    Record record = Read();
    record.pid = m_system.pid();
    record.changer = record.pid;
    record.generation += 1;
    record.lastUse = m_system.nowMs();
    m_generation = record.generation;
    m_picture = picture;
    Write(record);
}

bool YarvPictureClaim::Lost()
{
    const std::lock_guard guard(m_mutex);
    if (m_generation == 0 || !Open())
        return false;
    const Record record = Read();
    if (Ours(record) || record.changer == m_system.pid())
        return false;
    m_generation = 0;
    m_picture = -1;
    return true;
}

void YarvPictureClaim::Touch()
{
    const std::lock_guard guard(m_mutex);
    if (m_generation == 0 || !Open())
        return;
    Record record = Read();
    if (!Ours(record))
        return;
    record.lastUse = m_system.nowMs();
    Write(record);
}

void YarvPictureClaim::End()
{
    const std::lock_guard guard(m_mutex);
    if (m_generation == 0 || !Open())
        return;
    Record record = Read();
    if (Ours(record)) {
        record.pid = 0;
        record.changer = m_system.pid();
        Write(record);
    }
    m_generation = 0;
    m_picture = -1;
}
