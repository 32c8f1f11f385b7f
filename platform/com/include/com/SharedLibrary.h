#pragma once

#include <memory>
#include <string>

namespace zel {

// A shared library loaded for a component. The registry that names a server's file is
// writable by the user, so a path is accepted only when it is absolute and names a regular
// file that neither the group nor others may write; anything else is refused before the
// loader ever sees the file.
class SharedLibrary {
public:
    enum class Status { Loaded, NotAbsolute, Missing, NotRegularFile, Writable, LoadFailed };

    // Checks and loads `path`. On failure the library is not loaded and status()/error()
    // tell why.
    static SharedLibrary load(const std::string& path);

    // Checks `path` without loading it.
    static Status check(const std::string& path, std::string* why = nullptr);

    SharedLibrary() = default;
    SharedLibrary(SharedLibrary&&) noexcept;
    SharedLibrary& operator=(SharedLibrary&&) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    ~SharedLibrary();

    bool isLoaded() const { return handle_ != nullptr; }
    Status status() const { return status_; }
    const std::string& error() const { return error_; }
    // The file that was loaded (symbolic links resolved).
    const std::string& path() const { return path_; }

    // Address of an exported symbol, or nullptr.
    void* symbol(const char* name) const;
    template <typename F>
    F function(const char* name) const { return reinterpret_cast<F>(symbol(name)); }

    // Drops this handle; the loader unmaps the file when no handle is left.
    void unload();

    // The file of the loaded module that holds `address` (a function or object of it), or
    // an empty string. Used by a server to register its own path.
    static std::string moduleOf(const void* address);

private:
    static Status checkResolved(const std::string& path, std::string& real, std::string* why);

    void* handle_ = nullptr;
    Status status_ = Status::Missing;
    std::string error_;
    std::string path_;
};

}  // namespace zel
