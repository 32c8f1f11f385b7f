#include "files/WholeFile.h"

#include "files/RegularFile.h"
#include "process/ProcessFacts.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <csignal>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace zel::files {
namespace {

// --- the tests' switch: writes fail for lack of space after a number of bytes ---------------

constexpr std::int64_t kUnlimited = -1;

std::int64_t budgetFromEnvironment() {
#if ZEL_TEST_SWITCHES
    const char* text = std::getenv("ZEL_FILES_NOSPACE_AFTER");
#else
    // A build for users: nothing in the environment makes a save fail.
    const char* text = nullptr;
#endif
    if (text == nullptr || *text == '\0') return kUnlimited;
    std::int64_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return kUnlimited;  // not a number of bytes: no effect
        if (value > (INT64_MAX - 9) / 10) return INT64_MAX;
        value = value * 10 + (*p - '0');
    }
    return value;
}

std::atomic<std::int64_t>& budget() {
    static std::atomic<std::int64_t> left{budgetFromEnvironment()};
    return left;
}

// --- the tests' switch: a node put at the name just before the new file takes it ------------

struct Swap {
    std::mutex mutex;
    std::string node;
};

Swap& swapSwitch() {
    static Swap* s = [] {
        auto* made = new Swap;
#if ZEL_TEST_SWITCHES
        if (const char* text = std::getenv("ZEL_FILES_SWAP_BEFORE_PLACE")) made->node = text;
#endif
        return made;
    }();
    return *s;
}

void swapForTests(const std::string& name) {
    Swap& s = swapSwitch();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.node.empty()) return;
    struct stat st {};
    if (::lstat(s.node.c_str(), &st) == 0) (void)::rename(s.node.c_str(), name.c_str());
}

// --- the system calls that give a new file its name (a test may stand in for them) ----------

struct Placing {
    std::mutex mutex;
    PlacingCalls calls;
};

Placing& placing() {
    static Placing* p = new Placing;
    return *p;
}

PlacingCalls placingCalls() {
    Placing& p = placing();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.calls;
}

int sysRenameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    const PlacingCalls c = placingCalls();
    if (c.renameat2) return c.renameat2(fromFolder, from, toFolder, to, flags);
    return ::renameat2(fromFolder, from, toFolder, to, flags);
}

int sysLinkat(int fromFolder, const char* from, int toFolder, const char* to) {
    const PlacingCalls c = placingCalls();
    if (c.linkat) return c.linkat(fromFolder, from, toFolder, to);
    return ::linkat(fromFolder, from, toFolder, to, 0);
}

int sysRenameat(int fromFolder, const char* from, int toFolder, const char* to) {
    const PlacingCalls c = placingCalls();
    if (c.renameat) return c.renameat(fromFolder, from, toFolder, to);
    return ::renameat(fromFolder, from, toFolder, to);
}

int sysReserve(int folder, const char* name) {
    const PlacingCalls c = placingCalls();
    if (c.reserve) return c.reserve(folder, name);
    return ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
}

// A file's flags (FS_*_FL): the flags query of the file system where the file may be opened
// for reading, else what statx reports of them (immutable, append-only, no dump). 0 and
// `flags` set, or the errno of a file system that reports none.
int sysFileFlags(const std::string& path, unsigned& flags) {
    const PlacingCalls c = placingCalls();
    if (c.flags) return c.flags(path.c_str(), flags);
    flags = 0;
    // Only a regular file is opened for the question: the name is taken without opening what
    // it is (O_PATH), and only a regular file is opened through that (a device put at the name
    // meanwhile is never opened by it).
    const int named = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (named >= 0) {
        struct stat st {};
        if (::fstat(named, &st) == 0 && S_ISREG(st.st_mode)) {
            const std::string through = "/proc/self/fd/" + std::to_string(named);
            const int fd = ::open(through.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            int value = 0;
            const bool asked = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &value) == 0;
            if (fd >= 0) ::close(fd);
            if (asked) {
                ::close(named);
                flags = static_cast<unsigned>(value);
                return 0;
            }
        }
        ::close(named);
    }
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0) return errno;
    const auto has = [&](std::uint64_t attribute) {
        return (sx.stx_attributes_mask & attribute) && (sx.stx_attributes & attribute);
    };
    if (has(STATX_ATTR_IMMUTABLE)) flags |= FS_IMMUTABLE_FL;
    if (has(STATX_ATTR_APPEND)) flags |= FS_APPEND_FL;
    if (has(STATX_ATTR_NODUMP)) flags |= FS_NODUMP_FL;
    return 0;
}

// --- the descriptors the program's caller handed it -------------------------------------------

struct Given {
    int fd;
    dev_t device;
    ino_t inode;
};

std::vector<Given>& callerDescriptors() {
    static std::vector<Given> given;
    return given;
}

// Taken when the program is loaded, before its main runs: every descriptor open then came
// from the caller (a descriptor marked close-on-exec cannot have come through exec, so one
// such was opened here, by a library as it loaded). A library loaded later (dlopen) takes
// its list then; no writer of such a library writes a command-line output.
__attribute__((constructor)) void rememberCallerDescriptors() {
    std::vector<Given>& given = callerDescriptors();
    auto note = [&](int fd) {
        struct stat st {};
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0 || (flags & FD_CLOEXEC) || ::fstat(fd, &st) != 0) return;
        given.push_back({fd, st.st_dev, st.st_ino});
    };
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (dirent* entry = ::readdir(dir)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || fd == own || fd < 0 || fd > INT32_MAX) continue;
            note(static_cast<int>(fd));
        }
        ::closedir(dir);
    } else {
        for (int fd = 0; fd < 1024; ++fd) note(fd);
    }
}

// Whether `fd` is still the descriptor the caller handed over (not closed and reused since).
bool isCallerDescriptor(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    for (const Given& g : callerDescriptors())
        if (g.fd == fd) return g.device == st.st_dev && g.inode == st.st_ino;
    return false;
}

// A descriptor link of the process file system (/proc/<pid>/fd/N, /proc/<pid>/task/<tid>/fd/N,
// reached as /dev/fd/N, /dev/stdout, /proc/self/fd/N, ...): the system resolves it to the open
// file itself, whatever its name says.
struct DescriptorName {
    bool found = false;
    int fd = -1;
    bool own = false;  // of this process
};

