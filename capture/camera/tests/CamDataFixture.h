/*
 * Gives a test its own temporary folder tree and points the CamData folders into it, with small
 * helpers to write and read files there. A derived fixture that overrides SetUp or TearDown must
 * call these too, since root_ is empty before SetUp.
 */
#pragma once
// A private user CamData folder and installed folder for each test.
#include "testing/ProgramTemp.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "camera/CamData.h"

namespace dravik::testing {

class CamDataFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = zel::testing::newTempFolder("dravikcam");
        ASSERT_FALSE(root_.empty());
        user_ = root_ + "/user";
        installed_ = root_ + "/installed";
        // user_ is deliberately not created here, so a test starts without a user folder.
        std::filesystem::create_directory(installed_);
        ::chmod(installed_.c_str(), 0755);
        SetCamDataFolders(user_, installed_);
    }
    void TearDown() override {
        SetCamDataFolders("", "");
        std::filesystem::remove_all(root_);
    }
    static void Put(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // A file that cannot be opened reads as empty text.
    static std::string Get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string root_, user_, installed_;
};

}  // namespace dravik::testing
