// The buffering of the stream base, observed through a stream kind that records every call
// of its raw layer.
#include "Image/ByteOrder.h"
#include "Image/CComFile.h"
#include "Image/CComDiskFile.h"
#include "Image/CComStdFile.h"
#include "Image/CFileReopenGuard.h"
#include "Image/CMemoryFile.h"
#include "Image/MemBlock.h"
#include "Win32/CFileException.h"
#include "Win32/CMemoryException.h"

#include <gtest/gtest.h>

#include "TempDir.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A file-like medium in memory (seeking beyond the end is allowed; writing there fills the
// gap with zeros) that logs raw reads, writes and seeks as "R<n>", "W<n>", "S<offset>/<origin>".
class RecordingStream : public CComFile {
public:
    // Each byte holds the low eight bits of its own offset, so for media of up to 256 bytes a
    // value that was read also tells where it came from.
    explicit RecordingStream(size_t initialSize = 0)
    {
        for (size_t i = 0; i < initialSize; ++i)
            data.push_back(static_cast<unsigned char>(i & 0xFF));
    }

    // Logs the count asked for, not the count delivered, so a refill of a 100-byte medium still
    // shows as the full buffer size. A position beyond the end would make the difference negative;
    // the clamp turns that into a read of 0 bytes.
    int RawRead(void* buf, int n) override
    {
        log.push_back("R" + std::to_string(n));
        const long k = std::max<long>(0, std::min<long>(n, static_cast<long>(data.size()) - pos));
        if (k > 0)
            std::memcpy(buf, data.data() + pos, static_cast<size_t>(k));
        pos += k;
        return static_cast<int>(k);
    }
    int RawWrite(const void* buf, int n) override
    {
        log.push_back("W" + std::to_string(n));
        // Throws after logging but before data and pos change, so a failed write leaves a log
        // entry and an untouched medium.
        if (failWrites)
            AfxThrowFileException(CFileException::diskFull, 28, "recording");
        // The resize supplies the zeros for a gap when pos lies beyond the end; it has to come
        // before the copy, which needs the full range to exist.
        if (data.size() < static_cast<size_t>(pos + n))
            data.resize(static_cast<size_t>(pos + n));
        std::memcpy(data.data() + pos, buf, static_cast<size_t>(n));
        pos += n;
        return n;
    }
    // Not logged, so position queries by the base class never show up in the expected logs.
    long RawTell() override { return pos; }
    void RawSeek(long offset, int origin) override
    {
        log.push_back("S" + std::to_string(offset) + "/" + std::to_string(origin));
        // Any origin other than seekStart and seekEnd counts from the current raw position. In the
        // logs these origins appear as /1, /2 and /3.
        const long base = origin == seekStart ? 0 : origin == seekEnd ? static_cast<long>(data.size()) : pos;
        pos = base + offset;
    }
    // Ignores the mode and keeps data and pos, so reopening continues on the same medium. Only the
    // buffer window is reset.
    void Open(int) override
    {
        ResetWindow();
        m_bOpen = 1;
        opens++;
    }
    // FlushForClose hands a write failure back as an exception pointer instead of throwing. That
    // lets the stream be marked closed and counted first; the failure is rethrown as the last
    // step.
    void Close() override
    {
        const std::exception_ptr pending = FlushForClose();
        m_bOpen = 0;
        closes++;
        if (pending)
            std::rethrow_exception(pending);
    }
    // A non-negative fileSize overrides the real size, which lets a test claim a 100000-byte file
    // without filling the medium.
    long GetFileSize() override { return fileSize >= 0 ? fileSize : static_cast<long>(data.size()); }
    long GetLength() override
    {
        // Pending bytes are not in data yet, so they must go out first or the length would come
        // out too short.
        Flush();
        return static_cast<long>(data.size());
    }
    int GetType() override { return 99; }
    std::string GetName() override { return "recording"; }