bool allDigits(std::string_view text) {
    return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether `folder` is a process's descriptor folder of the process file system
// (".../<pid>/fd" or ".../<pid>/task/<tid>/fd"), and whether that process is this one.
bool descriptorFolder(const std::string& folder, bool& own) {
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) return false;
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr) return false;
    std::vector<std::string> parts;
    for (std::string_view rest = real; !rest.empty();) {
        const std::size_t cut = rest.find('/');
        if (cut != 0) parts.emplace_back(rest.substr(0, cut));
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    std::free(real);
    const std::size_t n = parts.size();
    if (n < 2 || parts[n - 1] != "fd" || !allDigits(parts[n - 2])) return false;
    const std::string& pid = n >= 4 && parts[n - 3] == "task" && allDigits(parts[n - 4]) ? parts[n - 4] : parts[n - 2];
    own = std::stol(pid) == static_cast<long>(::getpid());
    return true;
}

// Splits a name into its folder ("." or "/" at the least) and last part.
void splitName(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

DescriptorName descriptorName(const std::string& link) {
    DescriptorName d;
    std::string folder, name;
    splitName(link, folder, name);
    if (!allDigits(name) || !descriptorFolder(folder, d.own)) return d;
    d.found = true;
    d.fd = std::stoi(name);
    return d;
}

// --- who writes: recorded in every temporary's name, so a cleaner can tell an abandoned one ---

std::uint32_t fnv1a(const std::string& text) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h == 0 ? 1 : h;  // 0 stands for "unknown"
}

struct Machine {
    std::uint32_t machine = 0;  // this machine (0: unknown)
    std::uint32_t boot = 0;     // this boot of it (0: unknown)
    std::uint64_t pidSpace = 0; // the process-id namespace process numbers belong to (0: unknown)
};

const Machine& thisMachine() {
    static const Machine m = [] {
        Machine r;
        // Trailing blanks dropped as the names written before have always been made.
        const auto trimmed = [](std::string line) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            return line;
        };
        const std::string id = trimmed(process::machineId());
        if (!id.empty()) r.machine = fnv1a(id);
        const std::string boot = trimmed(process::bootId());
        if (!boot.empty()) r.boot = fnv1a(boot);
        r.pidSpace = process::namespaceId("pid");
        return r;
    }();
    return m;
}

enum class Process { Alive, Gone, Unknown };

// Whether the writer `pid` that started at `start` still runs (the same number for a later
// process means the writer is gone).
Process processState(long pid, std::uint64_t start) {
    // A /proc of another pid namespace shows other processes under these numbers.
    if (!process::procShowsOwnPids()) return Process::Unknown;
    std::uint64_t began = 0;
    const int err = process::processStart(pid, began);
    if (err == ENOENT) return Process::Gone;
    if (err != 0) return Process::Unknown;
    return began == start ? Process::Alive : Process::Gone;
}

std::uint64_t ownStart() {
    std::uint64_t start = 0;
    return process::ownStart(start) == 0 ? start : 0;
}

std::atomic<unsigned> g_sequence{0};

// The writer's record in a temporary's name: ".<name>.zel-<machine>-<boot>-<pid space>-<pid>-
// <start>-<sequence>.part" (machine and boot as 8 hex digits, the rest as numbers).
constexpr std::string_view kMark = ".zel-";
constexpr std::string_view kPart = ".part";
constexpr std::size_t kMaxName = 255;

struct Record {
    std::uint32_t machine = 0, boot = 0;
    std::uint64_t pidSpace = 0, start = 0;
    long pid = 0;
};

bool parseRecord(std::string_view name, Record& r) {
    if (name.size() < 2 || name[0] != '.' || name.size() < kPart.size() ||
        name.substr(name.size() - kPart.size()) != kPart)
        return false;
    const std::size_t mark = name.rfind(kMark);
    if (mark == std::string_view::npos || mark < 2) return false;
    std::string fields(name.substr(mark + kMark.size(), name.size() - kPart.size() - mark - kMark.size()));
    // Six fields, "-" between them; only digits (and hex digits in the first two).
    std::uint64_t values[6];
    std::size_t at = 0;
    for (int i = 0; i < 6; ++i) {
        const std::size_t dash = fields.find('-', at);
        const std::string field = fields.substr(at, dash == std::string::npos ? std::string::npos : dash - at);
        const bool hex = i < 2 || i == 5;
        if (field.empty() || field.size() > 20 ||
            field.find_first_not_of(hex ? "0123456789abcdef" : "0123456789") != std::string::npos)
            return false;
        if (i < 2 && field.size() != 8) return false;
        values[i] = std::strtoull(field.c_str(), nullptr, hex ? 16 : 10);
        if ((i == 5) != (dash == std::string::npos)) return false;
        at = dash + 1;
    }
    r.machine = static_cast<std::uint32_t>(values[0]);
    r.boot = static_cast<std::uint32_t>(values[1]);
    r.pidSpace = values[2];
    r.pid = static_cast<long>(values[3]);
    r.start = values[4];
    return r.pid > 0;
}

// The temporary's name (its last part) for a file of the name `base`.
std::string temporaryNameFor(std::string base) {
    const Machine& m = thisMachine();
    char tag[160];
    std::snprintf(tag, sizeof tag, "%s%08x-%08x-%llu-%ld-%llu-%x%s", std::string(kMark).c_str(), m.machine, m.boot,
                  static_cast<unsigned long long>(m.pidSpace), static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(ownStart()), g_sequence++, std::string(kPart).c_str());
    // A long name is cut (never inside a UTF-8 character) so the temporary's name fits.
    const std::size_t room = kMaxName - 1 - std::strlen(tag);
    if (base.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
        base.resize(cut);
    }
    return "." + base + tag;
}

// --- what stands at the name -------------------------------------------------------------

