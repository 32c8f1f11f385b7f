/*
 * Runs CComFile::Copy over disk files and memory streams in all four pairings and checks the bytes
 * that arrive, the open state and position of the source, and what is left after an error. Sources
 * on disk are written by TempDir, and results are read back from the directory or from the memory
 * block. Two tests put a FaultyFileSystem in force through a FileSystemScope, one to see the read
 * sizes and one to make a write fail.
 */
#include "FaultyFileSystem.h"
#include "TempDir.h"

#include "Image/CComDiskFile.h"
#include "Image/CMemoryFile.h"
#include "Win32/CFileException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// The letters repeat every 23 bytes, which does not divide 1024, so a piece copied twice or out of
// order changes the text. The second piece of 1024 starts at 1024 % 23 = 12, the letter 'm', not
// at 'a'.
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + i % 23);
    return s;
}

std::unique_ptr<CMemoryFile> MemoryWith(const std::string& content)
{
    auto m = std::make_unique<CMemoryFile>(static_cast<long>(content.size()));
    m->Create();
    if (!content.empty())
        std::memcpy(m->GetBuffer(), content.data(), content.size());
    return m;
}

// The marker keeps a stream without a block apart from one whose block is empty. The length comes
// from the stream, so zero bytes in the content do not end the string.
std::string MemoryContent(CMemoryFile& m)
{
    if (!m.GetBuffer())
        return "<no block>";
    return std::string(static_cast<const char*>(m.GetBuffer()), static_cast<size_t>(m.GetFileSize()));
}

TEST(StreamCopy, DiskToNewDiskInPiecesOf1024)
{
    TempDir dir;
    const std::string data = Pattern(2500);
    TempDir::WriteFile(dir.File("src"), data);
    FaultyFileSystem fs;
    // The scope has to start before Copy for the reads to be recorded. It is declared after fs, so
    // it ends first and never outlives the file system it refers to.
    FileSystemScope scope(fs);
    CComDiskFile src(dir.File("src").c_str()), dst(dir.File("dst").c_str());
    CComFile::Copy(&src, &dst);
    // 2500 = 1024 + 1024 + 452: the last request asks only for the remainder, and no extra read
    // probes for the end.
    EXPECT_EQ((std::vector<size_t>{1024, 1024, 452}), fs.reads);
    EXPECT_EQ(data, TempDir::ReadFile(dir.File("dst")));
    EXPECT_EQ(0, src.IsOpen()) << "a source found closed is closed again";
    EXPECT_EQ(0, dst.IsOpen());
}

TEST(StreamCopy, TheDestinationEndsExactlyAsLongAsTheSource)
{
    struct Case {
        const char* name;
        size_t source, oldDestination;  // oldDestination 0: no file
    } cases[] = {
        {"new file", 300, 0}, {"longer old file loses its tail", 300, 5000}, {"shorter old file", 300, 10},
        {"empty source over a file", 0, 40},
    };
    for (const Case& c : cases) {
        // Each case gets its own directory, so a destination left by the case before cannot pass
        // for this one's old file.
        TempDir dir;
        const std::string data = Pattern(c.source);
        TempDir::WriteFile(dir.File("src"), data);
        if (c.oldDestination)
            TempDir::WriteFile(dir.File("dst"), std::string(c.oldDestination, '#'));
        CComDiskFile src(dir.File("src").c_str()), dst(dir.File("dst").c_str());
        CComFile::Copy(&src, &dst);
        EXPECT_EQ(data, TempDir::ReadFile(dir.File("dst"))) << c.name;
    }
}