    std::string Log() const
    {
        std::string s;
        for (const std::string& e : log)
            s += (s.empty() ? "" : " ") + e;
        return s;
    }
    std::string Bytes(long from, long n) const
    {
        std::string s;
        for (long i = from; i < from + n && i < static_cast<long>(data.size()); ++i)
            s += std::to_string(data[static_cast<size_t>(i)]) + (i + 1 < from + n ? "," : "");
        return s;
    }

    std::vector<unsigned char> data;
    // The raw position, which differs from what Tell reports while the buffer is in use: ahead of
    // it when there are unread bytes, behind it when writes are pending.
    long pos = 0;
    long fileSize = -1;
    bool failWrites = false;
    std::vector<std::string> log;
    int opens = 0;
    int closes = 0;
};

std::string Seq(const unsigned char* p, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += std::to_string(p[i]) + (i + 1 < n ? "," : "");
    return s;
}

// One case: a buffer size, a medium of some bytes, steps, then the raw calls they caused and
// what they observed (step results joined by ";").
struct Case {
    // Used as the failure message, since all cases run inside a single test.
    const char* name;
    int bufferSize;
    size_t medium;
    std::function<std::string(RecordingStream&)> steps;
    // The expected raw calls, separated by blanks. An empty string means that the steps must be
    // served from the buffer alone.
    const char* wantLog;
    const char* wantSeen;
};

// Gives the count and at most the first four bytes, so ten bytes from offset 0 read as "read
// 10:0,1,2,3". The extra byte in the buffer keeps it from being empty when n is 0.
std::string Read(RecordingStream& s, int n)
{
    std::vector<unsigned char> buf(static_cast<size_t>(n) + 1);
    const int k = s.Read(buf.data(), n);
    return "read " + std::to_string(k) + (k > 0 ? ":" + Seq(buf.data(), std::min(k, 4)) : "");
}

// Writes n copies of one value. Cases that look at the medium afterwards choose a value that
// stands out from the bytes around it.
std::string Write(RecordingStream& s, int n, unsigned char value = 200)
{
    std::vector<unsigned char> buf(static_cast<size_t>(n), value);
    return "wrote " + std::to_string(s.Write(buf.data(), n));
}

std::string Tell(RecordingStream& s) { return "at " + std::to_string(s.Tell()); }