FileWriteResult notAFile(mode_t mode) {
    return {FileWrite::NotAFile, S_ISDIR(mode) ? EISDIR : EINVAL, static_cast<mode_t>(mode & S_IFMT)};
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// What followLinks answers for a link it must not follow (not an errno).
constexpr int kForeignLink = -1;

// Whether the link `link` (its own lstat in `st`) is another user's in a sticky folder that
// everyone may write, such as /tmp: the system's protected-links rule follows such a link only
// for its owner or where the folder's owner made it. Checked whether the rule is on or not.
bool foreignLink(const std::string& link, const struct stat& st) {
    if (st.st_uid == ::geteuid()) return false;
    const std::string folder = folderOf(link).empty() ? std::string(".") : folderOf(link);
    struct stat in {};
    if (::stat(folder.c_str(), &in) != 0) return false;
    const bool shared = (in.st_mode & S_ISVTX) && (in.st_mode & S_IWOTH);
    return shared && st.st_uid != in.st_uid;
}

// Follows the links from `path` to the first name that is not a link, as the system does: a
// relative link is read from the folder that holds it. A descriptor link on the way ends the
// walk there (`descriptor`): its text is no name of the file it stands for. Another user's
// link in a shared sticky folder ends it with kForeignLink.
int followLinks(std::string& path, bool& exists, struct stat& st, DescriptorName* descriptor = nullptr) {
    for (int hops = 0; hops < 40; ++hops) {
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return errno;
            exists = false;
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            return 0;
        }
        if (descriptor != nullptr) {
            *descriptor = descriptorName(path);
            if (descriptor->found) {
                exists = true;
                return 0;
            }
        }
        if (foreignLink(path, st)) return kForeignLink;
        std::string content(4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), content.data(), content.size());
        if (n < 0) return errno;
        if (static_cast<std::size_t>(n) >= content.size()) return ENAMETOOLONG;
        content.resize(static_cast<std::size_t>(n));
        path = !content.empty() && content[0] == '/' ? content : folderOf(path) + content;
    }
    return ELOOP;
}

// A file marked immutable or append-only, refused with its flag; else nothing.
FileWriteResult markedFile(unsigned flags) {
    if (flags & FS_IMMUTABLE_FL) return {FileWrite::Immutable, EPERM, 0};
    if (flags & FS_APPEND_FL) return {FileWrite::AppendOnly, EPERM, 0};
    return {};
}

// Whether the file `st` (of `path`) is in a sticky folder that lets this writer not replace it:
// only the file's owner, the folder's and root may rename over a file there.
bool stickyRefuses(const std::string& path, const struct stat& st) {
    const uid_t me = ::geteuid();
    if (me == 0 || st.st_uid == me) return false;
    const std::string folder = folderOf(path).empty() ? std::string(".") : folderOf(path);
    struct stat in {};
    return ::stat(folder.c_str(), &in) == 0 && (in.st_mode & S_ISVTX) && in.st_uid != me;
}

// A regular file that stands at the name (or where a link at it leads) and is to be replaced.
FileWriteResult regularTarget(const std::string& path, const struct stat& st, WriteTarget& t) {
    // A file its owner may not write is refused for everyone, root too: it was made read-only.
    if ((st.st_mode & S_IWUSR) == 0) return {FileWrite::ReadOnly, EACCES, 0};
    unsigned flags = 0;
    if (sysFileFlags(path, flags) != 0) flags = 0;
    if (FileWriteResult r = markedFile(flags); !r.ok()) return r;
    // A writer that is not root replaces only a file it may write itself, as `>` would.
    if (::geteuid() != 0 && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
        return {FileWrite::ReadOnlyForUser, EACCES, 0};
    if (stickyRefuses(path, st)) return {FileWrite::StickyFolder, EPERM, 0};
    t.flags = flags;
    t.exists = true;
    t.mode = st.st_mode & 07777;
    t.owner = st.st_uid;
    t.group = st.st_gid;
    t.device = st.st_dev;
    t.inode = st.st_ino;
    return {};
}

// A name that stands for an open descriptor: written through it only by a command-line output
// and only when the program's caller handed it over.
FileWriteResult descriptorTarget(const DescriptorName& d, const WriteOptions& options, WriteTarget& t) {
    FileWriteResult refused{FileWrite::Descriptor, EINVAL, 0};
    refused.otherProcess = !d.own;
    if (!d.own || !options.toCallerDescriptor || !isCallerDescriptor(d.fd)) return refused;
    t.direct = true;
    t.descriptor = d.fd;
    return {};
}

FileWriteResult linkWalkFailed(int err) {
    if (err == kForeignLink) return {FileWrite::ForeignLink, EACCES, S_IFLNK};
    return FileWriteResult::failed(err);
}

// Whether another file system is mounted over the file `path` (a bind mount of a file).
bool isMountPoint(const std::string& path) {
#ifdef STATX_ATTR_MOUNT_ROOT
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
    (void)path;
    return false;
}

FileWriteResult mountPoint() { return {FileWrite::MountPoint, EBUSY, 0}; }

FileWriteResult findTarget(const std::string& path, const WriteOptions& options, WriteTarget& t) {
    t = {};
    t.path = path;
    if (path.empty()) return FileWriteResult::failed(ENOENT);
    if (path.back() == '/') return FileWriteResult::failed(EISDIR);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        const int err = errno;
        if (err != ENOENT) return FileWriteResult::failed(err);
        // A descriptor number that is not open: no file can be made there.
        std::string folder, name;
        bool own = false;
        splitName(path, folder, name);
        if (descriptorFolder(folder, own)) return FileWriteResult::failed(EBADF);
        return {};
    }
    if (options.noReplace) return {FileWrite::Exists, EEXIST, 0};
    if (S_ISREG(st.st_mode)) {
        if (isMountPoint(path)) return mountPoint();
        return regularTarget(path, st, t);
    }
    if (!S_ISLNK(st.st_mode)) {
        if (options.toPipeOrDevice && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
            t.direct = true;
            return {};
        }
        return notAFile(st.st_mode);
    }
    // A link: a descriptor link anywhere along it decides first (/dev/stdout leads to
    // /proc/self/fd/1, which leads to whatever the descriptor is open on).
    {
        std::string at = path;
        bool exists = false;
        DescriptorName d;
        const int walked = followLinks(at, exists, st, &d);
        if (walked == 0 && d.found) return descriptorTarget(d, options, t);
        if (walked == kForeignLink) return linkWalkFailed(walked);
    }
    // Otherwise what the system finds where it leads decides.
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) return FileWriteResult::failed(errno);  // a loop, a folder refused, ...
        // It leads nowhere: the file is made where the chain of links ends.
        bool exists = false;
        if (int err = followLinks(t.path, exists, st)) return linkWalkFailed(err);
        if (exists) return FileWriteResult::failed(EAGAIN);  // it changed meanwhile
        if (t.path.empty() || t.path.back() == '/') return FileWriteResult::failed(EISDIR);
        return {};
    }
    struct stat real {};
    const int statted = ::fstat(fd, &real);
    const int statError = errno;
    ::close(fd);
    if (statted != 0) return FileWriteResult::failed(statError);
    if (S_ISREG(real.st_mode)) {
        bool exists = false;
        if (int err = followLinks(t.path, exists, st)) return linkWalkFailed(err);
        // A link the system resolves by other means (a process's open file) has no name of its
        // own to replace.
        if (!exists || st.st_dev != real.st_dev || st.st_ino != real.st_ino) return notAFile(S_IFLNK);
        if (isMountPoint(t.path)) return mountPoint();
        return regularTarget(t.path, real, t);
    }
    if (options.toPipeOrDevice && (S_ISFIFO(real.st_mode) || S_ISCHR(real.st_mode))) {
        t.direct = true;
        return {};
    }
    return notAFile(real.st_mode);
}

