#pragma once
// A scratch folder of this test process: several copies of the tests (other checkouts, other
// build trees) may run at once on one machine, so nothing is shared through fixed names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

// The process's folder in the run's temporary folder, named once (a test may point TMPDIR
// elsewhere afterwards) and removed when the test program ends.
inline const std::filesystem::path& testRoot() {
    struct Root {
        std::filesystem::path path =
            std::filesystem::path(::testing::TempDir()) / ("zelerr-" + std::to_string(::getpid()));
        ~Root() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Root root;
    return root.path;
}

inline std::filesystem::path testFolder(const std::string& name) {
    auto dir = testRoot() / name;
    std::filesystem::create_directories(dir);
    return dir;
}
