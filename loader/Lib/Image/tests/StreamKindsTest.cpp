// The stream kinds: one table of operations run against disk, C-library and memory streams
// alike, then what is particular to each kind.
#include "FaultyFileSystem.h"
#include "TempDir.h"

#include "Image/CComDiskFile.h"
#include "Image/CComStdFile.h"
#include "Image/CImageException.h"
#include "Image/CMemoryFile.h"
#include "Image/CUnifiedFile.h"
#include "Image/MemBlock.h"
#include "Win32/CFileException.h"
#include "Win32/CMemoryException.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace std::string_literals;

namespace {

// The kind of error f raised ("CFileException 2" = class and cause or code), or "none".
std::string ErrorOf(const std::function<void()>& f)
{
    // The two specific classes are caught first, because the handler for CException would also
    // take them and their cause or code would be lost.
    try {
        f();
    } catch (CFileException* e) {
        // Keeps the exception until the handler is left, after the returned string has been built
        // from it, and then frees it.
        CExceptionHolder hold(e);
        return "CFileException " + std::to_string(e->m_cause);
    } catch (CImageException* e) {
        CExceptionHolder hold(e);
        return "CImageException " + std::to_string(e->m_nCode);
    } catch (CException* e) {
        CExceptionHolder hold(e);
        return e->GetRuntimeClassName();
    }
    return "none";
}

// The result is cut to the number of bytes really read, so a short read gives a shorter string and
// a read at the end gives an empty one.
std::string ReadAll(CComFile& s, int n)
{
    std::string buf(static_cast<size_t>(n), '\0');
    const int k = s.Read(buf.data(), n);
    buf.resize(static_cast<size_t>(k));
    return buf;
}

struct Op {
    enum Kind { Write, Read, Seek, Tell, Length, SetLength, Reopen, Content, BigEndianShort, Fails };
    Kind kind;
    // Holds the byte count, offset, length or 16-bit value, depending on the kind; b is used only
    // as the origin of a seek.
    long a = 0;
    int b = 0;
    std::string text = {};  // bytes to write, or what a read / content / length must give
};

// One sequence; every stream kind must give the same answers.
const std::vector<Op> kSequence = {
    {Op::Write, 0, 0, "hello world"},
    {Op::Tell, 0, 0, "11"},
    {Op::Length, 0, 0, "11"},
    {Op::Seek, 0, CComFile::seekStart},
    {Op::Read, 5, 0, "hello"},
    {Op::Write, 0, 0, "_"},  // a write after a read lands at the logical position
    {Op::Tell, 0, 0, "6"},
    {Op::Read, 5, 0, "world"},
    {Op::Read, 3, 0, ""},  // at the end
    {Op::Seek, -5, CComFile::seekEnd},
    {Op::Read, 2, 0, "wo"},
    {Op::Seek, 2, CComFile::seekCurrent},
    {Op::Tell, 0, 0, "10"},
    {Op::Read, 4, 0, "d"},
    {Op::SetLength, 5},  // cut: the position follows the end
    {Op::Length, 0, 0, "5"},
    {Op::Tell, 0, 0, "5"},
    {Op::Content, 0, 0, "hello"},
    {Op::SetLength, 8},  // extend with zeros; the position stays
    {Op::Tell, 0, 0, "5"},
    {Op::Content, 0, 0, "hello\0\0\0"s},
    {Op::Seek, 8, CComFile::seekStart},
    {Op::Write, 0, 0, "!!"},
    {Op::Length, 0, 0, "10"},
    {Op::Reopen},
    {Op::Tell, 0, 0, "0"},
    {Op::Fails, -1, CComFile::seekStart},  // before the start
    {Op::Tell, 0, 0, "0"},
    {Op::Write, 0, 0, "abc"},
    {Op::BigEndianShort, 0x0102},
    {Op::Reopen},  // closing writes out what is pending
    {Op::Content, 0, 0, "abc\x01\x02\0\0\0!!"s},
};

struct Kind {
    const char* name;
    std::function<std::unique_ptr<CComFile>(const std::string& path)> make;  // created, open read/write
    // 0 leaves the stream as it was made, since SetBufferSize is then not called at all.
    int bufferSize;
};

// The buffered rows use 4 bytes, less than the 11 of "hello world", so reads, writes and seeks
// keep crossing the edge of the buffer. Memory has no such row because those streams are never
// buffered.
const Kind kKinds[] = {
    {"disk", [](const std::string& p) {
         auto s = std::make_unique<CComDiskFile>(p.c_str());
         s->OpenOrCreate(CComFile::modeReadWrite);
         return std::unique_ptr<CComFile>(std::move(s));
     }, 0},
    {"disk, buffered", [](const std::string& p) {
         auto s = std::make_unique<CComDiskFile>(p.c_str());
         s->OpenOrCreate(CComFile::modeReadWrite);
         return std::unique_ptr<CComFile>(std::move(s));
     }, 4},
    {"C library", [](const std::string& p) {
         auto s = std::make_unique<CComStdFile>(p.c_str());
         s->OpenOrCreate(CComFile::modeReadWrite);
         return std::unique_ptr<CComFile>(std::move(s));
     }, 0},
    {"C library, buffered", [](const std::string& p) {
         auto s = std::make_unique<CComStdFile>(p.c_str());
         s->OpenOrCreate(CComFile::modeReadWrite);
         return std::unique_ptr<CComFile>(std::move(s));
     }, 4},
    {"memory", [](const std::string&) {
         auto s = std::make_unique<CMemoryFile>();
         s->Create();
         return std::unique_ptr<CComFile>(std::move(s));
     }, 0},
};

// Carries out one row and leaves the position for the next, so the rows depend on each other and
// one failure can bring on later ones. The step in the trace is the row's index from 0, and the
// first one reported is the place to look.
void RunOp(CComFile& s, const Op& op, size_t step, const char* kind)
{
    SCOPED_TRACE(std::string(kind) + ", step " + std::to_string(step));
    switch (op.kind) {
    case Op::Write: EXPECT_EQ(static_cast<int>(op.text.size()), s.Write(op.text.data(), static_cast<int>(op.text.size()))); break;
    case Op::Read: EXPECT_EQ(op.text, ReadAll(s, static_cast<int>(op.a))); break;
    case Op::Seek: s.Seek(op.a, op.b); break;
    case Op::Tell: EXPECT_EQ(op.text, std::to_string(s.Tell())); break;
    case Op::Length: EXPECT_EQ(op.text, std::to_string(s.GetLength())); break;
    case Op::SetLength: s.SetLength(op.a); break;
    // Checks two things at once: pending bytes must have reached the file, and the new opening
    // must start at position 0.
    case Op::Reopen:
        s.Close();
        s.Open(CComFile::modeReadWrite);
        break;
    // Reads the whole stream from the start and then restores the position, so this row can stand
    // anywhere in the sequence without disturbing the rows after it.
    case Op::Content: {
        const long at = s.Tell();
        s.Seek(0, CComFile::seekStart);
        // Asks for far more than the sequence ever stores, which is 11 bytes at most, so surplus
        // bytes at the end would be seen too.
        EXPECT_EQ(op.text, ReadAll(s, 1000));
        s.Seek(at, CComFile::seekStart);
        break;
    }
    case Op::BigEndianShort: {
        // With order 0 the value 0x0102 has to go out as the bytes 01 02, which the last row of
        // the sequence reads back.
        s.SetByteOrder(0);
        uint16_t v = static_cast<uint16_t>(op.a);
        EXPECT_EQ(2, s.WriteShorts(&v, 1));
        // The caller's array must hold the same value afterwards, even if its bytes had to be
        // swapped for the writing.
        EXPECT_EQ(op.a, v);
        break;
    }
    // Only checks that some error came, because the class differs by kind: the C-library stream
    // raises CImageException where the others raise CFileException.
    case Op::Fails: EXPECT_NE("none", ErrorOf([&] { s.Seek(op.a, op.b); })); break;
    }
}

TEST(StreamKinds, OneOperationTableForEveryKind)
{
    for (const Kind& kind : kKinds) {
        TempDir dir;
        std::unique_ptr<CComFile> s = kind.make(dir.File("data.bin"));
        // Set after the stream is open and before the first operation, so the whole sequence runs
        // through the buffer.
        if (kind.bufferSize)
            s->SetBufferSize(kind.bufferSize);
        for (size_t i = 0; i < kSequence.size(); ++i)
            RunOp(*s, kSequence[i], i, kind.name);
        s->Close();
    }
}

TEST(StreamKinds, TypeCodesAndNames)
{
    TempDir dir;
    CComDiskFile disk(dir.File("a").c_str());
    CComStdFile stdio(dir.File("b").c_str());
    CMemoryFile memory;
    CUnifiedFile unified;
    EXPECT_EQ(3, disk.GetType());
    EXPECT_EQ(1, stdio.GetType());
    EXPECT_EQ(4, memory.GetType());
    EXPECT_EQ(5, unified.GetType());
    EXPECT_EQ(dir.File("a"), disk.GetName());
    EXPECT_EQ("CMemoryFile", memory.GetName());
    EXPECT_EQ("CUnifiedFile", unified.GetName());
    // A stream made without a path answers with an empty name and does not raise an error.
    EXPECT_EQ("", CComDiskFile().GetName());
}

TEST(DiskStream, OpenCloseAndModes)
{
    TempDir dir;
    const std::string path = dir.File("p.jpg");
    CComDiskFile s(path.c_str());
    // Close tells a stream that was never opened from one already closed: the first is an error,
    // the second, further down, is accepted quietly.
    EXPECT_EQ("CFileException " + std::to_string(CFileException::fileNotFound), ErrorOf([&] { s.Close(); }))
        << "never opened";
    EXPECT_EQ(0, s.Exists());
    EXPECT_EQ("CFileException " + std::to_string(CFileException::fileNotFound), ErrorOf([&] { s.Open(1); }));
    EXPECT_EQ(0, s.IsOpen()) << "a failed open leaves the flag";

    s.OpenOrCreate(CComFile::modeRead);  // creates an empty file
    EXPECT_EQ(1, s.Exists());
    EXPECT_EQ(0, s.GetLength());
    s.Close();
    EXPECT_EQ("none", ErrorOf([&] { s.Close(); })) << "closing again after a close succeeds";
    // A mode the stream does not know is a CFileException here; the C-library stream answers the
    // same call with a CImageException of code -1.
    EXPECT_EQ("CFileException " + std::to_string(CFileException::generic), ErrorOf([&] { s.Open(4); }));

    TempDir::WriteFile(path, std::string(1000, 'x'));
    // Writing 10 bytes over 1000 leaves bytes 10 to 999 as they were. Code that stores shorter
    // content in place therefore has to set the length as well.
    s.OpenOrCreate(CComFile::modeWrite);  // keeps the content
    s.Write("0123456789", 10);
    s.Close();
    const std::string content = TempDir::ReadFile(path);
    EXPECT_EQ(1000u, content.size()) << "writing does not truncate";
    EXPECT_EQ("0123456789xx", content.substr(0, 12));

    // Caught by hand because ErrorOf gives only the cause, while the system's errno and the file
    // name are wanted here. The pointer outlives the handler, so it has to be freed with Delete
    // after the checks.
    CFileException* error = nullptr;
    CComDiskFile missing(dir.File("none/x").c_str());
    try {
        missing.Open(CComFile::modeRead);
    } catch (CFileException* e) {
        error = e;
    }
    ASSERT_NE(nullptr, error);
    EXPECT_EQ(ENOENT, error->m_lOsError);
    EXPECT_EQ(dir.File("none/x"), error->m_strFileName);
    error->Delete();
}

TEST(DiskStream, RemoveRenameAndSizes)
{
    TempDir dir;
    const std::string path = dir.File("a.tif");
    CComDiskFile s(path.c_str());
    EXPECT_EQ(0, s.GetFileSize()) << "no file object yet";
    s.SetBufferSize(-1);
    EXPECT_EQ(16384, s.BufferSize()) << "a closed stream gets the 16 KB minimum";
    // Back to no buffer, so the three bytes written below go straight to the file.
    s.SetBufferSize(0);

    s.OpenOrCreate(CComFile::modeReadWrite);
    s.Write("abc", 3);
    // Done while the stream is open: it stays usable and from here on answers with the new name.
    s.Rename(dir.File("b.tif").c_str());
    EXPECT_EQ(dir.File("b.tif"), s.GetName());
    EXPECT_FALSE(TempDir::Exists(path));
    EXPECT_EQ(3, s.GetFileSize());
    // Removing also lets go of the file object. That is why the size is 0 afterwards, a second
    // Remove finds nothing, and the stream can still be used again through OpenOrCreate.
    s.Remove();  // open: closed first
    EXPECT_EQ(0, s.IsOpen());
    EXPECT_FALSE(TempDir::Exists(dir.File("b.tif")));
    EXPECT_EQ(0, s.GetFileSize()) << "the file object is gone";
    EXPECT_EQ("CFileException " + std::to_string(CFileException::fileNotFound), ErrorOf([&] { s.Remove(); }));
    s.OpenOrCreate(CComFile::modeWrite);  // a new file object
    EXPECT_EQ(1, s.Exists());
    s.Close();
}

TEST(DiskStream, RemoveDropsPendingWritesEvenWhenTheDiskIsFull)
{
    TempDir dir;
    FaultyFileSystem fs;
    FileSystemScope scope(fs);
    CComDiskFile s(dir.File("x").c_str());
    s.OpenOrCreate(CComFile::modeWrite);
    s.SetBufferSize(64);
    s.Write("pending", 7);
    // The 7 bytes fit the 64-byte buffer, so nothing has been written yet and the fault waits for
    // the first flush. Remove must drop those bytes, or cleaning up on a full disk would fail for
    // the very reason the save did.
    fs.FailAt(FaultyFileSystem::WriteOp, 1, ENOSPC);
    EXPECT_EQ("none", ErrorOf([&] { s.Remove(); }));
    EXPECT_TRUE(dir.List().empty());
}

TEST(DiskStream, FailedWritesAreReported)
{
    TempDir dir;
    FaultyFileSystem fs;
    FileSystemScope scope(fs);
    CComDiskFile s(dir.File("x").c_str());
    s.OpenOrCreate(CComFile::modeWrite);
    // Without a buffer the error belongs to the very call that wrote the byte.
    fs.FailAt(FaultyFileSystem::WriteOp, 1, ENOSPC);
    EXPECT_EQ("CFileException " + std::to_string(CFileException::diskFull), ErrorOf([&] { s.Write("a", 1); }));

    // Buffered: the failure surfaces when the bytes go out, at the latest on Close.
    s.SetBufferSize(64);
    s.Write("abc", 3);
    fs.FailAt(FaultyFileSystem::WriteOp, 1, EIO);
    // Close reports the lost bytes and still closes, as the next check shows, so a caller has an
    // error to handle but no open file.
    EXPECT_EQ("CFileException " + std::to_string(CFileException::hardIO), ErrorOf([&] { s.Close(); }));
    EXPECT_EQ(0, s.IsOpen());
}

TEST(DiskStream, SeekingBeyondTheEndIsAllowedOnDisk)
{
    TempDir dir;
    CComDiskFile s(dir.File("x").c_str());
    s.OpenOrCreate(CComFile::modeReadWrite);
    // In an empty file this leaves a gap: one byte written at offset 4 makes the file 5 bytes
    // long, and offsets 0 to 3 read as zeros.
    s.Seek(4, CComFile::seekStart);  // a memory stream refuses this
    s.Write("z", 1);
    EXPECT_EQ("\0\0\0\0z"s, TempDir::ReadFile(dir.File("x")));
    s.Close();
}

TEST(DiskStream, TheBufferCanBeDroppedAfterClosing)
{
    TempDir dir;
    TempDir::WriteFile(dir.File("x"), "0123456789");
    for (int kind = 0; kind < 2; ++kind) {
        std::unique_ptr<CComFile> s;
        if (kind == 0)
            s = std::make_unique<CComDiskFile>(dir.File("x").c_str());
        else
            s = std::make_unique<CComStdFile>(dir.File("x").c_str());
        s->Open(CComFile::modeRead);
        s->SetBufferSize(CComFile::kDefaultBufferSize);
        char c;
        s->Read(&c, 1);  // the window still holds nine unread bytes
        s->Close();
        // On an open stream, dropping a read buffer means moving the file back from where the
        // buffer ended to the logical position, here from 10 to 1. After Close there is no file to
        // move, so the call has to manage without.
        EXPECT_EQ("none", ErrorOf([&] { s->SetBufferSize(0); })) << kind;
        s->Open(CComFile::modeRead);
        // The new opening starts at 0, not at the 1 where the reading had stopped.
        EXPECT_EQ(0, s->Tell()) << kind;
        s->Close();
    }
}

TEST(DiskStream, DestructorWritesOutPendingBytes)
{
    TempDir dir;
    {
        // The inner block ends the stream without a Close, so the bytes still in its buffer can
        // reach the file only through the destructor.
        CComDiskFile s(dir.File("x").c_str());
        s.OpenOrCreate(CComFile::modeWrite);
        s.SetBufferSize(64);
        s.Write("kept", 4);
    }
    EXPECT_EQ("kept", TempDir::ReadFile(dir.File("x")));
}

TEST(StdioStream, RefusalsAndErrors)
{
    TempDir dir;
    CComStdFile unnamed;
    EXPECT_EQ(0, unnamed.Exists());
    // Code -1 marks a refusal by the stream itself, as for a missing name, a bad mode or a bad
    // origin. Where the system refused, the code is the errno, as with ENOENT below.
    EXPECT_EQ("CImageException -1", ErrorOf([&] { unnamed.Open(1); }));
    EXPECT_EQ("CImageException -1", ErrorOf([&] { unnamed.RawTell(); }));
    CComStdFile s(dir.File("s").c_str());
    EXPECT_EQ("CImageException -1", ErrorOf([&] { s.Open(4); }));
    EXPECT_EQ("CImageException " + std::to_string(ENOENT), ErrorOf([&] { s.Open(1); }));
    s.OpenOrCreate(CComFile::modeReadWrite);
    EXPECT_EQ("CImageException -1", ErrorOf([&] { s.Seek(0, 9); }));
    EXPECT_EQ(0, s.IsReadOnly());
    ::chmod(dir.File("s").c_str(), 0444);
    // The mode changed while the stream was open and the answer follows, so it has to be read from
    // the file at each call and not remembered from the opening.
    EXPECT_EQ(1, s.IsReadOnly());
    s.Close();
    s.Rename(dir.File("t").c_str());
    EXPECT_EQ(dir.File("t"), s.GetName());
    s.Remove();
    EXPECT_TRUE(dir.List().empty());
    EXPECT_EQ("CImageException " + std::to_string(ENOENT), ErrorOf([&] { s.Remove(); }));
}

TEST(StdioStream, SetLengthTruncatesWithoutTouchingTheRest)
{
    TempDir dir;
    TempDir::WriteFile(dir.File("s"), "0123456789");
    CComStdFile s(dir.File("s").c_str());
    s.Open(CComFile::modeReadWrite);
    // The rows build on each other because one stream goes through all of them. Going from 4 to 6
    // must add two zeros and not bring back the old "45", and the repeated 6 shows that setting
    // the present length changes nothing.
    struct Case {
        long length;
        std::string want;
    } cases[] = {{4, "0123"}, {6, "0123\0\0"s}, {6, "0123\0\0"s}, {0, ""}, {2, "\0\0"s}};
    for (const Case& c : cases) {
        s.SetLength(c.length);
        EXPECT_EQ(c.length, s.GetLength());
        EXPECT_EQ(c.want, TempDir::ReadFile(dir.File("s"))) << c.length;
    }
    // A negative length is turned down by the stream itself, hence -1 and not an errno.
    EXPECT_EQ("CImageException -1", ErrorOf([&] { s.SetLength(-1); }));
    s.Close();
}

TEST(MemoryStream, SizesReadsAndSeeks)
{
    // The size is only noted here: GetFileSize knows it at once, but the block does not exist
    // until the stream is opened.
    CMemoryFile s(1000);
    EXPECT_EQ(0, s.Exists());
    EXPECT_EQ(1000, s.GetFileSize());
    s.Open(CComFile::modeRead);
    EXPECT_EQ(1, s.Exists());
    EXPECT_EQ(0, s.Tell());
    EXPECT_EQ(1000, s.GetLength());
    std::vector<char> buf(2000);
    EXPECT_EQ(1000, s.Read(buf.data(), 2000));
    EXPECT_EQ(0, s.Read(buf.data(), 2000));

    s.Seek(0, CComFile::seekEnd);
    EXPECT_EQ(1000, s.Tell());
    // Position 1001 would lie past the 1000 bytes. Memory refuses it, where a disk stream allows
    // such a seek and fills the gap on the next write.
    EXPECT_EQ("CFileException " + std::to_string(CFileException::endOfFile), ErrorOf([&] { s.Seek(1, CComFile::seekEnd); }));
    EXPECT_EQ(1000, s.Tell()) << "a refused seek leaves the position";
    EXPECT_EQ("CFileException " + std::to_string(CFileException::generic), ErrorOf([&] { s.Seek(0, 7); }));
    // LONG_MAX added to position 1000 does not fit a long, so an unguarded sum could turn
    // negative. It has to be refused with the same cause as any other place past the end.
    EXPECT_EQ("CFileException " + std::to_string(CFileException::endOfFile),
              ErrorOf([&] { s.Seek(LONG_MAX, CComFile::seekCurrent); }));

    // From 996 the 10 bytes cover the last four and add six, hence the length 1006: a write across
    // the end overwrites and grows in one call.
    s.Seek(-4, CComFile::seekEnd);
    EXPECT_EQ(10, s.Write("0123456789", 10));
    EXPECT_EQ(1006, s.GetLength());
    s.Seek(996, CComFile::seekStart);
    EXPECT_EQ("0123456789", ReadAll(s, 100));

    s.Close();
    EXPECT_EQ(0, s.Tell()) << "closing rewinds";
    EXPECT_EQ(1006, s.GetLength()) << "and keeps the data";
    s.SetBufferSize(16384);
    EXPECT_EQ(0, s.IsBuffered()) << "memory streams are never buffered";

    // The new size counts from the next opening; until then the stream has no data at all.
    s.SetSize(50);
    EXPECT_EQ(0, s.Exists()) << "SetSize discards the data";
    s.Open(CComFile::modeRead);
    EXPECT_EQ(50, s.GetLength());

    s.Remove();
    EXPECT_EQ(0, s.Exists());
    EXPECT_EQ(0, s.GetFileSize());
}

TEST(MemoryStream, EmptyStreamOpensEmptyAndGrows)
{
    // Unopened, an empty stream has no block; opened (or created) it has an empty one.
    for (const bool create : {false, true}) {
        CMemoryFile s;
        char c;
        // With no block there is no length to give, so this is an error and not 0. After Open or
        // Create the same question gives 0.
        EXPECT_EQ("CFileException " + std::to_string(CFileException::fileNotFound), ErrorOf([&] { s.GetLength(); }));
        EXPECT_EQ(0, s.Exists());
        // Both ways must end alike on an empty stream: Open does not need an earlier Create.
        if (create)
            s.Create();
        else
            s.Open(CComFile::modeReadWrite);
        EXPECT_EQ(1, s.IsOpen());
        EXPECT_EQ(1, s.Exists());
        EXPECT_EQ(0, s.GetLength());
        EXPECT_EQ(0, s.Read(&c, 1));
        EXPECT_EQ(5, s.Write("abcde", 5));
        EXPECT_EQ(5, s.GetLength());
        EXPECT_EQ(0, std::memcmp(s.GetBuffer(), "abcde", 5));
        // Closing closes and rewinds; the data stays for the next opening.
        s.Close();
        EXPECT_EQ(0, s.IsOpen());
        s.Open(CComFile::modeRead);
        EXPECT_EQ("abcde", ReadAll(s, 100));
    }
}

TEST(MemoryStream, FailedGrowthKeepsTheData)
{
    // The function returns a plain pointer that the caller owns.
    std::unique_ptr<CMemoryFile> s(CreateMemoryFile(4));
    s->Open(CComFile::modeReadWrite);
    s->Write("wxyz", 4);
    // The hook is asked about each request for memory, and true makes the request fail. It is
    // global, so it is taken out again before the stream is looked at.
    MemSetFailureHook([](size_t) { return true; });
    EXPECT_EQ("CMemoryException", ErrorOf([&] { s->Write("more", 4); }));
    EXPECT_EQ("CMemoryException", ErrorOf([&] { s->SetLength(100); }));
    MemSetFailureHook({});
    // Length and data may change only once the larger block has been obtained; otherwise a failed
    // write would leave a length that the block does not cover.
    EXPECT_EQ(4, s->GetLength());
    EXPECT_EQ(0, std::memcmp(s->GetBuffer(), "wxyz", 4));
}

// A picture written to memory in small pieces: the block is copied a bounded number of times
// in all, not once a write; what was written reads back, and a length set past the data (in
// the room reserved ahead) reads as zeros.
TEST(MemoryStream, WritesInSmallPiecesCopyTheBlockFewTimes)
{
    CMemoryFile s;
    s.Open(CComFile::modeReadWrite);
    size_t requests = 0;
    // Here the hook only counts: it returns false, so each request goes ahead.
    MemSetFailureHook([&](size_t) {
        ++requests;
        return false;
    });
    const int pieces = 1 << 17;
    for (int i = 0; i < pieces; ++i) {
        // The low and high byte of i mark each piece, so one stored at the wrong place does not
        // match when the block is read back.
        const unsigned char piece[3] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8), 0x5A};
        ASSERT_EQ(3, s.Write(piece, 3)) << i;
    }
    MemSetFailureHook({});
    // 131072 pieces of 3 bytes make 393216 bytes. Doubling from a single byte gets there in 19
    // steps, while growing by a fixed 4096 bytes would take 96, so the limit of 40 demands growth
    // in proportion to the size.
    EXPECT_LE(requests, 40u);
    EXPECT_EQ(3L * pieces, s.GetLength());
    // The size counts the bytes written and not the room reserved ahead in the block.
    EXPECT_EQ(3L * pieces, s.GetFileSize());
    const auto* bytes = static_cast<const unsigned char*>(s.GetBuffer());
    for (int i = 0; i < pieces; i += 997)
        ASSERT_TRUE(bytes[3 * i] == static_cast<unsigned char>(i) && bytes[3 * i + 1] == static_cast<unsigned char>(i >> 8) &&
                    bytes[3 * i + 2] == 0x5A)
            << i;

    // Written, then cut, then lengthened again: the bytes past the cut read as zeros.
    s.SetLength(10);
    s.Seek(0, CComFile::seekEnd);
    EXPECT_EQ(4, s.Write("abcd", 4));
    // "abcd" fills offsets 10 to 13, so 14 to 99 are the 86 bytes that must read as zeros. Pieces
    // written before the cut lay there, so the stream has to clear this room and cannot take it as
    // it is.
    s.SetLength(100);
    s.Seek(10, CComFile::seekStart);
    EXPECT_EQ(std::string("abcd") + std::string(86, '\0'), ReadAll(s, 1000));
}

