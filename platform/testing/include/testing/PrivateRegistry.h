#pragma once
// A test's own copy of the build's test registry ($ZEL_TEST_REGISTRY, where the build registers
// every component), the process's default store ($ZEL_REGISTRY) while the object lives.
//
// The build's registry is shared by every test of a run, which may only read it: a test that
// writes settings there, even under a key of its own that it removes after, grows the store's
// write-ahead journal while other tests read the store, and the copies other tests take of it
// meanwhile carry that journal (a program started on such a copy under a file-size limit then
// could not write its settings). A test that writes settings makes one of these first.
#include "testing/ProgramTemp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace zel::testing {

class PrivateRegistry {
public:
    PrivateRegistry()
    {
        const char* source = std::getenv("ZEL_TEST_REGISTRY");
        if (source == nullptr || *source == '\0') {
            error_ = "the test runs with the build's test registry ($ZEL_TEST_REGISTRY is not set)";
            return;
        }
        folder_ = newTempFolder("zel-registry.");
        if (folder_.empty()) {
            error_ = std::string("no folder for the test's registry: ") + std::strerror(errno);
            return;
        }
        path_ = folder_ + "/registry.db";
        // The store and what its journal holds (nothing, once the build's last registration
        // closed it, as no test writes it).
        for (const char* suffix : {"", "-wal"}) {
            const std::filesystem::path from = std::string(source) + suffix;
            std::error_code e;
            if (*suffix != '\0' && !std::filesystem::exists(from, e)) continue;
            if (!std::filesystem::copy_file(from, path_ + suffix, e)) {
                error_ = "cannot copy " + from.string() + ": " + e.message();
                return;
            }
        }
        if (const char* old = std::getenv("ZEL_REGISTRY")) old_ = old;
        ::setenv("ZEL_REGISTRY", path_.c_str(), 1);
        set_ = true;
    }
    ~PrivateRegistry()
    {
        if (set_) {
            if (old_)
                ::setenv("ZEL_REGISTRY", old_->c_str(), 1);
            else
                ::unsetenv("ZEL_REGISTRY");
        }
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    PrivateRegistry(const PrivateRegistry&) = delete;
    PrivateRegistry& operator=(const PrivateRegistry&) = delete;

    // Empty where the copy is the default store; else why it could not be made.
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    std::string folder_, path_, error_;
    std::optional<std::string> old_;
    bool set_ = false;
};

}  // namespace zel::testing
