/*
 * Compares the process's resource limits with a program's needs and turns a shortage into one line
 * of text. startShortage first raises the soft file limit and fits the allocator, then checks
 * address space and open files against needs scaled by the processor count. Failures after the
 * start go through runWholeProgram, which turns escaped exceptions into a line on standard error
 * and exit code 1. Nothing is cached here, but the raised limit and the allocator setting hold for
 * the whole process.
 */
#include "process/StartLimits.h"

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace zel::process {

OpenFileLimit raiseOpenFileLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
    // With soft 256 and hard 4096 the soft limit becomes 1024; with hard 512 it stops at 512.
    // RLIM_INFINITY is the largest rlim_t, so an unlimited hard limit also gives 1024.
    const rlim_t wanted = limit.rlim_max < kOpenFilesRaisedTo ? limit.rlim_max : kOpenFilesRaisedTo;
    if (limit.rlim_cur < wanted) {
        struct rlimit raised = limit;
        raised.rlim_cur = wanted;
        // The hard limit is passed back unchanged, so no privilege is needed. If the call is
        // refused, `limit` keeps the old figures and the caller still learns what is in force.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return {limit.rlim_cur, limit.rlim_max};
}

void fitAllocatorToAddressSpace() {
    struct rlimit limit {};
    // Arenas that already exist are not taken back by this setting, so it has to come before
    // threads allocate.
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) ::mallopt(M_ARENA_MAX, 1);
}

unsigned processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity call fails where the kernel's processor mask is larger than cpu_set_t; the
    // count of online processors then stands in, and 1 if that is unknown too.
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

namespace {

std::string onProcessors(unsigned n) { return " on " + std::to_string(n) + (n == 1 ? " processor" : " processors"); }

}  // namespace

namespace {

// The scans that measure a need start the programs below the need they state (tests only).
bool unchecked() {
#if ZEL_TEST_SWITCHES
    const char* unchecked = std::getenv("ZEL_START_LIMITS_UNCHECKED");
    return unchecked != nullptr && std::strcmp(unchecked, "1") == 0;
#else
    return false;
#endif
}

}  // namespace

std::string openFilesShortage(const std::string& program, const OpenFilesNeed& need) {
    if (unchecked()) return {};
    struct rlimit limit {};
    const unsigned n = processors();
    const rlim_t files = need.files(n);
    // A zero need, an unreadable limit and an unlimited one all count as no shortage, and a limit
    // equal to the need is enough. With base 12 and 1 per processor, 8 processors need 20 files: a
    // limit of 16 gives the line, 20 does not.
    if (files == 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= files)
        return {};
    return program + ": the open-file limit (ulimit -n) is " + std::to_string(limit.rlim_cur) + " open files; " +
           program + " needs at least " + std::to_string(files) + onProcessors(n);
}

std::uint64_t addressSpaceLimitKb() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    // The system counts this limit in bytes while ulimit -v counts in KB: 125829120 bytes become
    // 122880.
    return limit.rlim_cur / 1024;
}

std::string addressSpaceShortage(const std::string& program, const AddressSpaceNeed& need) {
    if (unchecked()) return {};
    const unsigned n = processors();
    const std::uint64_t needKb = need.kb(n);
    const std::uint64_t limitKb = addressSpaceLimitKb();
    if (needKb == 0 || limitKb == 0 || limitKb >= needKb) return {};
    return program + ": the address-space limit (ulimit -v) is " + std::to_string(limitKb) + " KB; " + program +
           " needs at least " + std::to_string(needKb) + " KB" + onProcessors(n);
}

std::size_t outOfMemoryLine(const char* program, char* line, std::size_t size) {
    if (size == 0) return 0;
    const std::uint64_t limitKb = addressSpaceLimitKb();
    const int n = limitKb == 0
                      ? std::snprintf(line, size, "%s: out of memory", program)
                      : std::snprintf(line, size, "%s: out of memory; the address-space limit (ulimit -v) is %llu KB",
                                      program, static_cast<unsigned long long>(limitKb));
    if (n < 0) {
        line[0] = '\0';
        return 0;
    }
    // snprintf returns the length the whole text would have had. For a text of 40 characters and a
    // size of 16, the buffer holds 15 and the terminator, so 15 is returned.
    return static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
}