// Short of memory for the room ahead, a write takes exactly what it needs.
TEST(MemoryStream, GrowthShortOfMemoryTakesWhatTheWriteNeeds)
{
    std::unique_ptr<CMemoryFile> s(CreateMemoryFile(0));
    s->Open(CComFile::modeReadWrite);
    const std::string data(1000, 'q');
    s->Write(data.data(), 1000);
    // Requests above 2000 bytes fail, and the second write needs exactly 1000 + 1000. A larger
    // request is refused, so the stream has to try again with the exact size before it gives up.
    MemSetFailureHook([](size_t n) { return n > 2000; });
    EXPECT_EQ(1000, s->Write(data.data(), 1000));
    MemSetFailureHook({});
    EXPECT_EQ(2000, s->GetLength());
    s->Seek(0, CComFile::seekStart);
    EXPECT_EQ(std::string(2000, 'q'), ReadAll(*s, 5000));
}

// A memory stream that notes the grouping operations it receives.
class NotingStream : public CMemoryFile {
public:
    // The log is held by reference and shared by several streams, which makes the order between
    // them visible. It has to outlive them all.
    NotingStream(std::vector<std::string>& log, std::string name, bool failClose = false)
        : m_log(log), m_name(std::move(name)), m_failClose(failClose)
    {
    }
    // None of the overrides calls the base class, so such a stream is never really opened and
    // holds no data; it only records.
    void Open(int mode) override { m_log.push_back(m_name + " open " + std::to_string(mode)); }
    void Close() override
    {
        // Noted before the throw, so a member whose Close fails still appears in the log.
        m_log.push_back(m_name + " close");
        if (m_failClose)
            AfxThrowFileException(CFileException::hardIO, EIO, m_name);
    }
    void SetBufferSize(int n) override { m_log.push_back(m_name + " buffer " + std::to_string(n)); }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
    bool m_failClose;
};

