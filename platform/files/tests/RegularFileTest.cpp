// Files named by a user or a setting: what is not a regular file is refused without blocking,
// a file past its limit is refused without reading it, a regular file is read whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "files/RegularFile.h"

using zel::files::FileRead;
using zel::files::FileReadResult;
using zel::files::readRegularFile;

namespace {

class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "regular-file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir + "/" + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        return path;
    }
    std::string dir;
};

TEST_F(RegularFileTest, ARegularFileIsReadWholeUpToItsLimit) {
    const std::string path = write("a.txt", "hello");
    std::string bytes;
    FileReadResult r = readRegularFile(path, 5, bytes);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(bytes, "hello");

    std::vector<std::uint8_t> raw;
    r = readRegularFile(write("empty", ""), 0, raw);
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(raw.empty());

    // The descriptor handed out reads blocking, as any file does.
    FileReadResult opened;
    std::uint64_t size = 0;
    const int fd = zel::files::openRegularFile(path, 100, opened, &size);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
}

// Each kind of name that is not a file ends at once with its own reason; a named pipe nobody
// writes to would hold a plain open for ever.
TEST_F(RegularFileTest, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zeroLink = dir + "/zero.xml";
    ASSERT_EQ(::symlink("/dev/zero", zeroLink.c_str()), 0);
    const std::string socketPath = dir + "/sock";
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string large = write("large.bin", std::string(4097, 'x'));

    struct Case {
        std::string path;
        FileRead outcome;
        int error;
        const char* reason;
    };
    const Case cases[] = {
        {dir, FileRead::NotAFile, EISDIR, "it is a folder, not a file"},
        {fifo, FileRead::NotAFile, EINVAL, "it is a named pipe, not a file"},
        {zeroLink, FileRead::NotAFile, EINVAL, "it is a device, not a file"},
        {"/dev/null", FileRead::NotAFile, EINVAL, "it is a device, not a file"},
        // A socket cannot even be opened: it is said to be a socket all the same.
        {socketPath, FileRead::NotAFile, EINVAL, "it is a socket, not a file"},
        {dir + "/missing", FileRead::OpenFailed, ENOENT, "No such file or directory"},
        {"", FileRead::OpenFailed, ENOENT, "No such file or directory"},
        {large, FileRead::TooLarge, EFBIG, "it is larger than 4 KB"},
    };
    for (const Case& c : cases) {
        std::string bytes = "left over";
        const FileReadResult r = readRegularFile(c.path, 4096, bytes);
        EXPECT_EQ(r.outcome, c.outcome) << c.path;
        EXPECT_EQ(r.error, c.error) << c.path;
        EXPECT_EQ(r.reason(), c.reason) << c.path;
        EXPECT_EQ(r.message(c.path), "'" + c.path + "' cannot be read: " + c.reason + ".");
        EXPECT_TRUE(bytes.empty()) << c.path;
    }
    ::close(s);
}

TEST_F(RegularFileTest, SizesAreSaidAsPeopleSayThem) {
    EXPECT_EQ(zel::files::sizeText(64u << 20), "64 MB");
    EXPECT_EQ(zel::files::sizeText(std::uint64_t(2) << 30), "2 GB");
    EXPECT_EQ(zel::files::sizeText(512u << 10), "512 KB");
    EXPECT_EQ(zel::files::sizeText(100), "100 bytes");
    EXPECT_EQ(zel::files::sizeText((1u << 20) + 1), "1048577 bytes");
}

}  // namespace
