/*
 * Checks which files SharedLibrary agrees to load and what it reports when it refuses. Each test
 * copies the probe library into a folder of its own with a chosen mode, loads it by path and looks
 * at the status, the error text and the symbols. The address-space case runs in a forked child,
 * because the limit it sets would hamper the rest of the program, and sends its result back
 * through a pipe.
 */
#include "com/SharedLibrary.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using zel::SharedLibrary;

namespace {

// Holds a folder for one test, named after the process id and the test so that parallel runs do
// not meet. Each copy needs a name not yet used in that folder, since copy_file throws on an
// existing file.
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
    // An unknown name gives a null pointer, so callers must test the result before calling it.
    EXPECT_EQ(lib.symbol("no_such_symbol"), nullptr);
    // The module path of one of its functions is the file itself.
    EXPECT_EQ(SharedLibrary::moduleOf(reinterpret_cast<const void*>(answer)),
              fs::canonical(path).string());
}

TEST_F(SharedLibraryTest, RefusesUnsafePathsWithTheReason)
{
    const std::string safe = copyProbe("safe.so", 0644);
    // Mode 0664 lets the group write and 0646 lets others write. Each is enough for a refusal on
    // its own.
    const std::string groupWritable = copyProbe("g.so", 0664);
    const std::string otherWritable = copyProbe("o.so", 0646);
    fs::create_directory(dir / "dir.so");
    // The link leads to the group-writable copy: the mode of the target decides, not that of the
    // link.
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
        // Asking a library that was not loaded for a symbol is allowed and gives null.
        EXPECT_EQ(lib.symbol("zel_probe_answer"), nullptr);
    }
    // Mode 0644 passes although it has no execute permission; only the write bits matter here.
    EXPECT_EQ(SharedLibrary::check(safe), SharedLibrary::Status::Loaded);
}

TEST_F(SharedLibraryTest, FollowsALinkToASafeFile)
{
    const std::string safe = copyProbe("safe.so", 0755);
    fs::create_symlink(safe, dir / "link.so");
    SharedLibrary lib = SharedLibrary::load((dir / "link.so").string());
    ASSERT_TRUE(lib.isLoaded()) << lib.error();
    // The path reported is that of the file behind the link.
    EXPECT_EQ(lib.path(), fs::canonical(safe).string());
}

TEST_F(SharedLibraryTest, MovingKeepsOneHandle)
{
    SharedLibrary a = SharedLibrary::load(copyProbe("probe.so", 0755));
    ASSERT_TRUE(a.isLoaded());
    SharedLibrary b = std::move(a);
    // Ownership of the handle went to b, so a must report itself as empty; otherwise both would
    // release the same handle.
    EXPECT_FALSE(a.isLoaded());
    EXPECT_TRUE(b.isLoaded());
    b.unload();
    EXPECT_FALSE(b.isLoaded());
}

// A server the address-space limit leaves no room to map is named as such, with the limit, in a
// child whose limit is what it holds already: no broken file, no missing registration.
TEST_F(SharedLibraryTest, AServerTheAddressSpaceLimitLeavesNoRoomForIsNamedWithTheLimit)
{
    const std::string path = copyProbe("probe.so", 0755);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    // The child leaves by _exit, so it does not run TearDown and delete the folder under its
    // parent. A failed expectation in the child would be lost, so it only writes text to the pipe
    // and the parent does the checking.
    if (child == 0) {
        ::close(out[0]);
        std::string said = "no status";
        std::uint64_t heldKb = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0)
                heldKb = std::stoull(line.substr(7));
        // VmSize is given in KB and the limit in bytes, hence the factor 1024. A limit equal to
        // what is already mapped leaves no room for the library.
        const struct rlimit limit {heldKb * 1024, heldKb * 1024};
        if (heldKb != 0 && ::setrlimit(RLIMIT_AS, &limit) == 0) {
            SharedLibrary lib = SharedLibrary::load(path);
            // The three parts are the size in KB, the status as a number and the error text, with
            // a bar between them.
            said = std::to_string(heldKb) + "|" + std::to_string(static_cast<int>(lib.status())) + "|" + lib.error();
        }
        (void)!::write(out[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    char chunk[256];
    // Reads until the end of the pipe, which comes only because the parent has closed its own
    // writing end.
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
        said.append(chunk, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": " << said;
    const std::string heldKb = said.substr(0, said.find('|'));
    EXPECT_EQ(said.substr(heldKb.size() + 1, 2), std::to_string(static_cast<int>(SharedLibrary::Status::LoadFailed)) + "|")
        << said;
    // With a size of 4 digits the first bar is at index 4, the one-digit status at 5 and the
    // second bar at 6, which is size + 2. The error text must start right there.
    EXPECT_EQ(said.find("|server file cannot be loaded: \"" + path + "\" ("), heldKb.size() + 2) << said;
    const std::string note = "): the address-space limit (ulimit -v) is " + heldKb + " KB, too little to load it";
    // The min keeps the start from wrapping below zero when the text is shorter than the note.
    EXPECT_EQ(said.substr(said.size() - std::min(said.size(), note.size())), note) << said;
}
