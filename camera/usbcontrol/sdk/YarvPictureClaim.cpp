#include "YarvPictureClaim.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "YarvError.h"

namespace {

// The inode number of one of this process's namespaces; 0 where the system does not show it.
long long NamespaceId(const char* name)
{
    struct stat info {};
    if (::stat((std::string("/proc/self/ns/") + name).c_str(), &info) != 0)
        return 0;
    return static_cast<long long>(info.st_ino);
}

std::string BootId()
{
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id.empty() ? std::string("unknown") : id;
}

// Field 22 of /proc/<pid>/stat: when the process started, in clock ticks after boot. The
// command name (field 2) may hold blanks and parentheses, so fields count from its last ")".
long long ProcessStart(int pid)
{
    if (pid <= 0)
        return 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return 0;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::size_t at = close + 1;
    for (int field = 3; field <= 22; ++field) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos)
            return 0;
        const std::size_t end = line.find(' ', at);
        if (field == 22) {
            const std::string_view digits = std::string_view(line).substr(at, end - at);
            long long start = 0;
            const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), start);
            return error == std::errc() && stop == digits.data() + digits.size() && start > 0 ? start : 0;
        }
        at = end;
    }
    return 0;
}

}  // namespace

YarvPictureClaim::System YarvPictureClaim::ThisProcess()
{
    YarvPictureClaim::System system;
    system.nowMs = [] {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    };
    system.wallMs = [] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    };
    system.pid = [] { return static_cast<int>(::getpid()); };
    system.alive = [](int pid) {
        return pid > 0 && pid <= YarvClaimRecord::kMaxPid && (::kill(pid, 0) == 0 || errno == EPERM);
    };
    system.startTime = ProcessStart;
    system.clock = [] {
        static const std::string clock = BootId() + ":" + std::to_string(NamespaceId("time"));
        return clock;
    };
    system.pidSpace = [] { return NamespaceId("pid"); };
    system.user = [] { return ::getuid(); };
    return system;
}

namespace {

const char* KindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return "is a link";
    if (S_ISDIR(mode))
        return "is a folder";
    if (S_ISFIFO(mode))
        return "is a named pipe";
    if (S_ISSOCK(mode))
        return "is a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device";
    return "is not a file";
}

long long Next(long long generation) { return generation >= YarvClaimRecord::kMaxNumber ? 1 : generation + 1; }

}  // namespace

YarvPictureClaim::YarvPictureClaim(std::string path, std::uint32_t lapseMs)
    : YarvPictureClaim(std::move(path), lapseMs, ThisProcess())
{
}

YarvPictureClaim::YarvPictureClaim(std::string path, std::uint32_t lapseMs, System system)
    : m_path(std::move(path)), m_lapseMs(lapseMs), m_system(std::move(system))
{
    // What a test leaves out is this process's own answer.
    const System own = ThisProcess();
    const auto fill = [](auto& answer, const auto& ownAnswer) {
        if (!answer)
            answer = ownAnswer;
    };
    fill(m_system.nowMs, own.nowMs);
    fill(m_system.wallMs, own.wallMs);
    fill(m_system.pid, own.pid);
    fill(m_system.alive, own.alive);
    fill(m_system.startTime, own.startTime);
    fill(m_system.clock, own.clock);
    fill(m_system.pidSpace, own.pidSpace);
    fill(m_system.user, own.user);
    m_clock = m_system.clock();
    if (m_clock.empty())
        m_clock = "unknown";
    m_pidSpace = m_system.pidSpace();
}

YarvPictureClaim::~YarvPictureClaim()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void YarvPictureClaim::Refuse(std::string reason)
{
    const std::lock_guard guard(m_mutex);
    m_refusal = std::move(reason);
}