const Case kCases[] = {
    {"seek to the current position keeps pending writes", 16384, 0,
     [](RecordingStream& s) {
         Write(s, 10);
         s.Seek(10, CComFile::seekStart);
         return Tell(s) + ";pending " + std::to_string(s.PendingBytes());
     },
     "", "at 10;pending 10"},
    {"a backward seek inside the read window needs no medium", 16384, 100,
     [](RecordingStream& s) {
         // The refill brings in all 100 bytes, so going from 10 back to 4 only moves the position
         // within the window, and the log keeps its single read.
         const std::string a = Read(s, 10);
         s.Seek(-6, CComFile::seekCurrent);
         const std::string b = Tell(s);
         return a + ";" + b + ";" + Read(s, 4);
     },
     "R16384", "read 10:0,1,2,3;at 4;read 4:4,5,6,7"},
    {"a forward seek inside the window, origin 1 and 2", 16384, 100,
     [](RecordingStream& s) {
         Read(s, 10);
         s.Seek(50, CComFile::seekStart);
         const std::string a = Read(s, 1);
         // The end is worked out without a raw seek: 100 - 10 = 90 is still inside the window, and
         // reading one byte there leads to 91.
         s.Seek(-10, CComFile::seekEnd);
         const std::string b = Read(s, 1);
         return a + ";" + b + ";" + Tell(s);
     },
     "R16384", "read 1:50;read 1:90;at 91"},
    {"a seek that leaves the window lands k bytes from the logical position", 16, 100,
     [](RecordingStream& s) {
         Read(s, 4);  // window 0..15, logical 4, raw 16
         // The target is 4 + 20 = 24, but the medium already stands at 16, so the raw seek has to
         // be 24 - 16 = 8 rather than the 20 that was asked for.
         s.Seek(20, CComFile::seekCurrent);
         const std::string a = Tell(s);
         return a + ";" + Read(s, 1);
     },
     "R16 S8/3 R16", "at 24;read 1:24"},
    {"a seek backwards out of the window", 16, 100,
     [](RecordingStream& s) {
         s.Seek(40, CComFile::seekStart);
         Read(s, 2);
         // After the refill at 40 the medium stands at 56 and the logical position is 42. The
         // target is 32, hence the raw offset 32 - 56 = -24.
         s.Seek(-10, CComFile::seekCurrent);
         const std::string a = Tell(s);
         return a + ";" + Read(s, 1);
     },
     "S40/1 R16 S-24/3 R16", "at 32;read 1:32"},
    {"reading past the end returns the shorter count, then 0", 16384, 30,
     [](RecordingStream& s) {
         s.Seek(20, CComFile::seekStart);
         // R16384 delivers the 10 bytes that are left, R10 is a refill that finds nothing, and R5
         // asks directly for the missing 5. The R15 in the log belongs to the second read.
         const std::string a = Read(s, 15);
         return a + ";" + Read(s, 15);
     },
     // A refill asks for what the last one delivered; after the end the reads go direct.
     "S20/1 R16384 R10 R5 R15", "read 10:20,21,22,23;read 0"},
    {"a write after reading lands at the logical position", 16, 100,
     [](RecordingStream& s) {
         Read(s, 5);
         // The read left the medium at 16 with the logical position at 5. Without the raw seek of
         // 5 - 16 = -11 the three bytes would land at 16 instead of at 5 to 7.
         Write(s, 3, 250);
         s.Flush();
         const std::string a = Tell(s);
         return a + ";" + s.Bytes(4, 5);
     },
     "R16 S-11/3 W3", "at 8;4,250,250,250,8"},
    {"a read after writing sees the written bytes", 16, 0,
     [](RecordingStream& s) {
         Write(s, 6, 7);
         // Leaving the pending range writes the 6 bytes out before the raw seek; in the other
         // order they would end up at offset 2. The refill then finds 4 bytes, of which 3 are
         // taken.
         s.Seek(2, CComFile::seekStart);
         const std::string a = Read(s, 3);
         return a + ";" + Tell(s);
     },
     "W6 S2/1 R16", "read 3:7,7,7;at 5"},
    {"100 then 20000 bytes: the buffer fills, goes out whole, the rest stays", 16384, 0,
     [](RecordingStream& s) {
         Write(s, 100);
         // 16384 - 100 = 16284 bytes top up the buffer, which goes out as one block. The other
         // 20000 - 16284 = 3716 stay pending.
         Write(s, 20000);
         const std::string a = "pending " + std::to_string(s.PendingBytes());
         return a + ";" + Tell(s);
     },
     "W16384", "pending 3716;at 20100"},
    {"20000 bytes into an empty buffer go straight to the medium", 16384, 0,
     [](RecordingStream& s) {
         // With nothing pending to keep in order, a block larger than the buffer skips the copy
         // and goes out in one raw write.
         Write(s, 20000);
         return "pending " + std::to_string(s.PendingBytes());
     },
     "W20000", "pending 0"},
    {"extending: writes beyond the end grow the medium", 16, 10,
     [](RecordingStream& s) {
         s.Seek(0, CComFile::seekEnd);
         Write(s, 10, 9);
         // Six of these bytes fill the 16-byte buffer and cause W16. The last four go out as W4
         // when GetLength flushes, giving 10 + 20 = 30. In the bytes checked, the 9 at offset 9 is
         // the medium's own; the written ones start at 10.
         Write(s, 10, 9);
         const std::string a = "length " + std::to_string(s.GetLength());
         return a + ";" + Tell(s) + ";" + s.Bytes(8, 4);
     },
     "S0/2 W16 W4", "length 30;at 30;8,9,9,9"},
    {"dropping the buffer writes out what is pending", 16384, 0,
     [](RecordingStream& s) {
         Write(s, 100);
         s.SetBufferSize(0);
         const std::string a = s.IsBuffered() ? "buffered" : "unbuffered";
         return a + ";" + Tell(s);
     },
     "W100", "unbuffered;at 100"},
    {"dropping the buffer with unread bytes keeps the logical position", 16, 100,
     [](RecordingStream& s) {
         Read(s, 3);
         // The medium is at 16 while the caller is at 3, so the 13 unread bytes are given back
         // with a raw seek of -13. The next read is then a direct one of a single byte.
         s.SetBufferSize(0);
         const std::string a = Tell(s);
         return a + ";" + Read(s, 1);
     },
     "R16 S-13/3 R1", "at 3;read 1:3"},
    {"closing writes out pending bytes", 16384, 0,
     [](RecordingStream& s) {
         Write(s, 10);
         s.Close();
         // Looks at the medium itself, because GetLength would flush and so hide a Close that had
         // not written the bytes.
         return "length " + std::to_string(s.data.size());
     },
     "W10", "length 10"},
};

