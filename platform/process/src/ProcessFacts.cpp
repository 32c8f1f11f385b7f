#include "process/ProcessFacts.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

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

namespace {

// Field 22 of a stat file of /proc.
int startInStat(const std::string& path, std::uint64_t& start) {
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (f == nullptr) return errno == ESRCH ? ENOENT : errno;
    char buf[1024];
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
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
    if (errno != 0 || (*end != ' ' && *end != '\0' && *end != '\n')) return EIO;
    start = value;
    return 0;
}

}  // namespace

int processStart(long pid, std::uint64_t& start) {
    if (pid <= 0) return ENOENT;
    return startInStat("/proc/" + std::to_string(pid) + "/stat", start);
}

int ownStart(std::uint64_t& start) { return startInStat("/proc/self/stat", start); }

bool procShowsOwnPids() {
    char target[32] = {};
    const ssize_t n = ::readlink("/proc/self", target, sizeof target - 1);
    if (n <= 0) return false;
    char* end = nullptr;
    const long shown = std::strtol(target, &end, 10);
    return end == target + n && shown == static_cast<long>(::getpid());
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
