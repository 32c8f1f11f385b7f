// zelregsvr: registers an in-process server (a shared library exporting DllRegisterServer)
// in the registry, or removes it with -u.
//
//   zelregsvr [-u] [-s] LIBRARY...
//
// -u  calls DllUnregisterServer instead of DllRegisterServer
// -s  silent: no message on success
// The registry is the one of $ZEL_REGISTRY (or the user's default store). A library is loaded
// only when it is a regular file that neither the group nor others may write.
//
// Exit status: 0 done, 1 usage, 3 the library cannot be loaded (or is refused), 4 it lacks
// the entry point, 5 the entry point failed.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "automation/HResult.h"
#include "com/SharedLibrary.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: zelregsvr [-u] [-s] LIBRARY...\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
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

    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    for (const std::string& file : files) {
        std::error_code ec;
        std::filesystem::path path = std::filesystem::absolute(file, ec);
        zel::SharedLibrary lib = zel::SharedLibrary::load(ec ? file : path.string());
        if (!lib.isLoaded()) {
            std::fprintf(stderr, "zelregsvr: %s\n", lib.error().c_str());
            return 3;
        }
        auto fn = lib.function<zel::HRESULT (*)()>(entry);
        if (!fn) {
            std::fprintf(stderr, "zelregsvr: %s was not found in \"%s\"\n", entry, file.c_str());
            return 4;
        }
        const zel::HRESULT hr = fn();
        if (zel::failed(hr)) {
            std::fprintf(stderr, "zelregsvr: %s in \"%s\" failed with code 0x%08X\n", entry,
                         file.c_str(), static_cast<unsigned>(hr));
            return 5;
        }
        if (!silent)
            std::printf("%s in \"%s\" succeeded.\n", entry, file.c_str());
    }
    return 0;
}
