#include "YarvPictureClaim.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "YarvError.h"
#include "process/ProcessFacts.h"

namespace {

// The process facts a claim records and compares, as the claim keeps them.

// The inode number of one of this process's namespaces; 0 where the system does not show it.
long long NamespaceId(const char* name)
{
    return static_cast<long long>(zel::process::namespaceId(name));
}

// This boot's identity; "unknown" where the system does not show it (a sandbox without /proc).
std::string BootId()
{
    const std::string id = zel::process::bootId();
    return id.empty() ? std::string("unknown") : id;
}

// A process's start time in clock ticks after boot; 0 unknown. This process's own is always
// read through /proc/self; another's only where /proc numbers processes as this one does.
long long ProcessStart(int pid)
{
    if (pid <= 0)
        return 0;
    std::uint64_t start = 0;
    int error = 0;
    if (pid == static_cast<int>(::getpid()))
        error = zel::process::ownStart(start);
    else if (zel::process::procShowsOwnPids())
        error = zel::process::processStart(pid, start);
    else
        return 0;
    return error == 0 && start > 0 && start <= static_cast<std::uint64_t>(LLONG_MAX) ? static_cast<long long>(start) : 0;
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

// In a build for the tests, ZEL_YARV_CLAIM_REFUSED=<errno value> makes the system refuse every
// write of a claim record with that error (the file itself opens and reads as usual), as a full
// disk (ENOSPC), a used-up quota (EDQUOT) or a disk that fails (EIO) does once the file is there.
// 0: none.
int WriteRefusedByTestSwitch()
{
#if ZEL_TEST_SWITCHES
    if (const char* text = std::getenv("ZEL_YARV_CLAIM_REFUSED"); text != nullptr && *text != '\0') {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (*end == '\0' && value > 0 && value < 4096)
            return static_cast<int>(value);
    }
#endif
    return 0;
}

// How often each program (its claim file, pid and pid namespace) has found another program's
// hand in its record, whichever of its claim objects looked. Kept for the whole process (never
// destroyed: a claim may still be ended while static objects go).
std::mutex& SightingsMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

// A program's count, and the hand (generation, holder, changer, pid namespace) it saw last.
struct Sighting {
    long long count = 0;
    long long generation = -1;
    long long pid = -1;
    long long changer = -1;
    long long pidSpace = -1;
};

std::map<std::string, Sighting>& SightingsOf()
{
    static auto* sightings = new std::map<std::string, Sighting>;
    return *sightings;
}

// The boot id of a clock's identity "<boot id>:<time namespace>".
std::string_view BootOf(std::string_view clock) { return clock.substr(0, clock.find(':')); }

bool BootKnown(std::string_view clock)
{
    const std::string_view boot = BootOf(clock);
    return !boot.empty() && boot != "unknown";
}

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
    m_problemStatus = 0;
    if (!m_refusal.empty()) {
        m_problem = m_refusal;
        return false;
    }
    if (!m_unusable.empty()) {
        m_problem = m_unusable;
        m_problemStatus = m_unusableStatus;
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
        // A link or a folder put at the path: it may be another program's doing.
        if (error == ELOOP || error == EISDIR) {
            m_problem = prefix + (error == ELOOP ? "is a link" : "is a folder");
            return false;
        }
        // The system refused the file for a reason of its own (too many open files, a read-only
        // folder, a disk error, a name too long): that reason, not another program.
        m_problemStatus = YarvError::FileRefusalStatus(error);
        m_problem = "the camera cannot be used: its claim file " + m_path + " cannot be opened (" +
                    std::strerror(error) + ")";
        return false;
    }
    struct stat info {};
    std::string problem;
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        m_problemStatus = YarvError::FileRefusalStatus(error);
        m_problem = "the camera cannot be used: its claim file " + m_path + " cannot be read (" +
                    std::strerror(error) + ")";
        return false;
    }
    if (!S_ISREG(info.st_mode))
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
    if (n < 0) {
        const int error = errno;
        Unusable("cannot be read (" + std::string(std::strerror(error)) + ")", error);
        return Record{};
    }
    // An empty file holds no claim, nor does a line that cannot be read.
    if (n == 0)
        return Record{};
    std::optional<Record> parsed = YarvClaimRecord::Parse(std::string_view(text, static_cast<std::size_t>(n)));
    if (!parsed)
        return Record{};
    // Numbers of another boot mean nothing here: its claim and its waiter have lapsed. One of
    // another time namespace of this boot, or of a boot either program cannot tell, is judged
    // by its wall clock (Stands).
    if (OtherBoot(*parsed)) {
        Record lapsed;
        lapsed.generation = parsed->generation;
        return lapsed;
    }
    Sight(*parsed);
    return *parsed;
}