std::string outOfMemoryLine(const std::string& program) {
    char line[512];
    // The call fills the buffer while the arguments are evaluated, before the string's constructor
    // copies from it.
    return std::string(line, outOfMemoryLine(program.c_str(), line, sizeof line));
}

bool loadFailedForAddressSpace(const std::string& loaderError) {
    // The system loader's words where mmap refused a library's segment, or its own memory.
    const bool unmapped = loaderError.find("failed to map segment") != std::string::npos ||
                          loaderError.find("annot allocate memory") != std::string::npos ||
                          loaderError.find("out of memory") != std::string::npos;
    // The loader's words alone do not show that a limit was the cause, so one must also be set.
    return unmapped && addressSpaceLimitKb() != 0;
}

std::string addressSpaceNoteOnLoad(const std::string& loaderError) {
    if (!loadFailedForAddressSpace(loaderError)) return {};
    return "the address-space limit (ulimit -v) is " + std::to_string(addressSpaceLimitKb()) + " KB, too little to load it";
}

namespace {

// Writes a line and its line break to standard error without allocating.
void writeError(const char* text, std::size_t length) noexcept {
    // Buffered output goes out first, so that it stands before the error line where both streams
    // share a terminal or file.
    std::fflush(stdout);
    char line[1024];
    // One byte stays free for the line break, so a longer text is cut to 1023 bytes.
    if (length > sizeof line - 1) length = sizeof line - 1;
    std::memcpy(line, text, length);
    line[length++] = '\n';
    for (std::size_t done = 0; done < length;) {
        const ssize_t n = ::write(STDERR_FILENO, line + done, length - done);
        // An interrupted write is tried again and a partial one goes on from `done`. Any other
        // failure ends the loop, as there is nowhere left to report it.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void reportOutOfMemory(const char* program) noexcept {
    if (program == nullptr || *program == '\0') program = "program";
    // "/usr/bin/dravik" becomes "dravik", while a path ending in a slash is kept whole rather than
    // cut to an empty name.
    if (const char* slash = std::strrchr(program, '/'); slash != nullptr && slash[1] != '\0') program = slash + 1;
    char line[512];
    writeError(line, outOfMemoryLine(program, line, sizeof line));
}

int runWholeProgram(int argc, char** argv, int (*run)(int, char**)) {
    // The program's name as its user started it, kept before anything can run out of memory.
    const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "program";
    if (const char* slash = std::strrchr(program, '/')) program = slash + 1;
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // This handler must stand before the next one, because std::bad_alloc derives from
        // std::exception and would be caught there.
        reportOutOfMemory(program);
    } catch (const std::exception& e) {
        char line[1024];
        const char* what = e.what() != nullptr && *e.what() != '\0' ? e.what() : "an unexpected error ended it";
        const int n = std::snprintf(line, sizeof line, "%s: %s", program, what);
        // A cut text reports its full length, so the length is capped at the 1023 characters the
        // buffer really holds.
        const std::size_t length = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof line - 1);
        // One line: the breaks inside the error's text become blanks.
        for (std::size_t i = 0; i < length; ++i)
            if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
        writeError(line, length);
    }
    return 1;
}

std::string startShortage(const std::string& program, const StartNeeds& needs) {
    raiseOpenFileLimit();
    fitAllocatorToAddressSpace();
    // A program short of both is told of address space alone; open files are compared once that
    // check has passed.
    std::string line = addressSpaceShortage(program, needs.addressSpace);
    return line.empty() ? openFilesShortage(program, needs.openFiles) : line;
}

bool helpAsked(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0)
            return true;
    return false;
}

int printHelp(const char* text)
{
    // fputs may merely fill the buffer, so a full disk can first show at the flush; both results
    // decide the exit code.
    return std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}

}  // namespace zel::process