TEST(UnifiedStream, ForwardsToItsMembersInSlotOrder)
{
    std::vector<std::string> log;
    // These live on the stack, so the group only borrows its members and must not delete them.
    NotingStream a(log, "a"), c(log, "c");
    CUnifiedFile group;
    group.SetMember(&a, 0);
    // Slot 1 is left empty on purpose: forwarding has to pass over a gap and still reach the
    // member behind it.
    group.SetMember(&c, 2);
    EXPECT_EQ(&c, group.GetMember(2));
    EXPECT_EQ(nullptr, group.GetMember(1));
    EXPECT_EQ(nullptr, group.GetMember(4));
    // There are four slots, 0 to 3. Asking for slot 4 gives null, but filling it is an error,
    // since the stream would otherwise be lost without notice.
    EXPECT_EQ("CImageException " + std::to_string(ImageParamErr), ErrorOf([&] { group.SetMember(&a, 4); }));
    group.Open(2);
    group.Close();
    group.SetBufferSize(512);
    // Each call reaches all members before the next call starts, so both are open before either is
    // closed.
    EXPECT_EQ((std::vector<std::string>{"a open 2", "c open 2", "a close", "c close", "a buffer 512", "c buffer 512"}), log);
    EXPECT_EQ(0, group.Exists());
    EXPECT_EQ(1, group.GetFileSize());
    // The group has no bytes of its own, so it has no buffer to show, and asking for its length is
    // an error.
    EXPECT_EQ(nullptr, group.GetBuffer());
    EXPECT_EQ("CFileException " + std::to_string(CFileException::fileNotFound), ErrorOf([&] { group.GetLength(); }));

    log.clear();
    NotingStream failing(log, "f", true), last(log, "l");
    CUnifiedFile stops(&failing, nullptr, nullptr, &last);
    // The error of slot 0 passes straight through to the caller and slot 3 never receives its
    // Close, so after such an error later members may still be open.
    EXPECT_EQ("CFileException " + std::to_string(CFileException::hardIO), ErrorOf([&] { stops.Close(); }));
    EXPECT_EQ((std::vector<std::string>{"f close"}), log) << "a member's error ends the forwarding";
}

}  // namespace