bool YarvPictureClaim::Write(const Record& record)
{
    const std::string text = record.Format();
    const int refused = WriteRefusedByTestSwitch();
    if (refused != 0)
        errno = refused;
    const ssize_t n = refused != 0 ? -1 : ::pwrite(m_fd, text.data(), text.size(), 0);
    if (n < 0) {
        const int error = errno;
        return Unusable("cannot be written (" + std::string(std::strerror(error)) + ")", error);
    }
    // A write cut short (a file-size limit): the system gives no number for it.
    if (n != static_cast<ssize_t>(text.size()))
        return Unusable("cannot be written (" + std::to_string(n) + " of " + std::to_string(text.size()) +
                            " bytes were written)",
                        0);
    if (::ftruncate(m_fd, static_cast<off_t>(text.size())) != 0) {
        const int error = errno;
        return Unusable("cannot be written (" + std::string(std::strerror(error)) + ")", error);
    }
    return true;
}

void YarvPictureClaim::WriteOrThrow(const Record& record)
{
    if (!Write(record))
        throw YarvError(m_unusableStatus, m_unusable);
}

bool YarvPictureClaim::Unusable(const std::string& what, int error)
{
    // The other programs could no longer see what this one does on the camera: it stops
    // using it (the reason stays for every later operation). It is the system's refusal of the
    // file, under the number of that refusal, never the busy error of another program.
    m_unusable = "the camera is not used: its claim file " + m_path + " " + what;
    m_unusableStatus = YarvError::FileRefusalStatus(error);
    return false;
}

void YarvPictureClaim::Remember(const Record& record)
{
    m_seen = true;
    m_seenGeneration = record.generation;
    m_seenChanger = record.changer;
    m_seenSightings = Sightings();
}

std::string YarvPictureClaim::ProgramKey() const
{
    return m_path + '\n' + std::to_string(m_system.pid()) + ':' + std::to_string(m_pidSpace);
}

long long YarvPictureClaim::Sightings() const
{
    const std::lock_guard guard(SightingsMutex());
    const auto found = SightingsOf().find(ProgramKey());
    return found == SightingsOf().end() ? 0 : found->second.count;
}

void YarvPictureClaim::Sight(const Record& record)
{
    const bool othersHold = record.pid != 0 && !Mine(record);
    const bool othersChanged = record.changer != 0 && !(record.changer == m_system.pid() && SameSpace(record));
    if (!othersHold && !othersChanged)
        return;
    // The same record looked at again is no new sighting (a waiter looks many times). A hand
    // that comes after this program's own is always new: its generation is this program's or
    // later, its holder or changer another.
    const std::lock_guard guard(SightingsMutex());
    Sighting& seen = SightingsOf()[ProgramKey()];
    if (seen.generation == record.generation && seen.pid == record.pid && seen.changer == record.changer &&
        seen.pidSpace == record.pidSpace)
        return;
    seen.generation = record.generation;
    seen.pid = record.pid;
    seen.changer = record.changer;
    seen.pidSpace = record.pidSpace;
    ++seen.count;
}

bool YarvPictureClaim::BootsKnown(const Record& record) const
{
    return record.clock.empty() || (BootKnown(m_clock) && BootKnown(record.clock));
}

bool YarvPictureClaim::OtherBoot(const Record& record) const
{
    return !record.clock.empty() && BootKnown(m_clock) && BootKnown(record.clock) &&
           BootOf(record.clock) != BootOf(m_clock);
}

