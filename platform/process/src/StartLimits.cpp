#include "process/StartLimits.h"

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

namespace zel::process {

OpenFileLimit raiseOpenFileLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
    const rlim_t wanted = limit.rlim_max < kOpenFilesRaisedTo ? limit.rlim_max : kOpenFilesRaisedTo;
    if (limit.rlim_cur < wanted) {
        struct rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return {limit.rlim_cur, limit.rlim_max};
}

void fitAllocatorToAddressSpace() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) ::mallopt(M_ARENA_MAX, 1);
}

unsigned processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

namespace {

std::string onProcessors(unsigned n) { return " on " + std::to_string(n) + (n == 1 ? " processor" : " processors"); }

}  // namespace

std::string openFilesShortage(const std::string& program, const OpenFilesNeed& need) {
    struct rlimit limit {};
    const unsigned n = processors();
    const rlim_t files = need.files(n);
    if (files == 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= files)
        return {};
    return program + ": the open-file limit (ulimit -n) is " + std::to_string(limit.rlim_cur) + " open files; " +
           program + " needs at least " + std::to_string(files) + onProcessors(n);
}

std::string addressSpaceShortage(const std::string& program, const AddressSpaceNeed& need) {
    struct rlimit limit {};
    const unsigned n = processors();
    const std::uint64_t needKb = need.kb(n);
    if (needKb == 0 || ::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur / 1024 >= needKb)
        return {};
    return program + ": the address-space limit (ulimit -v) is " + std::to_string(limit.rlim_cur / 1024) + " KB; " +
           program + " needs at least " + std::to_string(needKb) + " KB" + onProcessors(n);
}

std::string startShortage(const std::string& program, const StartNeeds& needs) {
    raiseOpenFileLimit();
    fitAllocatorToAddressSpace();
    std::string line = addressSpaceShortage(program, needs.addressSpace);
    return line.empty() ? openFilesShortage(program, needs.openFiles) : line;
}

}  // namespace zel::process