TEST(BufferedStream, StateChanges)
{
    for (const Case& c : kCases) {
        RecordingStream s(c.medium);
        s.Open(CComFile::modeReadWrite);
        s.SetBufferSize(c.bufferSize);
        // Cleared after opening and setting the buffer, so that the log holds only what the steps
        // caused.
        s.log.clear();
        const std::string seen = c.steps(s);
        EXPECT_EQ(c.wantSeen, seen) << c.name;
        EXPECT_EQ(c.wantLog, s.Log()) << c.name;
    }
}

TEST(BufferedStream, CloseReportsAFailedWriteAndStillCloses)
{
    RecordingStream s;
    s.Open(CComFile::modeWrite);
    s.SetBufferSize(64);
    // Three bytes fit into the 64-byte buffer, so nothing reaches the medium until Close; the
    // failure switched on next can therefore only surface there.
    s.Write("abc", 3);
    s.failWrites = true;
    CFileException* error = nullptr;
    try {
        s.Close();
    } catch (CFileException* e) {
        error = e;
    }
    ASSERT_NE(nullptr, error) << "pending bytes that cannot be written must not vanish silently";
    EXPECT_EQ(CFileException::diskFull, error->m_cause);
    // The exception is thrown as a pointer and the catcher has to release it, which must wait
    // until m_cause has been read.
    error->Delete();
    EXPECT_EQ(0, s.IsOpen());
    // The bytes that could not be written are dropped, so no later flush tries them again.
    EXPECT_EQ(0, s.PendingBytes());
}

TEST(BufferedStream, BufferSizeFromTheFileSize)
{
    struct SizeCase {
        long fileSize;
        int want;
    } cases[] = {{3000, 16384}, {100000, 100000}, {0, 16384}};
    for (const SizeCase& c : cases) {
        RecordingStream s;
        s.fileSize = c.fileSize;
        // A size of -1 derives the buffer from GetFileSize with 16384 as the lower bound: 3000
        // gives 16384, while 100000 is taken as it is. The other negative size tried below, -5,
        // leaves the stream unbuffered.
        s.SetBufferSize(-1);
        EXPECT_EQ(c.want, s.BufferSize()) << c.fileSize;
    }
    RecordingStream s;
    s.SetBufferSize(-5);
    EXPECT_EQ(0, s.IsBuffered());
}

