/*
 * Loads a shared library after checking its file, and owns the loader's handle until the object is
 * destroyed or assigned over. load() runs the checks, opens the resolved file and records either
 * the handle or a status with its error text. Callers therefore test isLoaded() before they ask
 * for functions, which come back null without a handle.
 */
#include "com/SharedLibrary.h"

#include "process/StartLimits.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace zel {

namespace {

bool resolve(const std::string& path, std::string& out)
{
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf))
        return false;
    out = buf;
    return true;
}

}  // namespace

SharedLibrary::Status SharedLibrary::check(const std::string& path, std::string* why)
{
    std::string real;
    return checkResolved(path, real, why);
}

// Resolves links first, then tests the file they lead to. `real` is already filled when a later
// test fails, so only the status tells success. Status::Loaded here means that the checks passed;
// nothing has been opened yet.
SharedLibrary::Status SharedLibrary::checkResolved(const std::string& path, std::string& real,
                                                   std::string* why)
{
    auto fail = [&](Status s, const std::string& text) {
        if (why)
            *why = text;
        return s;
    };
    if (path.empty() || path[0] != '/')
        return fail(Status::NotAbsolute, "server path is not absolute: \"" + path + "\"");
    if (!resolve(path, real))
        return fail(Status::Missing, "server file not found: \"" + path + "\" (" +
                                         std::strerror(errno) + ")");
    struct stat st{};
    if (::stat(real.c_str(), &st) != 0)
        return fail(Status::Missing, "server file not found: \"" + path + "\"");
    if (!S_ISREG(st.st_mode))
        return fail(Status::NotRegularFile, "server path is not a regular file: \"" + path + "\"");
    // One such bit is enough to refuse the file: mode 0775 has the group write bit and fails, 0755
    // passes.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return fail(Status::Writable,
                    "server file is writable by group or others: \"" + path + "\"");
    return Status::Loaded;
}

SharedLibrary SharedLibrary::load(const std::string& path)
{
    SharedLibrary lib;
    // Load the checked file itself, not a link that may be re-pointed in between.
    std::string real;
    lib.status_ = checkResolved(path, real, &lib.error_);
    if (lib.status_ != Status::Loaded)
        return lib;
    // RTLD_NOW makes unresolved functions fail here and not at their first call; RTLD_LOCAL keeps
    // the library's symbols out of the lookups of libraries loaded later.
    lib.handle_ = ::dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle_) {
        lib.status_ = Status::LoadFailed;
        // dlerror() clears the message it returns, so it is called once and the text copied.
        const char* e = ::dlerror();
        const std::string loader = e ? e : "";
        lib.error_ = "server file cannot be loaded: \"" + path + "\"" + (e ? " (" + loader + ")" : "");
        // A file that cannot be mapped within the address-space limit is no broken server.
        if (const std::string note = process::addressSpaceNoteOnLoad(loader); !note.empty())
            lib.error_ += ": " + note;
        return lib;
    }
    lib.path_ = real;
    return lib;
}

// The source gives up its handle, so its destructor does not close the library a second time.
SharedLibrary::SharedLibrary(SharedLibrary&& o) noexcept
    : handle_(std::exchange(o.handle_, nullptr)), status_(o.status_),
      error_(std::move(o.error_)), path_(std::move(o.path_))
{
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& o) noexcept
{
    if (this != &o) {
        // The library held so far is closed before its handle is overwritten, or it would stay
        // loaded for good.
        unload();
        handle_ = std::exchange(o.handle_, nullptr);
        status_ = o.status_;
        error_ = std::move(o.error_);
        path_ = std::move(o.path_);
    }
    return *this;
}

SharedLibrary::~SharedLibrary() { unload(); }

void SharedLibrary::unload()
{
    if (handle_)
        ::dlclose(handle_);
    handle_ = nullptr;
}

void* SharedLibrary::symbol(const char* name) const
{
    if (!handle_)
        return nullptr;
    return ::dlsym(handle_, name);
}

// Finds the file whose mapping contains `address`. It gives the loader's own name when that cannot
// be resolved, and an empty string when no module matches.
std::string SharedLibrary::moduleOf(const void* address)
{
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname)
        return {};
    std::string real;
    if (resolve(info.dli_fname, real))
        return real;
    return info.dli_fname;
}

}  // namespace zel
