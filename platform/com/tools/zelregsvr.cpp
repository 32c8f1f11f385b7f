// zelregsvr: registers an in-process server (a shared library exporting DllRegisterServer)
// or a local server (a program of its own) in the registry, or removes it with -u.
//
//   zelregsvr [-u] [-s] FILE...
//
// -u  calls DllUnregisterServer instead of DllRegisterServer (a program: --unregserver
//     instead of --regserver)
// -s  silent: no message on success
// The registry is the one of $ZEL_REGISTRY (or the user's default store). A file is used
// only when it is a regular file that neither the group nor others may write. A program
// (an executable with a program interpreter, not a library) is run with --regserver or
// --unregserver and registers itself: its classes' entries and their bus activation files.
//
// Exit status: 0 done, 1 usage, 3 the file cannot be loaded (or is refused), 4 it lacks
// the entry point, 5 the entry point (or the program) failed (its status is printed, with the
// words of the error it left as the thread's error information), 6 the registry store cannot be
// used (its path and reason are printed).
#include <elf.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <fstream>
#include <vector>

#include "automation/ErrorInfo.h"
#include "automation/HResult.h"
#include "com/SharedLibrary.h"
#include "registry/Registry.h"
#include "files/FileSizeLimit.h"
#include "process/StartLimits.h"

extern char** environ;

namespace {

// Whether the file is a program rather than a library: a 64-bit ELF executable that names a
// program interpreter (shared libraries do not).
bool isProgram(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    Elf64_Ehdr eh{};
    if (!in.read(reinterpret_cast<char*>(&eh), sizeof eh) ||
        std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_phentsize != sizeof(Elf64_Phdr) || (eh.e_type != ET_EXEC && eh.e_type != ET_DYN))
        return false;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph{};
        in.seekg(static_cast<std::streamoff>(eh.e_phoff + i * sizeof ph));
        if (!in.read(reinterpret_cast<char*>(&ph), sizeof ph))
            return false;
        if (ph.p_type == PT_INTERP)
            return true;
    }
    return false;
}

// Runs the program with its registration switch (argument vector, no shell); its exit status.
int runProgram(const std::string& path, bool unregister)
{
    std::string program = path;
    std::string flag = unregister ? "--unregserver" : "--regserver";
    char* argv[] = {program.data(), flag.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int usage()
{
    std::fprintf(stderr, "usage: zelregsvr [-u] [-s] LIBRARY...\n");
    return 1;
}

}  // namespace

static int run(int argc, char** argv)
{
    // A file-size limit (ulimit -f) makes a write fail like a full disk instead of ending the program.
    zel::files::treatFileSizeLimitAsWriteError();
    // A low soft open-file limit is raised (process/StartLimits.h): what it serves or starts
    // opens a descriptor each.
    zel::process::raiseOpenFileLimit();
    bool unregister = false;
    bool silent = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-u" || arg == "/u")
            unregister = true;
        else if (arg == "-s" || arg == "/s")
            silent = true;
        else if (arg == "--")
            for (++i; i < argc; ++i)
                files.emplace_back(argv[i]);
        else if (!arg.empty() && arg[0] == '-')
            return usage();
        else
            files.push_back(arg);
    }
    if (files.empty())
        return usage();

    // Every registration writes into the store: one that cannot be used is reported with
    // its reason before anything is loaded.
    const std::string storeProblem = zel::Registry::DefaultStoreProblem();
    if (!storeProblem.empty()) {
        std::fprintf(stderr, "zelregsvr: %s\n", storeProblem.c_str());
        return 6;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    for (const std::string& file : files) {
        std::error_code ec;
        std::filesystem::path path = std::filesystem::absolute(file, ec);
        const std::string full = ec ? file : path.string();
        std::string why;
        if (zel::SharedLibrary::check(full, &why) != zel::SharedLibrary::Status::Loaded) {
            std::fprintf(stderr, "zelregsvr: %s\n", why.c_str());
            return 3;
        }
        if (isProgram(full)) {
            const int rc = runProgram(full, unregister);
            if (rc != 0) {
                std::fprintf(stderr, "zelregsvr: \"%s\" %s failed (status %d)\n", file.c_str(),
                             unregister ? "--unregserver" : "--regserver", rc);
                return 5;
            }
            if (!silent)
                std::printf("%s of the local server \"%s\" succeeded.\n",
                            unregister ? "Unregistration" : "Registration", file.c_str());
            continue;
        }
        zel::SharedLibrary lib = zel::SharedLibrary::load(full);
        if (!lib.isLoaded()) {
            std::fprintf(stderr, "zelregsvr: %s\n", lib.error().c_str());
            return 3;
        }
        auto fn = lib.function<zel::HRESULT (*)()>(entry);
        if (!fn) {
            std::fprintf(stderr, "zelregsvr: %s was not found in \"%s\"\n", entry, file.c_str());
            return 4;
        }
        // What the library leaves as the thread's error information during the call, and only
        // that, tells why it failed.
        zel::ClearErrorInfo();
        const zel::HRESULT hr = fn();
        const std::optional<zel::ErrorRecord> cause = zel::TakeErrorInfo();
        if (zel::failed(hr)) {
            std::string why;
            if (cause && !cause->description().empty())
                why = ": " + cause->description();
            std::fprintf(stderr, "zelregsvr: %s in \"%s\" failed with code 0x%08X%s\n", entry,
                         file.c_str(), static_cast<unsigned>(hr), why.c_str());
            return 5;
        }
        if (!silent)
            std::printf("%s in \"%s\" succeeded.\n", entry, file.c_str());
    }
    return 0;
}

// What the run lets through (memory that runs out, any other error) ends the program with one
// line and exit code 1.
int main(int argc, char** argv) { return zel::process::runWholeProgram(argc, argv, run); }
