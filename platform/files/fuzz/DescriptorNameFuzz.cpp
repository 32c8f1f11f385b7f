// libFuzzer target: the names of open descriptors a user or a script may give a writer
// (/dev/fd/N, /proc/self/fd/N, /proc/<pid>/fd/N, /proc/self/task/<tid>/fd/N, /dev/stdout, ...,
// with any digits, slashes, dots and further parts behind them), through the whole-file
// writer's look at what stands at the name, with every combination of its options. Nothing is
// written. It must never crash or run into undefined behaviour, and it may answer to write
// through a descriptor only for a command-line output, only a descriptor of this process that
// was open when it started, never another process's.
//
// The first byte picks the start of the name, the second the options; the rest follows.

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string>

#include "files/WholeFile.h"

namespace {

std::set<int>& OpenAtStart()
{
    static std::set<int> fds;
    return fds;
}

[[noreturn]] void Fail(const std::string& name, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", name.c_str(), what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9')
                OpenAtStart().insert(std::atoi(e->d_name));
        ::closedir(dir);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 96)
        return 0;
    const std::string self = std::to_string(::getpid());
    const std::string starts[] = {"/dev/fd/",
                                  "/proc/self/fd/",
                                  "/proc/" + self + "/fd/",
                                  "/proc/self/task/" + self + "/fd/",
                                  "/proc/" + self + "/task/" + self + "/fd/",
                                  "/proc/1/fd/",
                                  "/proc/thread-self/fd/",
                                  "/dev/",
                                  "/proc/self/",
                                  ""};
    const std::string& start = starts[data[0] % std::size(starts)];
    const bool otherProcess = start == "/proc/1/fd/";
    std::string name = start;
    for (size_t i = 2; i < size; ++i)
        if (data[i] != 0)
            name += char(data[i]);
    zel::files::WriteOptions options;
    options.toCallerDescriptor = data[1] & 1;
    options.toPipeOrDevice = data[1] & 2;
    options.noReplace = data[1] & 4;
    zel::files::WriteTarget target;
    const zel::files::FileWriteResult result = zel::files::findWriteTarget(name, options, target);
    if (result.ok() && target.descriptor >= 0) {
        if (!target.direct)
            Fail(name, "a descriptor to write through that is not written directly");
        if (!options.toCallerDescriptor)
            Fail(name, "written through a descriptor without a command-line output");
        if (!OpenAtStart().count(target.descriptor))
            Fail(name, "written through a descriptor the program opened itself");
        if (otherProcess)
            Fail(name, "written through another process's descriptor");
    }
    if (result.outcome == zel::files::FileWrite::Descriptor && result.error != EINVAL)
        Fail(name, "a refused descriptor without its errno");
    (void)result.message(name);
    return 0;
}