bool YarvPictureClaim::SameClock(const Record& record) const
{
    // A clock whose boot is unknown may be any program's (a sandbox without /proc): only a
    // known one is trusted to be shared.
    return record.clock.empty() || (record.clock == m_clock && BootKnown(m_clock));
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

bool YarvPictureClaim::WaiterIsMe(const Record& record) const
{
    // A waiter entry without its pid namespace (an earlier release's) is judged by its number.
    return record.waiter == m_system.pid() &&
           (record.waiterSpace == 0 || m_pidSpace == 0 || record.waiterSpace == m_pidSpace);
}

bool YarvPictureClaim::WaiterRuns(const Record& record, long long now) const
{
    // A waiter of another pid namespace cannot be looked at: it counts while it looks (its
    // registration is fresh).
    if (record.waiterSpace != 0 && record.waiterSpace != m_pidSpace)
        return true;
    if (!m_system.alive(static_cast<int>(record.waiter)))
        return false;
    // Its start time is on its own clock: compared only when it looked on this program's
    // monotonic clock, which it then shares.
    if (record.waiterStart != 0 && record.waiterMs <= now && now - record.waiterMs < kWaiterFreshMs) {
        const long long start = m_system.startTime(static_cast<int>(record.waiter));
        if (start != 0 && start != record.waiterStart)
            return false;
    }
    return true;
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
        // Another time namespace of this boot, or a boot one of the two programs cannot tell:
        // its monotonic times mean nothing here, its wall time does. A wall time more than the
        // lapse ahead of now is no use; a step of the wall clock may end the wait early (the
        // wait itself is bounded on this clock).
        const long long wall = m_system.wallMs();
        if (record.wallMs == 0 || record.wallMs > wall + m_lapseMs || wall - record.wallMs >= m_lapseMs)
            return false;
        if (until != nullptr)
            *until = now + (record.wallMs + m_lapseMs - wall);
    }
    // A holder of another pid namespace cannot be looked at, nor one whose boot either program
    // cannot tell (its pid may be of another namespace): its claim stands until it lapses.
    if (!SameSpace(record) || !BootsKnown(record))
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
        throw YarvError(m_problemStatus != 0 ? m_problemStatus : YARV_CAMERA_BUSY, m_problem);
    Record record = Read();
    if (!m_unusable.empty())
        throw YarvError(m_unusableStatus, m_unusable);
    const long long me = m_system.pid();
    const long long now = m_system.nowMs();
    bool changed = false;
    if (record.pid != 0 && !Mine(record)) {
        if (Stands(record, now, &m_standsUntil)) {
            record.waiter = me;
            record.waiterMs = now;
            record.waiterWallMs = m_system.wallMs();
            record.waiterSpace = m_pidSpace;
            record.waiterStart = m_system.startTime(m_system.pid());
            WriteOrThrow(record);
            return false;
        }
        // Another program's claim that lapsed, or whose program has ended, is void. Whatever
        // this program had selected before that program's turn is no longer its own (Lost).
        record.pid = 0;
        record.changer = me;
        Sign(record);
        changed = true;
    }
    if (select >= 0 && mayYield) {
        const bool continuing = Ours(record) && select == m_picture;
        const bool waiting =
            record.waiter != 0 && !WaiterIsMe(record) && WaiterFresh(record, now) && WaiterRuns(record, now);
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
            WriteOrThrow(record);
            return false;
        }
    }
    if (WaiterIsMe(record)) {
        record.waiter = 0;
        record.waiterMs = 0;
        record.waiterWallMs = 0;
        record.waiterSpace = 0;
        record.waiterStart = 0;
        changed = true;
    }
    if (changed)
        WriteOrThrow(record);
    return true;
}

void YarvPictureClaim::Take(int picture)
{
    const std::lock_guard guard(m_mutex);
    if (!Open())
        return;
    Record record = Read();
    if (!m_unusable.empty())
        return;
    record.pid = m_system.pid();
    record.changer = record.pid;
    record.generation = Next(record.generation);
    record.lastUse = m_system.nowMs();
    record.wallMs = m_system.wallMs();
    Sign(record);
    m_generation = record.generation;
    m_picture = picture;
    m_takenSightings = Sightings();
    if (Write(record))
        Remember(record);
}

bool YarvPictureClaim::Lost()
{
    const std::lock_guard guard(m_mutex);
    if (m_generation == 0)
        return false;
    if (Open()) {
        const Record record = Read();
        // Still this program's own: no other program's hand was seen since it selected (it
        // neither voided another's claim nor had its own taken over), and the record is its
        // claim or what another of its camera objects left.
        const bool own = Ours(record) || (record.changer == m_system.pid() && SameSpace(record));
        if (m_unusable.empty() && Sightings() == m_takenSightings && own)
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
    if (!m_unusable.empty() || !Ours(record))
        return;
    record.lastUse = m_system.nowMs();
    record.wallMs = m_system.wallMs();
    if (Write(record))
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
    if (!m_unusable.empty())
        return;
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
    if (Write(record))
        Remember(record);
}

void YarvPictureClaim::Seen()
{
    const std::lock_guard guard(m_mutex);
    if (!Open())
        return;
    const Record record = Read();
    if (m_unusable.empty())
        Remember(record);
}

bool YarvPictureClaim::OthersActed()
{
    const std::lock_guard guard(m_mutex);
    if (!m_seen || !Open())
        return false;
    const Record record = Read();
    if (!m_unusable.empty())
        return false;
    if (Sightings() != m_seenSightings)
        return true;
    if (record.generation == m_seenGeneration && record.changer == m_seenChanger)
        return false;
    return !(record.changer == m_system.pid() && SameSpace(record));
}