TEST(BufferedStream, AllocationFailureHalvesThenRaises)
{
    std::vector<size_t> tried;
    // Returning true makes the allocation fail. Here 16384 and 8192 are refused and 4096 goes
    // through, so the stream settles for the smaller buffer without raising.
    MemSetFailureHook([&](size_t n) {
        tried.push_back(n);
        return n > 4096;
    });
    RecordingStream s;
    s.SetBufferSize(16384);
    EXPECT_EQ(4096, s.BufferSize());
    EXPECT_EQ((std::vector<size_t>{16384, 8192, 4096}), tried);

    tried.clear();
    // Now every size is refused. The halving goes down to 2048 and then raises; the 4096-byte
    // buffer from before is gone by then, so the stream ends up unbuffered.
    MemSetFailureHook([&](size_t n) {
        tried.push_back(n);
        return true;
    });
    bool raised = false;
    try {
        s.SetBufferSize(16384);
    } catch (CMemoryException* e) {
        raised = true;
        e->Delete();
    }
    // The hook refers to the local vector and refuses every request, so it has to be removed
    // before the vector goes away and before other code allocates through it.
    MemSetFailureHook({});
    EXPECT_TRUE(raised);
    EXPECT_EQ((std::vector<size_t>{16384, 8192, 4096, 2048}), tried);
    EXPECT_EQ(0, s.IsBuffered());
    EXPECT_EQ(3, s.Write("xyz", 3)) << "an unbuffered stream still works";
}

TEST(BufferedStream, ByteOrderReadsAndWrites)
{
    const int host = IsLittleEndianHost();
    // Runs the same checks without and with a buffer, since swapping must not depend on which path
    // the bytes take.
    for (int buffered : {0, 1}) {
        RecordingStream s;
        s.data = {0x12, 0x34, 0x12, 0x34, 0x56, 0x78};
        if (buffered)
            s.SetBufferSize(64);
        s.SetByteOrder(0);  // big-endian data
        uint16_t v = 0;
        // The results are byte counts, not element counts: one short gives 2 and one long gives 4.
        EXPECT_EQ(2, s.ReadShorts(&v, 1));
        EXPECT_EQ(0x1234, v);
        uint32_t w = 0;
        EXPECT_EQ(4, s.ReadLongs(&w, 1));
        EXPECT_EQ(0x12345678u, w);
        EXPECT_EQ(0, s.ReadShorts(&v, 1)) << "at the end";

        s.Seek(0, CComFile::seekStart);
        uint16_t out[2] = {0xABCD, 0x0102};
        EXPECT_EQ(4, s.WriteShorts(out, 2, 0));
        EXPECT_EQ(0xABCD, out[0]) << "the caller's buffer is as it was";
        uint32_t big = 0x01020304;
        // With the last argument 1 the caller's value stays in the order it was written in. On a
        // little-endian host 0x01020304 becomes 0x04030201; on a big-endian one nothing is
        // swapped, hence the condition below.
        EXPECT_EQ(4, s.WriteLongs(&big, 1, 1));
        if (host == 1) {
            EXPECT_EQ(0x04030201u, big) << "keepSwapped leaves the stream's order";
        }
        // In the buffered round the 8 bytes are still pending, and Bytes looks only at the medium.
        s.Flush();
        EXPECT_EQ("171,205,1,2,1,2", s.Bytes(0, 6));
        EXPECT_EQ("3,4", s.Bytes(6, 2));
    }
}

TEST(BufferedStream, SwappedWriteRestoresTheCallerBufferWhenItFails)
{
    RecordingStream s;
    // Picks the order opposite to the host's, so that a swap takes place on either kind of machine
    // and there is something to restore.
    s.SetByteOrder(IsLittleEndianHost() ? 0 : 1);
    s.failWrites = true;
    uint16_t values[2] = {0x1122, 0x3344};
    try {
        // No buffer has been set, so the raw write fails inside this call, while the values are
        // swapped, and not in some later flush.
        s.WriteShorts(values, 2, 0);
        ADD_FAILURE() << "the write should fail";
    } catch (CFileException* e) {
        e->Delete();
    }
    EXPECT_EQ(0x1122, values[0]);
    EXPECT_EQ(0x3344, values[1]);
}

