/*
 * Runs the real registration tool against a private copy of the installer library and checks the
 * exit code, the error text, the folder and the registry. The library finds CamData beside its own
 * file, so copying it under a fresh temporary folder moves everything it touches there. The
 * registry setting put in the environment is inherited by the tool and also used by the key reads
 * in this process, so both see the same entries. Each test starts with no folder and no key.
 */
#include "testing/ProgramTemp.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "registry/RegKey.h"

namespace fs = std::filesystem;

namespace {

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = zel::testing::newTempFolder("draviki_test");
        ASSERT_FALSE(root_.empty());
        setenv("ZEL_REGISTRY", (root_ + "/registry.db").c_str(), 1);
        fs::create_directory(root_ + "/app");
        lib_ = root_ + "/app/libDravikI.so";
        fs::copy_file(DRAVIKI_FILE, lib_);
        camData_ = root_ + "/app/CamData";
    }
    void TearDown() override { fs::remove_all(root_); }

    // zelregsvr's exit code; its stderr is kept in err_. `environment` goes before the command.
    int Run(bool unregister, const std::string& environment = "") {
        // Variables placed before the command apply to that one process, so a preloaded library
        // does not reach later runs. The paths are single-quoted for the shell and must not
        // contain a single quote themselves.
        std::string cmd = environment + " '" + ZELREGSVR_FILE + "' " + (unregister ? "-u " : "") + "'" + lib_ +
                          "' 2>'" + root_ + "/err.txt' >/dev/null";
        int status = std::system(cmd.c_str());
        // The shell truncates err.txt on each run, so err_ holds the latest run's text only.
        std::ifstream in(root_ + "/err.txt");
        err_.assign(std::istreambuf_iterator<char>(in), {});
        // A tool ended by a signal gives -1, which matches neither success nor a normal exit code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Recorded() {
        zel::RegKey key;
        if (key.Open(zel::HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvelle\\Dravik") != 0) return "<no key>";
        std::string v;
        if (key.GetString("CamDataFolder", v) != 0) return "<no value>";
        return v;
    }
    std::string root_, lib_, camData_, err_;
};

TEST_F(InstallerTest, RegisterMakesTheFolderAndRecordsIt) {
    ASSERT_EQ(Run(false), 0) << err_;
    struct stat st {};
    ASSERT_EQ(::lstat(camData_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask keeps the permission, set-id and sticky bits and drops the file type.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(Recorded(), camData_);

    // Twice: the folder and what is in it stay.
    std::ofstream(camData_ + "/a.camd") << "[FocusRange]\n";
    ASSERT_EQ(Run(false), 0) << err_;
    EXPECT_TRUE(fs::exists(camData_ + "/a.camd"));
    EXPECT_EQ(Recorded(), camData_);
}

TEST_F(InstallerTest, UnregisterDeletesParameterFilesFolderAndValue) {
    ASSERT_EQ(Run(false), 0) << err_;
    // With 10 names per pass, 25 files take passes of 10, 10 and 5, and an empty pass ends the
    // loop.
    for (int i = 0; i < 25; ++i) std::ofstream(camData_ + "/cam" + std::to_string(i) + ".camd") << "x";
    ASSERT_EQ(Run(true), 0) << err_;
    EXPECT_FALSE(fs::exists(camData_));
    EXPECT_EQ(Recorded(), "<no key>");
}

TEST_F(InstallerTest, AFolderWhoseModeCannotBeSetIsRemovedAgain) {
    const std::string failing = std::string("LD_PRELOAD='") + FAILING_CHMOD_FILE + "' DRAVIKI_TEST_CHMOD_FAILS=/CamData";
    EXPECT_NE(Run(false, failing), 0);
    EXPECT_NE(err_.find("Cannot create CamData Directory."), std::string::npos) << err_;
    EXPECT_FALSE(fs::exists(camData_)) << "no folder left without its rights";
    // Recording runs only after the folder was made, so the failed chmod leaves no key either.
    EXPECT_EQ(Recorded(), "<no key>");
    // Where the mode can be set, the next registration makes it.
    ASSERT_EQ(Run(false), 0) << err_;
    EXPECT_TRUE(fs::is_directory(camData_));
}

TEST_F(InstallerTest, UndeletableEntriesDoNotEndTheDeletingEarly) {
    ASSERT_EQ(Run(false), 0) << err_;
    // Ten entries that cannot be unlinked (folders of that name), made first, among 25 files.
    for (int i = 0; i < 10; ++i) fs::create_directory(camData_ + "/folder" + std::to_string(i) + ".camd");
    for (int i = 0; i < 25; ++i) std::ofstream(camData_ + "/cam" + std::to_string(i) + ".camd") << "x";
    // The ten folders can fill a whole pass without one deletion; the library must remember them
    // and go on to the files.
    ASSERT_EQ(Run(true), 0) << err_;
    EXPECT_TRUE(err_.empty()) << err_;
    int files = 0, folders = 0;
    // The conditional yields a reference to one of the two counters, which is then increased.
    for (const auto& entry : fs::directory_iterator(camData_)) (entry.is_directory() ? folders : files) += 1;
    EXPECT_EQ(files, 0) << "every parameter file is deleted";
    EXPECT_EQ(folders, 10);
    EXPECT_EQ(Recorded(), "<no key>");
}

TEST_F(InstallerTest, OtherFilesKeepTheFolderSilently) {
    ASSERT_EQ(Run(false), 0) << err_;
    std::ofstream(camData_ + "/x.camd") << "x";
    std::ofstream(camData_ + "/ErrorLog.txt") << "log";
    ASSERT_EQ(Run(true), 0) << err_;
    EXPECT_TRUE(err_.empty()) << err_;
    EXPECT_FALSE(fs::exists(camData_ + "/x.camd"));
    EXPECT_TRUE(fs::exists(camData_ + "/ErrorLog.txt"));
    // Removing the registry entries does not depend on the folder having gone.
    EXPECT_EQ(Recorded(), "<no key>");
}

TEST_F(InstallerTest, ALinkInThePlaceOfTheFolderIsRefused) {
    fs::create_directory(root_ + "/elsewhere");
    std::ofstream(root_ + "/elsewhere/keep.camd") << "x";
    fs::create_directory_symlink(root_ + "/elsewhere", camData_);
    // The library looks at the link itself, not its target, so a link to a folder does not count
    // as an existing folder.
    EXPECT_NE(Run(false), 0);
    EXPECT_NE(err_.find("Cannot create CamData Directory."), std::string::npos) << err_;
    EXPECT_EQ(Recorded(), "<no key>");
    EXPECT_NE(Run(true), 0);
    EXPECT_TRUE(fs::exists(root_ + "/elsewhere/keep.camd"));
}

TEST_F(InstallerTest, AValueNamingAnotherFolderIsLeftAlone) {
    {
        zel::RegKey key;
        ASSERT_EQ(key.Create(zel::HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvelle\\Dravik"), 0);
        ASSERT_EQ(key.SetString("CamDataFolder", "/opt/other/CamData"), 0);
    }
    ASSERT_EQ(Run(true), 0) << err_;
    // The recorded path differs from this library's folder, so the value stays, and a key that
    // still holds a value is not deleted.
    EXPECT_EQ(Recorded(), "/opt/other/CamData");
}

}  // namespace
