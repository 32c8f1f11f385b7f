#pragma once
// The system limits a program meets at its start (set with `ulimit` in the shell that starts it,
// by a container or a service manager), checked before the program starts any thread.
//
// Open files (`ulimit -n`, RLIMIT_NOFILE): shells and containers often start programs with a
// soft limit far below what a window program opens (the window system, the event loop of each
// thread, the settings store and its journal, the camera, a picture being saved). A soft limit
// below 1024 is raised to 1024, or to the hard limit where that is lower. Never above 1024: the
// programs a program starts inherit the limit, and a descriptor past 1023 breaks every program
// that waits with select() or closes every descriptor up to the limit. Never lowered.
//
// Address space (`ulimit -v`, RLIMIT_AS): below a program's need the system refuses Qt its
// threads and the allocator its arenas, and the program hangs or dies far from the cause. The
// need grows with the number of processors (one pooled thread with its stack and arena each),
// and it is larger where the program's windows are seen than where they are not: on a display
// Qt adds its display and D-Bus threads, the platform plugin with its libraries, and fonts.
//
// A program below either need ends with one line naming the limit and both figures. What
// still runs out of memory later ends with one line too (outOfMemoryLine), naming the limit
// where one is set.
#include <sys/resource.h>

#include <cstdint>
#include <string>

namespace zel::process {

// The open-file limit every program of the suite raises its soft limit to.
constexpr rlim_t kOpenFilesRaisedTo = 1024;

struct OpenFileLimit {
    rlim_t soft = 0;  // after the raise
    rlim_t hard = 0;
};

// Raises the soft open-file limit to kOpenFilesRaisedTo, or to the hard limit where that is lower,
// where it is below; never lowers it. Gives the limit now.
OpenFileLimit raiseOpenFileLimit();

// A program's need of open files on a machine of `n` processors: `base + perProcessor * n` (each
// thread of Qt's pool, which has as many as processors, holds a descriptor for its event loop).
struct OpenFilesNeed {
    rlim_t base = 0;
    rlim_t perProcessor = 0;
    rlim_t files(unsigned processors) const { return base == 0 ? 0 : base + perProcessor * processors; }
};

// A program's need of address space on a machine of `n` processors: `baseKb + perProcessorKb * n`.
// (A figure as measured: zero per processor where a start on eight needed no more than on one.)
struct AddressSpaceNeed {
    std::uint64_t baseKb = 0;
    std::uint64_t perProcessorKb = 0;
    std::uint64_t kb(unsigned processors) const { return baseKb == 0 ? 0 : baseKb + perProcessorKb * processors; }
};

// Under an address-space limit, keeps the allocator to its one main arena: each further arena
// reserves 64 MB of address space the moment a thread first allocates in it, which would take
// the room of the thread stacks that come later (Qt then cannot start a thread and waits for it
// for ever), at random as threads meet. Without a limit nothing changes. Call before any thread.
void fitAllocatorToAddressSpace();

// The processors the program may run on (its affinity), as Qt sizes its thread pool by them.
unsigned processors();

// What a program needs at its start (zero: nothing to check).
struct StartNeeds {
    // Where no window is seen (offscreen, minimal, a program without windows).
    OpenFilesNeed openFiles;
    AddressSpaceNeed addressSpace;
    // Where the windows are seen (an X or a Wayland display: Qt's connection to it, its event
    // reader and D-Bus threads, the platform plugin and fonts come with them); where zero, the
    // need above holds there too.
    OpenFilesNeed openFilesOnADisplay;
    AddressSpaceNeed addressSpaceOnADisplay;

    const OpenFilesNeed& openFilesFor(bool onADisplay) const {
        return onADisplay && openFilesOnADisplay.base != 0 ? openFilesOnADisplay : openFiles;
    }
    const AddressSpaceNeed& addressSpaceFor(bool onADisplay) const {
        return onADisplay && addressSpaceOnADisplay.baseKb != 0 ? addressSpaceOnADisplay : addressSpace;
    }
};

// The address-space limit (`ulimit -v`, the soft one) in KB; 0 where none is set.
std::uint64_t addressSpaceLimitKb();

// The line of a start the limits leave short (without the line break), "" where they do not:
// "dravik: the open-file limit (ulimit -n) is 16 open files; dravik needs at least 20 on 8
// processors"
// "dravik: the address-space limit (ulimit -v) is 122880 KB; dravik needs at least 331776 KB
// on 8 processors". The open-file limit is read as it is now (after raiseOpenFileLimit).
std::string openFilesShortage(const std::string& program, const OpenFilesNeed& need);
std::string addressSpaceShortage(const std::string& program, const AddressSpaceNeed& need);

// The line of a program that ran out of memory (without the line break): "dravik: out of
// memory", and where an address-space limit is set "dravik: out of memory; the address-space
// limit (ulimit -v) is 122880 KB". Written into `line` (at most `size` bytes with its
// terminator) without allocating, as memory has run out; gives its length.
std::size_t outOfMemoryLine(const char* program, char* line, std::size_t size);
std::string outOfMemoryLine(const std::string& program);
// Writes that line on standard error without allocating; `program` may be the program's path
// (its file name begins the line).
void reportOutOfMemory(const char* program) noexcept;

// Whether a library's load failed for want of address space: the loader's error (dlerror) says
// that a segment could not be mapped or memory allocated, and an address-space limit is set.
bool loadFailedForAddressSpace(const std::string& loaderError);
// The words a load that failed for want of address space adds to its error: "the address-space
// limit (ulimit -v) is 112640 KB, too little to load it"; "" for any other failure.
std::string addressSpaceNoteOnLoad(const std::string& loaderError);

// A program's whole run, `run(argc, argv)`, in its `main`: what it lets through, out of memory
// (std::bad_alloc) or any other error (std::exception), ends it with one line on standard error
// (outOfMemoryLine, or "<program>: <what>") and exit code 1, never std::terminate. The program's
// name is its file name (argv[0]). Gives run's exit code.
int runWholeProgram(int argc, char** argv, int (*run)(int, char**));

// Whether any argument is "--help" (programs whose switches take values look for it themselves).
bool helpAsked(int argc, char** argv);
// A program's answer to --help: `text` on standard output; 0, or 1 where it cannot be written.
int printHelp(const char* text);

// A command-line program's start: raises the open-file limit, fits the allocator, then gives the line of the first
// need the limits leave short, "" where none.
std::string startShortage(const std::string& program, const StartNeeds& needs);

}  // namespace zel::process
