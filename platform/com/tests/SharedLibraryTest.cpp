#include "com/SharedLibrary.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using zel::SharedLibrary;

namespace {

class SharedLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("zel-shlib-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A copy of the probe library with the given mode.
    std::string copyProbe(const std::string& name, mode_t mode)
    {
        fs::path p = dir / name;
        fs::copy_file(ZEL_PROBE_LIBRARY, p);
        ::chmod(p.c_str(), mode);
        return p.string();
    }

    fs::path dir;
};

}  // namespace

TEST_F(SharedLibraryTest, LoadsASafeFileAndFindsItsSymbols)
{
    std::string path = copyProbe("probe.so", 0755);
    SharedLibrary lib = SharedLibrary::load(path);
    ASSERT_TRUE(lib.isLoaded()) << lib.error();
    EXPECT_EQ(lib.status(), SharedLibrary::Status::Loaded);
    auto answer = lib.function<int (*)()>("zel_probe_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(lib.symbol("no_such_symbol"), nullptr);
    // The module path of one of its functions is the file itself.
    EXPECT_EQ(SharedLibrary::moduleOf(reinterpret_cast<const void*>(answer)),
              fs::canonical(path).string());
}

TEST_F(SharedLibraryTest, RefusesUnsafePathsWithTheReason)
{
    const std::string safe = copyProbe("safe.so", 0644);
    const std::string groupWritable = copyProbe("g.so", 0664);
    const std::string otherWritable = copyProbe("o.so", 0646);
    fs::create_directory(dir / "dir.so");
    fs::create_symlink(groupWritable, dir / "link-to-writable.so");
    {
        std::ofstream(dir / "text.so") << "not a library";
    }
    ::chmod((dir / "text.so").c_str(), 0644);

    struct Case {
        std::string path;
        SharedLibrary::Status status;
        const char* reason;
    } cases[] = {
        {"safe.so", SharedLibrary::Status::NotAbsolute, "not absolute"},
        {"./lib/x.so", SharedLibrary::Status::NotAbsolute, "not absolute"},
        {"", SharedLibrary::Status::NotAbsolute, "not absolute"},
        {(dir / "missing.so").string(), SharedLibrary::Status::Missing, "not found"},
        {(dir / "dir.so").string(), SharedLibrary::Status::NotRegularFile, "not a regular file"},
        {groupWritable, SharedLibrary::Status::Writable, "writable by group or others"},
        {otherWritable, SharedLibrary::Status::Writable, "writable by group or others"},
        {(dir / "link-to-writable.so").string(), SharedLibrary::Status::Writable,
         "writable by group or others"},
        {(dir / "text.so").string(), SharedLibrary::Status::LoadFailed, "cannot be loaded"},
    };
    for (const auto& c : cases) {
        SharedLibrary lib = SharedLibrary::load(c.path);
        EXPECT_FALSE(lib.isLoaded()) << c.path;
        EXPECT_EQ(lib.status(), c.status) << c.path;
        EXPECT_NE(lib.error().find(c.reason), std::string::npos) << lib.error();
        EXPECT_EQ(lib.symbol("zel_probe_answer"), nullptr);
    }
    EXPECT_EQ(SharedLibrary::check(safe), SharedLibrary::Status::Loaded);
}

TEST_F(SharedLibraryTest, FollowsALinkToASafeFile)
{
    const std::string safe = copyProbe("safe.so", 0755);
    fs::create_symlink(safe, dir / "link.so");
    SharedLibrary lib = SharedLibrary::load((dir / "link.so").string());
    ASSERT_TRUE(lib.isLoaded()) << lib.error();
    EXPECT_EQ(lib.path(), fs::canonical(safe).string());
}

TEST_F(SharedLibraryTest, MovingKeepsOneHandle)
{
    SharedLibrary a = SharedLibrary::load(copyProbe("probe.so", 0755));
    ASSERT_TRUE(a.isLoaded());
    SharedLibrary b = std::move(a);
    EXPECT_FALSE(a.isLoaded());
    EXPECT_TRUE(b.isLoaded());
    b.unload();
    EXPECT_FALSE(b.isLoaded());
}