bool YarvPictureClaim::Open()
{
    if (!m_refusal.empty()) {
        m_problem = m_refusal;
        return false;
    }
    const std::string prefix = "another program may be using the camera: its claim file " + m_path + " ";
    if (m_path.empty()) {
        m_problem = "another program may be using the camera: its claim file has no name";
        return false;
    }
    // The file this program holds open must still be the one at the path: one put there in
    // its place (or none) is looked at anew.
    struct stat atPath {};
    const bool there = ::lstat(m_path.c_str(), &atPath) == 0;
    if (m_fd >= 0) {
        struct stat held {};
        if (there && ::fstat(m_fd, &held) == 0 && held.st_dev == atPath.st_dev && held.st_ino == atPath.st_ino &&
            S_ISREG(atPath.st_mode) && atPath.st_nlink == 1 && atPath.st_uid == m_system.user())
            return true;
        ::close(m_fd);
        m_fd = -1;
    }
    if (there && !S_ISREG(atPath.st_mode)) {
        m_problem = prefix + KindOf(atPath.st_mode);
        return false;
    }
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        const int error = errno;
        m_problem = prefix + (error == ELOOP ? std::string("is a link")
                                             : error == EISDIR ? std::string("is a folder")
                                                               : "cannot be opened (" + std::string(std::strerror(error)) + ")");
        return false;
    }
    struct stat info {};
    std::string problem;
    if (::fstat(fd, &info) != 0)
        problem = prefix + "cannot be read (" + std::strerror(errno) + ")";
    else if (!S_ISREG(info.st_mode))
        problem = prefix + KindOf(info.st_mode);
    else if (info.st_nlink != 1)
        problem = prefix + "has another name (a hard link)";
    else if (info.st_uid != m_system.user())
        problem = prefix + "belongs to another user";
    if (!problem.empty()) {
        ::close(fd);
        m_problem = problem;
        return false;
    }
    m_fd = fd;
    m_problem.clear();
    return true;
}

YarvPictureClaim::Record YarvPictureClaim::Read()
{
    char text[YarvClaimRecord::kMaxLine + 1] = {};
    const ssize_t n = ::pread(m_fd, text, sizeof text, 0);
    if (n <= 0)
        return Record{};
    std::optional<Record> parsed = YarvClaimRecord::Parse(std::string_view(text, static_cast<std::size_t>(n)));
    // A line that cannot be read holds no claim.
    if (!parsed)
        return Record{};
    // Numbers of another boot mean nothing here: its claim and its waiter have lapsed. One of
    // another time namespace of this boot is judged by its wall clock (Stands).
    if (!SameClock(*parsed) && !SameBoot(*parsed)) {
        Record lapsed;
        lapsed.generation = parsed->generation;
        return lapsed;
    }
    return *parsed;
}

