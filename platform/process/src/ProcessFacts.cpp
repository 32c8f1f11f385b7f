/*
 * Reads identity facts about processes and the machine from small system files, keeping no state
 * between calls. The string readers share one first-line helper and give an empty string on
 * failure, while the start-time reader parses a stat line and returns an errno value.
 */
#include "process/ProcessFacts.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zel::process {

std::string firstLineOf(const char* path) {
    std::string line;
    if (std::FILE* f = std::fopen(path, "re")) {
        char buf[256];
        if (std::fgets(buf, sizeof buf, f)) line = buf;
        std::fclose(f);
    }
    if (const std::size_t end = line.find('\n'); end != std::string::npos) line.erase(end);
    return line;
}

int processStart(long pid, std::uint64_t& start) {
    if (pid <= 0) return ENOENT;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    std::FILE* f = std::fopen(path.c_str(), "re");
    // A process may end around the open; ESRCH is folded into ENOENT so callers see one code for a
    // process that is gone.
    if (f == nullptr) return errno == ESRCH ? ENOENT : errno;
    char buf[1024];
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // A command name such as "a) b" holds a parenthesis itself, so the search runs from the end.
    const char* p = std::strrchr(buf, ')');
    if (p == nullptr) return EIO;
    ++p;
    // Fields 3 to 21 are skipped; the start time is the next one.
    for (int field = 3; field <= 21; ++field) {
        while (*p == ' ') ++p;
        if (*p == '\0') return EIO;
        while (*p && *p != ' ') ++p;
    }
    while (*p == ' ') ++p;
    if (*p < '0' || *p > '9') return EIO;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(p, &end, 10);
    // strtoull reports overflow through errno, hence the reset above. `start` is assigned after
    // this check, so a failure leaves the caller's value untouched.
    if (errno != 0 || (*end != ' ' && *end != '\0' && *end != '\n')) return EIO;
    start = value;
    return 0;
}

std::string machineId() {
    std::string id = firstLineOf("/etc/machine-id");
    if (id.empty()) id = firstLineOf("/var/lib/dbus/machine-id");
    return id;
}

std::string bootId() { return firstLineOf("/proc/sys/kernel/random/boot_id"); }

std::uint64_t namespaceId(const char* kind) {
    struct stat info {};
    if (::stat((std::string("/proc/self/ns/") + kind).c_str(), &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_ino);
}

}  // namespace zel::process