// Gives `from` the name `to` (both in `folder`) unless something has it: 0, EEXIST when the
// name is taken, or the system's errno.
int renameNoReplace(int folder, const std::string& from, const std::string& to) {
    if (sysRenameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // File systems without the no-replace rename: a hard link fails when the name is taken.
    if (sysLinkat(folder, from.c_str(), folder, to.c_str()) == 0) {
        (void)::unlinkat(folder, from.c_str(), 0);
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    // Nor hard links (many FUSE and object-store mounts): the name is reserved with an
    // exclusive create, checked to be still the reservation, and the file renamed over it. A
    // crash in between leaves the empty reservation; every failure here removes it.
    const int reserved = sysReserve(folder, to.c_str());
    if (reserved < 0) return errno;
    struct stat mine {}, now {};
    int err = 0;
    if (::fstat(reserved, &mine) != 0) {
        err = errno;
    } else if (::fstatat(folder, to.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != mine.st_dev ||
               now.st_ino != mine.st_ino) {
        // Something replaced the reservation meanwhile: it is not ours to remove.
        ::close(reserved);
        return EEXIST;
    } else if (sysRenameat(folder, from.c_str(), folder, to.c_str()) != 0) {
        err = errno;
    }
    if (err != 0 && ::fstatat(folder, to.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == mine.st_dev &&
        now.st_ino == mine.st_ino)
        (void)::unlinkat(folder, to.c_str(), 0);
    ::close(reserved);
    return err;
}

// Makes the names in the folder `folder` (a descriptor of any kind) durable, as far as the
// folder can be opened for it; the names are in place either way.
void syncFolder(int folder) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// A write into a pipe whose reader has gone fails with EPIPE instead of ending the program
// with SIGPIPE: the signal is held back in this thread for the write, and taken back when the
// write raised it.
ssize_t writeWithoutBrokenPipeSignal(int fd, const void* data, std::size_t size) {
    sigset_t pipe, old, pending;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, &old);
    sigemptyset(&pending);
    ::sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t n = writeCounted(fd, data, size);
    const int err = errno;
    if (n < 0 && err == EPIPE && !wasPending) {
        const struct timespec now {};
        while (::sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return n;
}

}  // namespace

// --- results ---------------------------------------------------------------------------------

FileWriteResult FileWriteResult::failed(int error) { return {FileWrite::Failed, error ? error : EIO, 0}; }

std::string FileWriteResult::reason() const {
    switch (outcome) {
    case FileWrite::Written: return {};
    case FileWrite::NotAFile: return notAFileReason(kind);
    case FileWrite::NoReader: return "it is a named pipe that no program reads";
    case FileWrite::ReadOnly: return "it is read-only";
    case FileWrite::Descriptor:
        return otherProcess ? "it is another program's open file, not a file of its own"
                            : "it is an open file of the program, not a file of its own";
    case FileWrite::Changed: return "it was replaced by another file while it was written";
    case FileWrite::Taken: return "another file took its name while it was written";
    case FileWrite::MountPoint:
        return "it is a mount point (another file system is mounted over it), which cannot be replaced";
    case FileWrite::ForeignLink:
        return "it is another user's symbolic link in a folder everyone may write, which is not followed";
    case FileWrite::AccessNotKept:
        return (name == "system.posix_acl_access" ? std::string("its access list")
                                                   : "its attribute '" + name + "'") +
               " cannot be given to the new file (" + std::strerror(error ? error : EIO) +
               "), and a save never widens who may read or write it";
    case FileWrite::FolderRefused:
        return "its folder '" + name + "' does not let this user make files in it (" +
               std::strerror(error ? error : EIO) + ")";
    case FileWrite::NotGivenBack:
        return "another file was put at its name while it was written and could not be given its name back (" +
               std::string(std::strerror(error ? error : EIO)) + "); that file is now '" + name + "'";
    case FileWrite::ReadOnlyForUser: return "it is read-only for this user";
    case FileWrite::OwnerLockedOut:
        if (ownerUnknown)
            return "it belongs to user " + name +
                   ", which has no account here, so its access cannot be kept; save it under another name";
        return "it belongs to user " + name + ", who could no longer read or write it; save it under another name";
    case FileWrite::StickyFolder: return "the folder lets only a file's owner replace it";
    case FileWrite::Immutable: return "it is marked immutable, so it cannot be replaced";
    case FileWrite::AppendOnly: return "it is marked append-only, so it can only be added to, not replaced";
    case FileWrite::Exists:
    case FileWrite::Failed: break;
    }
    return std::strerror(error ? error : EIO);
}

std::string FileWriteResult::message(const std::string& path) const {
    if (outcome == FileWrite::OwnerLockedOut) return "'" + path + "' cannot be written by this user: " + reason() + ".";
    return "'" + path + "' cannot be written: " + reason() + ".";
}

// --- the switch ------------------------------------------------------------------------------

void setNoSpaceAfter(std::uint64_t bytes) {
    budget().store(bytes > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(bytes));
}

void clearNoSpaceAfter() { budget().store(kUnlimited); }

void setSwapBeforePlace(const std::string& node) {
    Swap& s = swapSwitch();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.node = node;
}

void setPlacingCalls(const PlacingCalls* calls) {
    Placing& p = placing();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.calls = calls ? *calls : PlacingCalls{};
}

ssize_t writeCounted(int fd, const void* data, std::size_t size) {
    if (size == 0) return ::write(fd, data, 0);
    std::atomic<std::int64_t>& left = budget();
    std::int64_t now = left.load();
    std::size_t take = size;
    for (;;) {
        if (now == kUnlimited) return ::write(fd, data, size);
        if (now <= 0) {
            errno = ENOSPC;
            return -1;
        }
        take = static_cast<std::size_t>(std::min<std::int64_t>(now, static_cast<std::int64_t>(std::min<std::size_t>(size, INT64_MAX))));
        if (left.compare_exchange_weak(now, now - static_cast<std::int64_t>(take))) break;
    }
    const ssize_t n = ::write(fd, data, take);
    const int err = errno;
    // What the disk did not take goes back to the budget (unless the switch was turned off).
    const std::int64_t unused = static_cast<std::int64_t>(take) - (n > 0 ? n : 0);
    if (unused > 0) {
        std::int64_t cur = left.load();
        while (cur != kUnlimited && !left.compare_exchange_weak(cur, cur + unused)) {
        }
    }
    errno = err;
    return n;
}

// --- the writer ------------------------------------------------------------------------------

WholeFileWriter::~WholeFileWriter() { abandon(); }

FileWriteResult WholeFileWriter::open(const std::string& path, const WriteOptions& options) {
    abandon();
    WriteTarget t;
    if (FileWriteResult r = findTarget(path, options, t); !r.ok()) return r;
    path_ = path;
    options_ = options;
    target_ = t.path;
    targetExisted_ = t.exists;
    mode_ = t.mode;
    owner_ = t.owner;
    group_ = t.group;
    device_ = t.device;
    inode_ = t.inode;
    flags_ = t.flags;
    adopted_ = false;
    if (t.descriptor >= 0) {
        // The caller's descriptor itself, from where it stands: never the name reopened (that
        // would start at the beginning of the file and write over what came before).
        const int flags = ::fcntl(t.descriptor, F_GETFL);
        if (flags < 0) return FileWriteResult::failed(errno);
        if ((flags & O_ACCMODE) == O_RDONLY) return FileWriteResult::failed(EBADF);
        const int fd = ::fcntl(t.descriptor, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return FileWriteResult::failed(errno);
        fd_ = fd;
        return {};
    }
    if (t.direct) {
        // A pipe or device of a command-line output: opened without blocking (a pipe nobody
        // reads is refused at once instead of waiting for a reader), then written as usual.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            struct stat st {};
            if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
                return {FileWrite::NoReader, ENXIO, S_IFIFO};
            return FileWriteResult::failed(err);
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
            const FileWriteResult r = S_ISREG(st.st_mode) ? FileWriteResult::failed(EAGAIN) : notAFile(st.st_mode);
            ::close(fd);
            return r;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        fd_ = fd;
        return {};
    }
    // The temporary is made in the target's folder, and later named, through the folder's
    // descriptor: only the last part of each name counts against the system's limits.
    std::string folder;
    splitName(target_, folder, name_);
    if (name_.empty() || name_ == "." || name_ == "..") return FileWriteResult::failed(EISDIR);
    // O_PATH: a folder the user may search and write but not list (a drop box) is enough.
    folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return FileWriteResult::failed(errno);
    const std::string folderPrefix = folderOf(target_);
    // An existing file's content may be private: the temporary is its owner's alone until it
    // gets the file's owner and mode. A new file is made as a plain create would make it (umask).
    const mode_t createMode = t.exists ? 0600 : options.newFileMode;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = temporaryNameFor(name_);
        if (options.temporaryName) {
            // A name of the caller's: in the same folder, or the rename would leave the disk.
            const std::string given = options.temporaryName(target_);
            std::string givenFolder;
            splitName(given, givenFolder, temp);
            if (given.empty() || temp.empty() || folderOf(given) != folderPrefix || temp == name_) {
                const FileWriteResult r = FileWriteResult::failed(EINVAL);
                abandon();
                return r;
            }
        }
        const int fd = ::openat(folder_, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
        if (fd < 0) {
            const int err = errno;
            if (err == EEXIST) continue;
            FileWriteResult r = FileWriteResult::failed(err);
            if (err == EACCES || err == EPERM) {
                // The user's own file, perhaps, but a folder it may not make files in.
                r = {FileWrite::FolderRefused, err, 0};
                r.name = folder;
            }
            abandon();
            return r;
        }
        // Held while the temporary is written: a cleaner never takes it for abandoned.
        (void)::flock(fd, LOCK_EX | LOCK_NB);
        fd_ = fd;
        tempName_ = temp;
        temp_ = folderPrefix + temp;
        // Before a byte is written: a new file that would take from the owner what it could do
        // is never made.
        if (FileWriteResult r = ownerKeepsAccess(); !r.ok()) {
            abandon();
            return r;
        }
        return {};
    }
    abandon();
    return FileWriteResult::failed(EEXIST);
}

FileWriteResult WholeFileWriter::write(const void* data, std::size_t size) {
    if (fd_ < 0) return FileWriteResult::failed(EBADF);
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = temp_.empty() ? writeWithoutBrokenPipeSignal(fd_, p, size) : writeCounted(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A pipe that cannot take more yet (a caller's descriptor may be non-blocking):
                // wait until it can, without spending time.
                pollfd ready{fd_, POLLOUT, 0};
                while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
                }
                continue;
            }
            return FileWriteResult::failed(errno);
        }
        if (n == 0) return FileWriteResult::failed(ENOSPC);
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

void WholeFileWriter::adoptOwnerAndMode() {
    if (adopted_ || fd_ < 0 || temp_.empty() || !targetExisted_) return;
    adopted_ = true;
    struct stat now {};
    if (::fstat(fd_, &now) != 0) {
        modeError_ = FileWriteResult::failed(errno);
        return;
    }
    if (now.st_uid != owner_ || now.st_gid != group_) {
        // Root gives the file back to its owner; anyone else keeps at least its group when
        // they belong to it. Otherwise the new file is the writer's own.
        if (::fchown(fd_, owner_, group_) != 0 && now.st_gid != group_)
            (void)::fchown(fd_, static_cast<uid_t>(-1), group_);
        if (::fstat(fd_, &now) != 0) {
            modeError_ = FileWriteResult::failed(errno);
            return;
        }
    }
    // After the owner (a change of owner clears the set-id bits); a set-id bit stays only with
    // the owner or group it was given for.
    mode_t mode = mode_;
    if (now.st_uid != owner_) mode &= static_cast<mode_t>(~S_ISUID);
    if (now.st_gid != group_) mode &= static_cast<mode_t>(~S_ISGID);
    if (::fchmod(fd_, mode) != 0) {
        modeError_ = FileWriteResult::failed(errno);
        return;
    }
    // After both, which rewrite an access list's mask.
    modeError_ = carryAttributes();
    if (modeError_.ok()) carryFlags();
}


namespace {

constexpr const char* kAccessList = "system.posix_acl_access";

// An extended attribute of the file `path` (not following a link): 0, ENODATA when it has
// none of that name, or the errno.
int attributeOf(const std::string& path, const char* name, std::string& value) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = ::lgetxattr(path.c_str(), name, nullptr, 0);
        if (size < 0) return errno;
        value.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::lgetxattr(path.c_str(), name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE) return errno;  // ERANGE: it grew meanwhile
    }
    return ERANGE;
}

// The names of the `user.*` attributes of the file `path`.
int userAttributesOf(const std::string& path, std::vector<std::string>& names) {
    std::string list;
    for (int attempt = 0;; ++attempt) {
        const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
        if (size < 0) return errno == ENOTSUP || errno == ENOSYS ? 0 : errno;  // a file system without attributes
        list.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::llistxattr(path.c_str(), list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE || attempt == 8) return errno;
    }
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\0', at);
        const std::string name = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (name.rfind("user.", 0) == 0) names.push_back(name);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return 0;
}

FileWriteResult accessNotKept(int error, const std::string& name) {
    FileWriteResult r{FileWrite::AccessNotKept, error ? error : EIO, 0};
    r.name = name;
    return r;
}

}  // namespace

// Gives the temporary the replaced file's access list (exactly: none when it had none) and its
// `user.*` attributes. Never `security.*` or `trusted.*`.
FileWriteResult WholeFileWriter::carryAttributes() {
    std::string list;
    const int listed = attributeOf(target_, kAccessList, list);
    const bool hadList = listed == 0;
    // ENOTSUP, ENOSYS: a file system without access lists (some FUSE servers answer ENOSYS).
    if (!hadList && listed != ENODATA && listed != ENOTSUP && listed != ENOSYS) return accessNotKept(listed, kAccessList);
    if (hadList) {
        if (::fsetxattr(fd_, kAccessList, list.data(), list.size(), 0) != 0) return accessNotKept(errno, kAccessList);
    } else if (::fremovexattr(fd_, kAccessList) != 0 && errno != ENODATA && errno != ENOTSUP && errno != ENOSYS) {
        // The folder's default list, which the old file did not have.
        return accessNotKept(errno, kAccessList);
    }
    std::vector<std::string> names;
    if (const int err = userAttributesOf(target_, names)) return accessNotKept(err, "user.*");
    for (const std::string& name : names) {
        std::string value;
        const int err = attributeOf(target_, name.c_str(), value);
        if (err == ENODATA) continue;  // removed meanwhile
        if (err != 0) return accessNotKept(err, name);
        if (::fsetxattr(fd_, name.c_str(), value.data(), value.size(), 0) != 0) return accessNotKept(errno, name);
    }
    // Read from the file that was checked, not one put at its name meanwhile (the exchange
    // that places the new file refuses that one anyway).
    struct stat now {};
    if (::lstat(target_.c_str(), &now) != 0 || now.st_dev != device_ || now.st_ino != inode_)
        return {FileWrite::Changed, EAGAIN, 0};
    return {};
}

FileWriteResult WholeFileWriter::attributesKept() const { return modeError_; }

// The flags no dump, no access time and synchronous of the replaced file, set on the new file
// where the file system has them and the writer may set them; one it may not is dropped.
void WholeFileWriter::carryFlags() {
    constexpr unsigned kCarried = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL;
    const unsigned wanted = flags_ & kCarried;
    if (wanted == 0) return;
    int now = 0;
    if (::ioctl(fd_, FS_IOC_GETFLAGS, &now) != 0) return;  // a file system without flags
    int all = now | static_cast<int>(wanted);
    if (::ioctl(fd_, FS_IOC_SETFLAGS, &all) == 0) return;
    // One at a time, so that one the file system refuses does not take the others with it.
    for (const unsigned flag : {FS_NODUMP_FL, FS_NOATIME_FL, FS_SYNC_FL}) {
        if (!(wanted & flag)) continue;
        int one = now | static_cast<int>(flag);
        if (::ioctl(fd_, FS_IOC_SETFLAGS, &one) == 0) now = one;
    }
}

namespace {

// What the system's account database says of the user `uid`: whether it has an account, and
// then its groups (its primary group and getgrouplist's); or the error the database reported
// (no descriptor or memory left, a directory server out of reach; the library may also answer
// "no such user" then).
struct Account {
    bool known = false;
    int error = 0;
    std::vector<gid_t> groups;
};

Account accountOf(uid_t uid) {
    Account account;
    std::vector<char> buffer(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    int rc = 0;
    while ((rc = ::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found)) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found == nullptr) {
        // 0, ENOENT, ESRCH, EBADF and EPERM are the ways the database answers "no such user".
        if (rc != 0 && rc != ENOENT && rc != ESRCH && rc != EBADF && rc != EPERM) account.error = rc;
        return account;
    }
    account.known = true;
    std::vector<gid_t> groups(64);
    for (int attempt = 0; attempt < 8; ++attempt) {
        int count = static_cast<int>(groups.size());
        if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) >= 0) {
            groups.resize(static_cast<std::size_t>(count));
            account.groups = std::move(groups);
            return account;
        }
        groups.resize(static_cast<std::size_t>(count) > groups.size() ? static_cast<std::size_t>(count)
                                                                       : groups.size() * 2);
    }
    account.groups = {pw.pw_gid};
    return account;
}

// Whether this writer belongs to the group `gid` (may give a file of its own that group).
bool writerInGroup(gid_t gid) {
    if (::getegid() == gid) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// What the user `who`, not the file's owner, may do (r 4, w 2, x 1) with a file of group
// `gid`, `mode` and access list `list` (the system's binary form; empty for none), as the
// system decides it: a named entry of its own, else the group entries it matches, else the
// other bits. With `groups` the user's groups; without (a user the account database does not
// know), what it may do whatever groups it has: its own entry where it has one, else only what
// the other bits and every group entry each give (one matched group entry, or none, decides
// for it, and which is not known).
unsigned accessOfNonOwner(uid_t who, gid_t gid, mode_t mode, const std::string& list,
                          const std::vector<gid_t>* groups) {
    const auto member = [&](gid_t g) { return groups && std::find(groups->begin(), groups->end(), g) != groups->end(); };
    if (list.size() < 4 || (list.size() - 4) % 8 != 0) {
        if (!groups) return mode & (mode >> 3) & 7;
        if (member(gid)) return (mode >> 3) & 7;
        return mode & 7;
    }
    const auto field = [&](std::size_t at, int size) {
        std::uint32_t v = 0;
        for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(list[at + static_cast<std::size_t>(i)]);
        return v;
    };
    unsigned mask = 7, groupAccess = 0, other = mode & 7, everyGroupEntry = 7;
    bool ownEntry = false, matchedGroup = false;
    unsigned own = 0;
    for (std::size_t at = 4; at + 8 <= list.size(); at += 8) {
        const std::uint32_t tag = field(at, 2), perm = field(at + 2, 2) & 7, id = field(at + 4, 4);
        switch (tag) {
        case 0x02:  // a named user
            if (id == who) {
                ownEntry = true;
                own = perm;
            }
            break;
        case 0x04:  // the owning group
            everyGroupEntry &= perm;
            if (member(gid)) {
                matchedGroup = true;
                groupAccess |= perm;
            }
            break;
        case 0x08:  // a named group
            everyGroupEntry &= perm;
            if (member(static_cast<gid_t>(id))) {
                matchedGroup = true;
                groupAccess |= perm;
            }
            break;
        case 0x10: mask = perm; break;
        case 0x20: other = perm; break;
        default: break;
        }
    }
    if (ownEntry) return own & mask;
    if (!groups) return other & everyGroupEntry & mask;
    if (matchedGroup) return groupAccess & mask;
    return other;
}

}  // namespace

// Where the new file cannot be given the old one's owner (the writer is not root), the owner
// must keep what it could do with it through the group, the other bits or its own entry in
// the access list; else the save is refused before anything is written. An owner of uid 0
// reads and writes every file whoever owns it: its saves go on. An owner the account database
// does not know keeps its access only where it would whatever groups it has.
FileWriteResult WholeFileWriter::ownerKeepsAccess() {
    if (!targetExisted_ || fd_ < 0) return {};
    const uid_t me = ::geteuid();
    if (me == 0 || me == owner_ || owner_ == 0) return {};
    struct stat temp {};
    if (::fstat(fd_, &temp) != 0) return FileWriteResult::failed(errno);
    // The group the new file will have: the old one where the writer belongs to it (it is given
    // then), else the one the temporary was made with.
    const gid_t group = writerInGroup(group_) ? group_ : temp.st_gid;
    std::string list;
    if (attributeOf(target_, kAccessList, list) != 0) list.clear();
    const Account account = accountOf(owner_);
    if (account.error != 0) return FileWriteResult::failed(account.error);
    const unsigned had = (mode_ >> 6) & 6;  // the owner's read and write
    const unsigned keeps = accessOfNonOwner(owner_, group, mode_, list, account.known ? &account.groups : nullptr);
    if ((keeps & had) == had) return {};
    FileWriteResult r{FileWrite::OwnerLockedOut, EACCES, 0};
    r.name = std::to_string(owner_);
    r.ownerUnknown = !account.known;
    return r;
}

FileWriteResult WholeFileWriter::commit() {
    if (fd_ < 0) return FileWriteResult::failed(EBADF);
    if (temp_.empty()) {
        // A pipe, device or the caller's descriptor: what was written has gone there.
        const int fd = releaseDescriptor();
        return ::close(fd) == 0 ? FileWriteResult{} : FileWriteResult::failed(errno);
    }
    // Owner, mode, list and attributes first, so the sync below makes them durable with the
    // bytes.
    adoptOwnerAndMode();
    if (!modeError_.ok()) {
        const FileWriteResult r = modeError_;
        abandon();
        return r;
    }
    // A disk that allocates late reports a full disk only here.
    if (::fsync(fd_) != 0 && errno != EINVAL) {
        const FileWriteResult r = FileWriteResult::failed(errno);
        abandon();
        return r;
    }
    const int fd = releaseDescriptor();
    if (::close(fd) != 0) {
        const FileWriteResult r = FileWriteResult::failed(errno);
        abandon();
        return r;
    }
    return commitClosed();
}

int WholeFileWriter::releaseDescriptor() {
    // The bytes are complete: the temporary takes the owner, mode, access list and attributes
    // of the file it replaces (which it did not have while it was written).
    adoptOwnerAndMode();
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

FileWriteResult WholeFileWriter::commitClosed() {
    if (fd_ >= 0) {
        const int fd = releaseDescriptor();
        ::close(fd);
    }
    if (temp_.empty()) return {};
    if (options_.beforePlacing) {
        try {
            options_.beforePlacing();
        } catch (...) {
            abandon();
            throw;
        }
    }
    const FileWriteResult r = place();
    if (!r.ok()) abandon();
    return r;
}

// The new file has its name: made durable (the name is in place either way) and done.
FileWriteResult WholeFileWriter::placed() {
    temp_.clear();
    tempName_.clear();
    syncFolder(folder_);
    ::close(folder_);
    folder_ = -1;
    return {};
}

FileWriteResult WholeFileWriter::place() {
    if (!modeError_.ok()) return modeError_;
    swapForTests(target_);
    return targetExisted_ ? exchange(true) : takeFreeName();
}

namespace {
FileWriteResult placingFailed(int err) { return err == EBUSY ? mountPoint() : FileWriteResult::failed(err); }
}  // namespace

// A rename over the checked file that the system refused: a flag set on the file meanwhile, or
// a sticky folder's rule, is named; anything else is the system's error.
FileWriteResult WholeFileWriter::renameRefused(int err) {
    if (err != EPERM) return placingFailed(err);
    unsigned flags = 0;
    if (sysFileFlags(target_, flags) == 0)
        if (FileWriteResult r = markedFile(flags); !r.ok()) return r;
    struct stat st {};
    if (::lstat(target_.c_str(), &st) == 0 && stickyRefuses(target_, st)) return {FileWrite::StickyFolder, EPERM, 0};
    return FileWriteResult::failed(err);
}

// The name was free: the new file takes it only while it still is. Whatever took it meanwhile
// (a regular file too) is never replaced.
FileWriteResult WholeFileWriter::takeFreeName() {
    const int err = renameNoReplace(folder_, tempName_, name_);
    if (err == 0) {
        return placed();
    }
    if (err != EEXIST || options_.noReplace) return placingFailed(err);
    struct stat now {};
    if (::fstatat(folder_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(now.st_mode))
        return notAFile(now.st_mode);
    return {FileWrite::Taken, EEXIST, 0};
}

// Gives the new file the name by exchanging names with what stands there, then looks at what
// came out: the regular file that was checked is removed; anything else gets its name back
// and the write is refused.
FileWriteResult WholeFileWriter::exchange(bool checked) {
    if (sysRenameat2(folder_, tempName_.c_str(), folder_, name_.c_str(), RENAME_EXCHANGE) != 0) {
        const int err = errno;
        // What stood at the name is gone meanwhile: the name is free again.
        if (err == ENOENT) return takeFreeName();
        if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return renameRefused(err);
        // A file system without the exchange: look again, then rename over it (what is put
        // at the name between these two steps is not seen).
        WriteTarget now;
        if (FileWriteResult r = findTarget(path_, options_, now); !r.ok()) return r;
        if (now.direct || now.path != target_) return FileWriteResult::failed(EAGAIN);
        if (checked && (now.device != device_ || now.inode != inode_)) return {FileWrite::Changed, EAGAIN, 0};
        if (sysRenameat(folder_, tempName_.c_str(), folder_, name_.c_str()) != 0) return renameRefused(errno);
        return placed();
    }
    // The new file has the name; what stood there has the temporary's.
    struct stat out {};
    const bool looked = ::fstatat(folder_, tempName_.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0;
    const bool expected =
        looked && S_ISREG(out.st_mode) && (!checked || (out.st_dev == device_ && out.st_ino == inode_));
    if (!expected) return giveBack(out, looked);
    ::unlinkat(folder_, tempName_.c_str(), 0);
    return placed();
}

// What came out of the exchange was not the file checked: it gets its name back. Should that
// fail, it is never left under the temporary's name (a cleaner removes a user's regular file
// there) but given a name of its own beside the file.
FileWriteResult WholeFileWriter::giveBack(const struct stat& out, bool looked) {
    if (sysRenameat2(folder_, tempName_.c_str(), folder_, name_.c_str(), RENAME_EXCHANGE) == 0) {
        if (!looked) return FileWriteResult::failed(EAGAIN);
        if (S_ISREG(out.st_mode)) return {FileWrite::Changed, EAGAIN, 0};
        return notAFile(out.st_mode);
    }
    const int err = errno;
    const std::string folderPrefix = folderOf(target_);
    for (int n = 1; n <= 100; ++n) {
        const std::string kept = name_ + ".kept" + (n == 1 ? std::string() : "-" + std::to_string(n));
        const int moved = renameNoReplace(folder_, tempName_, kept);
        if (moved == EEXIST) continue;
        if (moved != 0) break;
        temp_.clear();
        tempName_.clear();
        syncFolder(folder_);
        FileWriteResult r{FileWrite::NotGivenBack, err, 0};
        r.name = folderPrefix + kept;
        return r;
    }
    // Nothing can be moved in this folder now: what came out stays where it is, not removed
    // by this writer.
    temp_.clear();
    tempName_.clear();
    return FileWriteResult::failed(err);
}

void WholeFileWriter::abandon() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempName_.empty() && folder_ >= 0)
        ::unlinkat(folder_, tempName_.c_str(), 0);
    else if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
    tempName_.clear();
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
    modeError_ = {};
    adopted_ = false;
}

bool isReadOnlyForThisUser(const std::string& path) {
    struct stat st {};
    if (::geteuid() == 0 || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

FileWriteResult findWriteTarget(const std::string& path, const WriteOptions& options, WriteTarget& target) {
    return findTarget(path, options, target);
}

FileWriteResult writeWholeFile(const std::string& path, std::string_view bytes, const WriteOptions& options) {
    WholeFileWriter writer;
    if (FileWriteResult r = writer.open(path, options); !r.ok()) return r;
    if (FileWriteResult r = writer.write(bytes.data(), bytes.size()); !r.ok()) return r;
    return writer.commit();
}

FileWriteResult writeWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, const WriteOptions& options) {
    return writeWholeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options);
}

// --- abandoned temporaries -------------------------------------------------------------------

bool isWholeFileTemporary(std::string_view name) {
    Record r;
    return parseRecord(name, r);
}

int removeAbandonedTemporaries(const std::string& folder) {
    const std::string path = folder.empty() ? std::string(".") : folder;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return 0;
    const int dirFd = ::dirfd(dir);
    const Machine& m = thisMachine();
    // When this boot began, by the wall clock: a temporary last changed before it was left by
    // a boot that has ended.
    struct timespec up {};
    const bool haveBoot = ::clock_gettime(CLOCK_BOOTTIME, &up) == 0;
    const std::time_t bootBegan = std::time(nullptr) - up.tv_sec;
    int removed = 0;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        Record r;
        if (!parseRecord(name, r)) continue;
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        bool abandoned = false;
        if (m.boot != 0 && r.boot == m.boot) {
            // This boot: abandoned when its writer's process (in our process numbering) ended.
            abandoned = m.pidSpace != 0 && r.pidSpace == m.pidSpace && r.machine == m.machine && r.start != 0 &&
                        processState(r.pid, r.start) == Process::Gone;
        } else if (m.machine != 0 && r.machine == m.machine && m.boot != 0 && haveBoot) {
            // An earlier boot of this machine, and not touched since this one began.
            abandoned = st.st_mtime < bootBegan - 1;
        }
        if (!abandoned) continue;
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        // Removed only while this program holds its lock: no writer has it.
        if (::fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlinkat(dirFd, name.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

}  // namespace zel::files