TEST(BufferedStream, ReopenGuard)
{
    RecordingStream closed;
    {
        // The guard opens a stream it finds closed, and closes it again at the end of the inner
        // block.
        CFileReopenGuard guard(&closed, CComFile::modeRead);
        EXPECT_EQ(1, closed.IsOpen());
    }
    EXPECT_EQ(0, closed.IsOpen());

    RecordingStream open;
    open.Open(CComFile::modeWrite);
    {
        CFileReopenGuard guard(&open, CComFile::modeRead);
        EXPECT_EQ(1, open.closes) << "closed before reopening";
    }
    EXPECT_EQ(1, open.IsOpen());
    // One open by the test and one by the guard. The stream was open beforehand, so the guard
    // leaves it open when it ends and does not open it a second time.
    EXPECT_EQ(2, open.opens);
    CFileReopenGuard nothing(nullptr, 1);

    // Unlike the guard, ReopenFile has no scope that undoes it: the stream stays open. A null
    // stream is accepted by both.
    ReopenFile(&closed, CComFile::modeRead);
    EXPECT_EQ(1, closed.IsOpen());
    ReopenFile(nullptr, 1);
}

}  // namespace

namespace {

// What any stream must do, kept as plainly as possible: bytes and a position.
struct Model {
    std::vector<unsigned char> data;
    // Stays within 0 and data.size(), because the random seeks only pick targets in that range.
    // The iterator arithmetic in Read and Write relies on this.
    long pos = 0;

    std::string Read(int n)
    {
        const long k = std::max<long>(0, std::min<long>(n, static_cast<long>(data.size()) - pos));
        std::string out(data.begin() + pos, data.begin() + pos + k);
        pos += k;
        return out;
    }
    void Write(const std::string& bytes)
    {
        if (data.size() < static_cast<size_t>(pos) + bytes.size())
            data.resize(static_cast<size_t>(pos) + bytes.size());
        std::copy(bytes.begin(), bytes.end(), data.begin() + pos);
        pos += static_cast<long>(bytes.size());
    }
};

// Random sequences of reads, writes, seeks, flushes and buffer changes: the buffered stream
// must always agree with the model.
void RunRandomSequences(const std::function<std::unique_ptr<CComFile>()>& make, const char* name)
{
    // The fixed seed makes a failure repeatable. The choices depend only on the generator and the
    // model, so each kind of stream gets the same sequences.
    std::mt19937 rng(20240613);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int sequence = 0; sequence < 60; ++sequence) {
        std::unique_ptr<CComFile> s = make();
        Model m;
        // About a quarter of the sequences start unbuffered. The others get 2 to 40 bytes, while
        // reads go up to 50 and writes up to 45, so requests both fit into the buffer and exceed
        // it.
        s->SetBufferSize(pick(0, 3) == 0 ? 0 : pick(2, 40));
        for (int step = 0; step < 250; ++step) {
            // Names the failing step. A failed ASSERT leaves only this function, so the caller
            // still goes on to the next kind of stream.
            const std::string where = std::string(name) + " sequence " + std::to_string(sequence) + " step " + std::to_string(step);
            // Out of ten values, three read, three write, two seek, one checks position and
            // length, and one flushes, changes the buffer or checks the position.
            const int op = pick(0, 9);
            if (op <= 2) {
                const int n = pick(0, 50);
                std::string got(static_cast<size_t>(n), '\0');
                got.resize(static_cast<size_t>(s->Read(got.data(), n)));
                ASSERT_EQ(m.Read(n), got) << where;
            } else if (op <= 5) {
                std::string bytes(static_cast<size_t>(pick(1, 45)), '\0');
                for (char& c : bytes)
                    c = static_cast<char>(pick(0, 255));
                ASSERT_EQ(static_cast<int>(bytes.size()), s->Write(bytes.data(), static_cast<int>(bytes.size()))) << where;
                m.Write(bytes);
            } else if (op <= 7) {
                const long size = static_cast<long>(m.data.size());
                const long target = pick(0, static_cast<int>(size));
                const int origin = pick(1, 3);
                // Expresses the same target from each of the three origins. With size 100,
                // position 30 and target 40 the offset is 40 from the start, -60 from the end or
                // 10 from the current position.
                const long offset = origin == CComFile::seekStart ? target
                                    : origin == CComFile::seekEnd ? target - size
                                                                  : target - m.pos;
                s->Seek(offset, origin);
                m.pos = target;
            } else if (op == 8) {
                ASSERT_EQ(m.pos, s->Tell()) << where;
                ASSERT_EQ(static_cast<long>(m.data.size()), s->GetLength()) << where;
            } else {
                switch (pick(0, 2)) {
                case 0: s->Flush(); break;
                // May hit pending writes or unread bytes. Neither this nor the flush may move the
                // logical position; a slip shows up in the comparisons of later steps.
                case 1: s->SetBufferSize(pick(0, 1) ? 0 : pick(2, 40)); break;
                default: ASSERT_EQ(m.pos, s->Tell()) << where;
                }
            }
        }
        s->Flush();
        s->Seek(0, CComFile::seekStart);
        // Asks for ten bytes more than the model holds, so surplus bytes at the end of the medium
        // are noticed as well as missing ones.
        std::string all(m.data.size() + 10, '\0');
        all.resize(static_cast<size_t>(s->Read(all.data(), static_cast<int>(all.size()))));
        ASSERT_EQ(std::string(m.data.begin(), m.data.end()), all) << name << " sequence " << sequence;
        s->Close();
    }
}

