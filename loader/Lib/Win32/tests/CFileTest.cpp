/*
 * Exercises CFile on real files in a temporary folder that is removed when the test ends. Failures
 * are checked either through the error object that Open fills or by catching the thrown
 * CFileException and comparing its cause. A replacement file system forces short writes and a full
 * disk, which a real disk would not produce on demand.
 */
#include "Win32/CFile.h"
#include "Win32/CFileException.h"
#include "Win32/PosixFileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

class Folder {
public:
    Folder()
    {
        std::string pattern = "/tmp/lumbra-cfile-XXXXXX";
        // mkdtemp writes the final name over the X's, so it needs the string's own modifiable
        // buffer.
        path = mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string File(const char* name) const { return path + "/" + name; }
    std::string path;
};

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The cause of the CFileException that f raises, or -1.
int CauseOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (CFileException* e) {
        // The cause is copied out before Delete gives up the exception, which is thrown as a
        // pointer.
        const int cause = e->m_cause;
        e->Delete();
        return cause;
    }
    return -1;
}

TEST(CFileClass, OpenFlags)
{
    Folder dir;
    const std::string path = dir.File("f");
    CFile f;
    CFileException error;
    EXPECT_FALSE(f.Open(path.c_str(), CFile::modeRead, &error));
    EXPECT_EQ(CFileException::fileNotFound, error.m_cause);
    EXPECT_EQ(ENOENT, error.m_lOsError);
    EXPECT_EQ(path, error.m_strFileName);

    ASSERT_TRUE(f.Open(path.c_str(), CFile::modeWrite | CFile::modeCreate));
    f.Write("0123456789", 10);
    f.Close();
    // Without truncation "ab" replaces the first two of the ten bytes and the other eight stay.
    ASSERT_TRUE(f.Open(path.c_str(), CFile::modeWrite | CFile::modeCreate | CFile::modeNoTruncate));
    f.Write("ab", 2);
    f.Close();
    EXPECT_EQ("ab23456789", Slurp(path)) << "no-truncate keeps the rest";
    ASSERT_TRUE(f.Open(path.c_str(), CFile::modeReadWrite | CFile::modeCreate));
    EXPECT_EQ(0, f.GetLength()) << "create without no-truncate empties";
    f.Close();
    EXPECT_FALSE(f.Open(path.c_str(), 3, &error));
    EXPECT_EQ(CFileException::generic, error.m_cause);
}

TEST(CFileClass, PositionsAndLengths)
{
    Folder dir;
    CFile f;
    ASSERT_TRUE(f.Open(dir.File("g").c_str(), CFile::modeReadWrite | CFile::modeCreate));
    f.Write("abcdef", 6);
    // Four back from the end of 6 bytes is position 2, so the read of 8 below gets just the
    // remaining 4.
    EXPECT_EQ(2, f.Seek(-4, CFile::end));
    char buf[8] = {};
    EXPECT_EQ(4u, f.Read(buf, 8));
    EXPECT_STREQ("cdef", buf);
    EXPECT_EQ(0u, f.Read(buf, 8));
    EXPECT_EQ(CFileException::badSeek, CauseOf([&] { f.Seek(-1, CFile::begin); }));
    EXPECT_EQ(6, f.GetPosition()) << "a refused seek leaves the position";
    EXPECT_EQ(CFileException::badSeek, CauseOf([&] { f.Seek(0, 7); }));
    f.SetLength(3);
    EXPECT_EQ(3, f.GetLength());
    EXPECT_EQ(6, f.GetPosition()) << "SetLength leaves the position";
    f.SetLength(10);
    CFileStatus status;
    ASSERT_TRUE(f.GetStatus(status));
    EXPECT_EQ(10, status.m_size);
    f.Flush();
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    // On a closed file a read throws, whereas GetStatus answers false.
    EXPECT_EQ(CFileException::invalidFile, CauseOf([&] { f.Read(buf, 1); }));
    EXPECT_FALSE(f.GetStatus(status));
}

TEST(CFileClass, NamesOnDisk)
{
    Folder dir;
    std::ofstream(dir.File("a")) << "x";
    CFileStatus status;
    EXPECT_TRUE(CFile::GetStatus(dir.File("a").c_str(), status));
    EXPECT_EQ(1, status.m_size);
    EXPECT_FALSE(CFile::GetStatus(dir.File("b").c_str(), status));
    CFile::Rename(dir.File("a").c_str(), dir.File("b").c_str());
    EXPECT_TRUE(CFile::GetStatus(dir.File("b").c_str(), status));
    EXPECT_EQ(CFileException::fileNotFound, CauseOf([&] { CFile::Rename(dir.File("a").c_str(), dir.File("c").c_str()); }));
    CFile::Remove(dir.File("b").c_str());
    EXPECT_EQ(CFileException::fileNotFound, CauseOf([&] { CFile::Remove(dir.File("b").c_str()); }));
}

// A file system whose writes take at most 3 bytes at a time, then report a full disk.
class StingyFileSystem : public PosixFileSystem {
public:
    ssize_t Write(int fd, const void* buf, size_t n) override
    {
        // The budget is tested before it is reduced, so a call with 1 left may still write 3
        // bytes. Once it is 0 or less, writes fail with ENOSPC.
        if (budget <= 0) {
            errno = ENOSPC;
            return -1;
        }
        const size_t k = std::min<size_t>(n, 3);
        budget -= static_cast<int>(k);
        return PosixFileSystem::Write(fd, buf, k);
    }
    int budget = 9;
};

TEST(CFileClass, ShortWritesAreCompletedAndAFullDiskIsReported)
{
    Folder dir;
    StingyFileSystem fs;
    // Declared after fs and before f, because destruction runs in reverse: the file goes first,
    // then the previous file system returns, then fs ends.
    FileSystemScope scope(fs);
    CFile f;
    ASSERT_TRUE(f.Open(dir.File("s").c_str(), CFile::modeWrite | CFile::modeCreate));
    // Goes through as pieces of 3, 3 and 2 bytes, which leaves 1 of the budget of 9.
    f.Write("12345678", 8);
    EXPECT_EQ("12345678", Slurp(dir.File("s")));
    // The first piece takes 3 bytes and brings the budget to -2; the fourth byte then meets
    // ENOSPC.
    EXPECT_EQ(CFileException::diskFull, CauseOf([&] { f.Write("abcd", 4); }));
    f.Close();
}

TEST(CFileClass, ErrorTexts)
{
    struct Case {
        int cause;
        const char* part;
    } cases[] = {{CFileException::fileNotFound, "not found"}, {CFileException::diskFull, "disk is full"},
                 {CFileException::endOfFile, "end of"}, {CFileException::generic, "error occurred"}};
    for (const Case& c : cases) {
        // The system error is passed as -1, so these cases look for the wording of the cause and
        // the file name.
        const std::string text = CFileException(c.cause, -1, "/p/q.jpg").Describe();
        EXPECT_NE(std::string::npos, text.find(c.part)) << text;
        EXPECT_NE(std::string::npos, text.find("/p/q.jpg")) << text;
    }
    // A write past the file-size limit is not called a full disk: the system's error tells it.
    EXPECT_EQ(CFileException(CFileException::ErrnoToCause(EFBIG), EFBIG, "/p/q.jpg").Describe(),
              "'/p/q.jpg' cannot be saved: it would be larger than the file-size limit allows. (File too large)");
}

}  // namespace
