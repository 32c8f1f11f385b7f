#pragma once
// A scratch folder of this test process: several copies of the tests (other checkouts, other
// build trees) may run at once on one machine, so nothing is shared through fixed names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

inline std::filesystem::path testFolder(const std::string& name) {
    auto dir = std::filesystem::path(::testing::TempDir()) / ("zelerr-" + std::to_string(::getpid())) / name;
    std::filesystem::create_directories(dir);
    return dir;
}