void YarvPictureClaim::Write(const Record& record)
{
    const std::string text = record.Format();
    if (::pwrite(m_fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
        (void)::ftruncate(m_fd, static_cast<off_t>(text.size()));
}

void YarvPictureClaim::Remember(const Record& record)
{
    m_seen = true;
    m_seenGeneration = record.generation;
    m_seenChanger = record.changer;
}

bool YarvPictureClaim::SameClock(const Record& record) const { return record.clock.empty() || record.clock == m_clock; }

namespace {

// The boot id of a clock's identity "<boot id>:<time namespace>".
std::string_view BootOf(std::string_view clock) { return clock.substr(0, clock.find(':')); }

}  // namespace

bool YarvPictureClaim::SameBoot(const Record& record) const
{
    const std::string_view boot = BootOf(m_clock);
    return !record.clock.empty() && boot != "unknown" && !boot.empty() && BootOf(record.clock) == boot;
}

bool YarvPictureClaim::WaiterFresh(const Record& record, long long now) const
{
    if (record.waiterMs <= now && now - record.waiterMs < kWaiterFreshMs)
        return true;
    // A waiter of another time namespace looks on a monotonic clock of its own: its wall time
    // tells.
    if (record.waiterWallMs == 0)
        return false;
    const long long wall = m_system.wallMs();
    return record.waiterWallMs <= wall && wall - record.waiterWallMs < kWaiterFreshMs;
}

bool YarvPictureClaim::SameSpace(const Record& record) const
{
    return record.pidSpace == 0 || m_pidSpace == 0 || record.pidSpace == m_pidSpace;
}

bool YarvPictureClaim::Mine(const Record& record) const
{
    return record.pid == m_system.pid() && SameSpace(record);
}

bool YarvPictureClaim::Ours(const Record& record) const
{
    return m_generation != 0 && Mine(record) && record.generation == m_generation;
}

bool YarvPictureClaim::Stands(const Record& record, long long now, long long* until) const
{
    if (record.pid == 0)
        return false;
    const bool sameClock = SameClock(record);
    if (sameClock) {
        if (record.lastUse > now || now - record.lastUse >= m_lapseMs)
            return false;
        if (until != nullptr)
            *until = record.lastUse + m_lapseMs;
    } else {
        // Another time namespace of this boot: its monotonic times mean nothing here, its
        // wall time does. A wall time more than the lapse ahead of now is no use; a step of
        // the wall clock may end the wait early (the wait itself is bounded on this clock).
        const long long wall = m_system.wallMs();
        if (record.wallMs == 0 || record.wallMs > wall + m_lapseMs || wall - record.wallMs >= m_lapseMs)
            return false;
        if (until != nullptr)
            *until = now + (record.wallMs + m_lapseMs - wall);
    }
    // A holder of another pid namespace cannot be looked at: its claim stands until it lapses.
    if (!SameSpace(record))
        return true;
    if (!m_system.alive(static_cast<int>(record.pid)))
        return false;
    // The same number given to a newer process is not the holder. Start times read in another
    // time namespace are shifted by its boot-time offset: compared only on the same clock.
    if (sameClock && record.holderStart != 0) {
        const long long start = m_system.startTime(static_cast<int>(record.pid));
        if (start != 0 && start != record.holderStart)
            return false;
    }
    return true;
}

void YarvPictureClaim::Sign(Record& record) const
{
    record.clock = m_clock;
    record.pidSpace = m_pidSpace;
    record.holderStart = record.pid == m_system.pid() ? m_system.startTime(m_system.pid()) : 0;
}

bool YarvPictureClaim::Admit(int select, bool mayYield)
{
    const std::lock_guard guard(m_mutex);
    if (!Open())
        throw YarvError(YARV_CAMERA_BUSY, m_problem);
    Record record = Read();
    const long long me = m_system.pid();
    const long long now = m_system.nowMs();
    bool changed = false;
    if (record.pid != 0 && !Mine(record)) {
        if (Stands(record, now, &m_standsUntil)) {
            record.waiter = me;
            record.waiterMs = now;
            record.waiterWallMs = m_system.wallMs();
            Write(record);
            return false;
        }
        // Another program's claim that lapsed, or whose program has ended, is void.
        record.pid = 0;
        record.changer = me;
        Sign(record);
        changed = true;
    }
    if (select >= 0 && mayYield) {
        const bool continuing = Ours(record) && select == m_picture;
        const bool waiting = record.waiter != 0 && record.waiter != me && WaiterFresh(record, now) &&
                             m_system.alive(static_cast<int>(record.waiter));
        if (!continuing && waiting) {
            // A new sequence: the program that waits goes first.
            if (Mine(record)) {
                record.pid = 0;
                record.changer = me;
                Sign(record);
            }
            m_generation = 0;
            m_picture = -1;
            m_standsUntil = now;
            Write(record);
            return false;
        }
    }
    if (record.waiter == me) {
        record.waiter = 0;
        record.waiterMs = 0;
        record.waiterWallMs = 0;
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
    record.generation = Next(record.generation);
    record.lastUse = m_system.nowMs();
    record.wallMs = m_system.wallMs();
    Sign(record);
    m_generation = record.generation;
    m_picture = picture;
    Write(record);
    Remember(record);
}

bool YarvPictureClaim::Lost()
{
    const std::lock_guard guard(m_mutex);
    if (m_generation == 0)
        return false;
    if (Open()) {
        const Record record = Read();
        if (Ours(record) || (record.changer == m_system.pid() && SameSpace(record)))
            return false;
    }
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
    record.wallMs = m_system.wallMs();
    Write(record);
    Remember(record);
}

void YarvPictureClaim::End(bool changedPictures)
{
    const std::lock_guard guard(m_mutex);
    if (m_generation == 0 && !changedPictures)
        return;
    m_picture = -1;
    if (!Open()) {
        m_generation = 0;
        return;
    }
    Record record = Read();
    const bool held = Ours(record);
    m_generation = 0;
    if (!held && !changedPictures) {
        Remember(record);
        return;
    }
    if (held)
        record.pid = 0;
    record.changer = m_system.pid();
    if (changedPictures)
        record.generation = Next(record.generation);
    Sign(record);
    Write(record);
    Remember(record);
}

void YarvPictureClaim::Seen()
{
    const std::lock_guard guard(m_mutex);
    if (Open())
        Remember(Read());
}

bool YarvPictureClaim::OthersActed()
{
    const std::lock_guard guard(m_mutex);
    if (!m_seen || !Open())
        return false;
    const Record record = Read();
    if (record.generation == m_seenGeneration && record.changer == m_seenChanger)
        return false;
    return !(record.changer == m_system.pid() && SameSpace(record));
}