TEST(StreamCopy, MemoryPaths)
{
    TempDir dir;
    const std::string data = Pattern(3000);
    TempDir::WriteFile(dir.File("src"), data);

    // disk -> memory: exactly the file's length and content, whatever the stream held.
    CComDiskFile disk(dir.File("src").c_str());
    // The old 9000 bytes are longer than the 3000 copied, so a block that is not cut down would
    // show trailing 'z's.
    auto memory = MemoryWith(std::string(9000, 'z'));
    CComFile::Copy(&disk, memory.get());
    EXPECT_EQ(data, MemoryContent(*memory));
    EXPECT_EQ(0, memory->Tell());

    // memory -> memory, and an open memory source stays open at position 0.
    memory->Open(CComFile::modeRead);
    // A copy that began at the current position would lose the first 100 bytes.
    memory->Seek(100, CComFile::seekStart);
    CMemoryFile copy;
    CComFile::Copy(memory.get(), &copy);
    EXPECT_EQ(data, MemoryContent(copy));
    EXPECT_EQ(1, memory->IsOpen());
    EXPECT_EQ(0, memory->Tell());

    // memory -> disk over a longer file.
    TempDir::WriteFile(dir.File("out"), std::string(5000, '#'));
    CComDiskFile out(dir.File("out").c_str());
    CComFile::Copy(&copy, &out);
    EXPECT_EQ(data, TempDir::ReadFile(dir.File("out")));

    // An empty source gives an empty memory stream (with a block).
    auto empty = MemoryWith("");
    CMemoryFile target;
    CComFile::Copy(empty.get(), &target);
    EXPECT_EQ("", MemoryContent(target));
}

TEST(StreamCopy, AnOpenDiskSourceStaysOpenAtItsEnd)
{
    TempDir dir;
    TempDir::WriteFile(dir.File("src"), Pattern(700));
    CComDiskFile src(dir.File("src").c_str());
    src.Open(CComFile::modeRead);
    src.Seek(200, CComFile::seekStart);
    CMemoryFile dst;
    CComFile::Copy(&src, &dst);
    EXPECT_EQ(Pattern(700), MemoryContent(dst)) << "copied from the first byte";
    EXPECT_EQ(1, src.IsOpen());
    // Unlike the open memory source above, which ends at position 0, the disk source is left where
    // the reading stopped.
    EXPECT_EQ(700, src.Tell());
    src.Close();
}

TEST(StreamCopy, AFailedCopyIntoANewFileLeavesNoFile)
{
    TempDir dir;
    TempDir::WriteFile(dir.File("src"), Pattern(5000));
    FaultyFileSystem fs;
    FileSystemScope scope(fs);
    // Two writes go through before the third fails, so the copy breaks off in the middle and not
    // at its start.
    fs.FailAt(FaultyFileSystem::WriteOp, 3, ENOSPC);
    CComDiskFile src(dir.File("src").c_str()), dst(dir.File("dst").c_str());
    // If nothing is thrown, cause stays -1 and the check below fails.
    int cause = -1;
    try {
        CComFile::Copy(&src, &dst);
    } catch (CFileException* e) {
        cause = e->m_cause;
        e->Delete();
    }
    EXPECT_EQ(CFileException::diskFull, cause);
    EXPECT_EQ((std::vector<std::string>{"src"}), dir.List());
    EXPECT_EQ(0, src.IsOpen());
}

// A source that promises more bytes than it delivers.
class ShortSource : public CComDiskFile {
public:
    using CComDiskFile::CComDiskFile;
    // For the 10-byte file below this reports 110, so the data ends 100 bytes before the promised
    // length.
    long GetLength() override { return CComDiskFile::GetLength() + 100; }
};

TEST(StreamCopy, ASourceThatRunsDryEndsTheCopyWithAnError)
{
    TempDir dir;
    TempDir::WriteFile(dir.File("src"), Pattern(10));
    ShortSource src(dir.File("src").c_str());
    CComDiskFile dst(dir.File("dst").c_str());
    CMemoryFile memoryTarget;
    // Both targets use the same source object, so the first failed copy must leave it closed and
    // fit for a second one.
    for (CComFile* target : {static_cast<CComFile*>(&dst), static_cast<CComFile*>(&memoryTarget)}) {
        int cause = -1;
        try {
            CComFile::Copy(&src, target);
        } catch (CFileException* e) {
            cause = e->m_cause;
            e->Delete();
        }
        EXPECT_EQ(CFileException::endOfFile, cause) << target->GetType();
        EXPECT_EQ(0, target->Exists()) << "the new destination is removed";
        EXPECT_EQ(0, src.IsOpen());
    }
    EXPECT_EQ((std::vector<std::string>{"src"}), dir.List());
}

}  // namespace