TEST(BufferedStream, RandomSequencesAgreeWithAPlainModel)
{
    RunRandomSequences(
        [] {
            auto s = std::make_unique<RecordingStream>();
            s->Open(CComFile::modeReadWrite);
            return std::unique_ptr<CComFile>(std::move(s));
        },
        "recording medium");
    TempDir dir;
    // Shared by both file-based factories. Each sequence calls its factory once and so starts with
    // a file of its own: r0 to r59, then s60 to s119 if all sequences run.
    int n = 0;
    RunRandomSequences(
        [&] {
            auto s = std::make_unique<CComDiskFile>(dir.File("r" + std::to_string(n++)).c_str());
            s->OpenOrCreate(CComFile::modeReadWrite);
            return std::unique_ptr<CComFile>(std::move(s));
        },
        "disk");
    RunRandomSequences(
        [&] {
            auto s = std::make_unique<CComStdFile>(dir.File("s" + std::to_string(n++)).c_str());
            s->OpenOrCreate(CComFile::modeReadWrite);
            return std::unique_ptr<CComFile>(std::move(s));
        },
        "C library");
    RunRandomSequences(
        [] {
            auto s = std::make_unique<CMemoryFile>();
            s->Create();
            return std::unique_ptr<CComFile>(std::move(s));
        },
        "memory");
}

TEST(BufferedStream, OverflowingSeekOffsetsAreRefusedNotWrapped)
{
    TempDir dir;
    TempDir::WriteFile(dir.File("f"), std::string(100, 'q'));
    CComDiskFile s(dir.File("f").c_str());
    s.Open(CComFile::modeRead);
    s.SetBufferSize(16);
    char c;
    s.Read(&c, 1);  // a window with unread bytes
    struct Case {
        long offset;
        int origin;
    } cases[] = {{LONG_MAX, CComFile::seekEnd}, {LONG_MIN, CComFile::seekCurrent}, {LONG_MIN, CComFile::seekStart}};
    // From the end, 100 + LONG_MAX does not fit into a long. The LONG_MIN offsets lead to negative
    // targets, and correcting them for the 15 unread bytes in the window would overflow as well.
    for (const Case& k : cases) {
        bool raised = false;
        try {
            s.Seek(k.offset, k.origin);
        } catch (CFileException* e) {
            raised = true;
            e->Delete();
        }
        EXPECT_TRUE(raised) << k.offset << " from " << k.origin;
        // Checked after each refusal, so every case starts from position 1 with the window as the
        // first read left it.
        EXPECT_EQ(1, s.Tell()) << "the position stays";
    }
    s.Close();
}

}  // namespace
