/*
 * Puts one buffer, used for either reading or writing at a time, between callers and the Raw
 * methods of a stream kind. When reading, the medium stands at the end of the window and m_nBufPos
 * marks the caller's place in it; when writing, the medium stands where the buffer's first byte
 * will go and m_nBufPos counts the pending bytes. Tell, Seek and each change of direction rest on
 * these two rules. Without a buffer, calls go straight to the Raw methods. Copy builds on this
 * interface and adds shortcuts for memory streams.
 */
#include "Image/CComFile.h"

#include "Image/ByteOrder.h"
#include "Image/CMemoryFile.h"
#include "Image/CheckedSize.h"
#include "Image/MemBlock.h"
#include "Win32/CFileException.h"
#include "Win32/CMemoryException.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {
// The host's byte order, found once.
int HostOrder()
{
    static const int order = IsLittleEndianHost();
    return order;
}
}

CComFile::CComFile()
    : m_nByteOrder(HostOrder()),
      m_bOpen(0),
      m_pBuffer(nullptr),
      m_nBufLimit(0),
      m_nBufPos(0),
      m_nBufSize(0),
      m_nDirection(directionRead)
{
}

// Pending bytes are not written here: RawWrite would be this class's empty one. A stream kind
// flushes in its own destructor.
CComFile::~CComFile() { FreeBuffer(); }

// Defaults for what a stream kind does not support: they do nothing and answer 0 or null. To Read,
// a RawRead of 0 means the end of the data.
int CComFile::RawRead(void*, int) { return 0; }
int CComFile::RawWrite(const void*, int) { return 0; }
long CComFile::RawTell() { return 0; }
void CComFile::RawSeek(long, int) {}
void CComFile::OpenOrCreate(int) {}
void CComFile::Open(int) {}
void CComFile::Create() {}
void CComFile::Remove() {}
void CComFile::Close() {}
int CComFile::Exists() { return 0; }
int CComFile::IsReadOnly() { return 0; }
long CComFile::GetFileSize() { return 0; }
void CComFile::SetLength(long) {}
long CComFile::GetLength() { return 0; }
void* CComFile::GetBuffer() { return nullptr; }

// Releases the block without writing it out, so a caller that wants pending bytes kept must flush
// first.
void CComFile::FreeBuffer()
{
    m_pBuffer = static_cast<unsigned char*>(MemFree(m_pBuffer));
    m_nBufSize = m_nBufLimit = m_nBufPos = 0;
    m_nDirection = directionRead;
}

// Position equal to limit means an empty read window. The limit returns to the full size because a
// short read may have lowered it. The medium is not moved, and pending bytes are forgotten.
void CComFile::ResetWindow()
{
    m_nDirection = directionRead;
    m_nBufLimit = m_nBufSize;
    m_nBufPos = m_nBufLimit;
}

void CComFile::DiscardPending()
{
    if (m_pBuffer && m_nDirection == directionWrite)
        m_nBufPos = 0;
}

// Hands a write error back as a value so that the caller can close the medium before raising it.
// The bytes that failed are dropped, so they are not tried again later.
std::exception_ptr CComFile::FlushForClose()
{
    if (PendingBytes() == 0)
        return nullptr;
    try {
        Flush();
    } catch (...) {
        DiscardPending();
        return std::current_exception();
    }
    return nullptr;
}

void CComFile::FlushInDestructor() noexcept
{
    if (PendingBytes() == 0)
        return;
    try {
        // An error must not leave a destructor, so it is only reported. The count printed is still
        // right, because Flush clears it only after a successful write.
        Flush();
    } catch (CException* e) {
        CExceptionHolder hold(e);
        std::fprintf(stderr, "%s: %d buffered bytes could not be written: %s\n", GetName().c_str(), PendingBytes(),
                     e->Describe().c_str());
        DiscardPending();
    } catch (...) {
        DiscardPending();
    }
}

void CComFile::SetBufferSize(int n)
{
    Flush();
    // Unread bytes of the read window are dropped; the medium goes back to the logical
    // position so that the next read continues where the caller is.
    if (m_bOpen && m_pBuffer && m_nDirection == directionRead && m_nBufPos != m_nBufLimit)
        RawSeek(static_cast<long>(m_nBufPos) - m_nBufLimit, seekCurrent);
    FreeBuffer();
    if (n == -1) {
        // With -1 the buffer is sized to hold the whole file, but is never smaller than the
        // default or larger than an int can count.
        const long size = GetFileSize();
        n = size < kDefaultBufferSize ? kDefaultBufferSize : static_cast<int>(std::min<long>(size, INT_MAX));
    }
    if (n <= 0)
        return;
    void* block = nullptr;
    for (;;) {
        block = MemAlloc(static_cast<size_t>(n), 0);
        if (block)
            break;
        // A refused size is halved while the half stays above 1024: 5000 is followed by 2500 and
        // 1250, and then the memory error is raised.
        if (n / 2 > 1024)
            n /= 2;
        else
            AfxThrowMemoryException();
    }
    m_pBuffer = static_cast<unsigned char*>(block);
    // Starts as an empty read window, so Tell equals the medium's position and the first read
    // fills the buffer.
    m_nBufSize = m_nBufLimit = m_nBufPos = n;
    m_nDirection = directionRead;
}

void CComFile::Flush()
{
    if (m_pBuffer && m_nDirection == directionWrite && m_nBufPos > 0) {
        // If this throws, m_nBufPos keeps its value and the bytes stay pending; the caller decides
        // whether to drop them.
        RawWrite(m_pBuffer, m_nBufPos);
        m_nBufPos = 0;
    }
}

long CComFile::Tell()
{
    if (!m_pBuffer)
        return RawTell();
    // The medium is ahead by the unread bytes. With a 1024-byte window read from the start and 100
    // bytes used, this gives 1024 - 924 = 100.
    if (m_nDirection == directionRead)
        return RawTell() - (m_nBufLimit - m_nBufPos);
    return RawTell() + m_nBufPos;
}

void CComFile::Seek(long offset, int origin)
{
    if (!m_pBuffer) {
        RawSeek(offset, origin);
        return;
    }
    if (origin != seekStart && origin != seekEnd && origin != seekCurrent) {
        RawSeek(offset, origin);  // the stream kind refuses the origin
        return;
    }
    // Seeking to the current place keeps the window or the pending bytes as they are.
    if (origin == seekStart && offset == Tell())
        return;
    // A target inside a partly read window only moves m_nBufPos, forwards or backwards. With a
    // window over bytes 0 to 1023 and position 100, a seek to 300 gives d = 200 and target 300. A
    // used-up window is not considered, since after ResetWindow it looks the same but holds no
    // valid bytes.
    if (m_nDirection == directionRead && m_nBufPos != m_nBufLimit) {
        // Offsets may come from file data: an overflowing distance is simply not inside the
        // window.
        long d = offset;
        bool overflow = false;
        if (origin == seekEnd)
            overflow |= __builtin_add_overflow(d, GetLength(), &d);
        if (origin != seekCurrent)
            overflow |= __builtin_sub_overflow(d, Tell(), &d);
        long target = 0;
        overflow |= __builtin_add_overflow(static_cast<long>(m_nBufPos), d, &target);
        if (!overflow && target >= 0 && target < m_nBufLimit) {
            m_nBufPos = static_cast<int>(target);
            return;
        }
    }
    Flush();
    // A relative move counts from the caller's place, but the medium is ahead by the unread bytes.
    // With the medium at 1024 and 924 unread, a move of 2000 becomes 1076 and ends at 2100, which
    // is 100 + 2000. When writing, the flush has already brought the two together.
    if (origin == seekCurrent && m_nDirection == directionRead) {
        long rawOffset = 0;
        if (__builtin_sub_overflow(offset, static_cast<long>(m_nBufLimit - m_nBufPos), &rawOffset))
            AfxThrowFileException(CFileException::badSeek, -1, GetName());
        RawSeek(rawOffset, seekCurrent);
    } else {
        RawSeek(offset, origin);
    }
    if (m_nDirection == directionRead)
        ResetWindow();
    else
        m_nBufPos = 0;
}

int CComFile::Read(void* buf, int n)
{
    if (n <= 0)
        return 0;
    if (!m_pBuffer)
        return RawRead(buf, n);
    // After the flush the medium stands at the caller's position, so reading can go on from there
    // with an empty window.
    if (m_nDirection == directionWrite) {
        Flush();
        ResetWindow();
    }
    auto* out = static_cast<unsigned char*>(buf);
    int done = 0;
    while (done < n) {
        const int remaining = n - done;
        if (m_nBufPos == m_nBufLimit) {
            // A request larger than the window skips the buffer and is answered by one raw read,
            // even a short one. This also ends the loop at the end of the data: a refill that got
            // nothing sets the limit to 0, so the next pass comes here.
            if (remaining > m_nBufLimit) {
                done += RawRead(out + done, remaining);
                break;
            }
            const int got = RawRead(m_pBuffer, m_nBufLimit);
            m_nBufLimit = got;
            m_nBufPos = 0;
            continue;
        }
        // With 10 bytes left and 50 wanted, the refill gets 10, they are copied, and the other 40
        // go to a raw read that finds nothing: the result is 10.
        const int k = std::min(m_nBufLimit - m_nBufPos, remaining);
        std::memcpy(out + done, m_pBuffer + m_nBufPos, static_cast<size_t>(k));
        m_nBufPos += k;
        done += k;
    }
    return done;
}

int CComFile::Write(const void* buf, int n)
{
    if (n <= 0)
        return 0;
    if (!m_pBuffer)
        return RawWrite(buf, n);
    // Read-ahead has moved the medium past the caller's place; it goes back by the unread bytes so
    // that the new data lands where the caller is.
    if (m_nDirection == directionRead) {
        if (m_nBufPos != m_nBufLimit)
            RawSeek(static_cast<long>(m_nBufPos) - m_nBufLimit, seekCurrent);
        m_nBufPos = 0;
        m_nBufLimit = m_nBufSize;
        m_nDirection = directionWrite;
    }
    const auto* in = static_cast<const unsigned char*>(buf);
    int done = 0;
    while (done < n) {
        const int remaining = n - done;
        // Large data goes out directly only when nothing is pending, which keeps the bytes in
        // order. With 1000 bytes in a 1024-byte buffer, a write of 3000 first adds 24 and sends
        // the full buffer, then sends the other 2976 directly.
        if (m_nBufPos == 0 && remaining > m_nBufLimit) {
            done += RawWrite(in + done, remaining);
            break;
        }
        const int k = std::min(m_nBufLimit - m_nBufPos, remaining);
        std::memcpy(m_pBuffer + m_nBufPos, in + done, static_cast<size_t>(k));
        m_nBufPos += k;
        done += k;
        // A full buffer is written at once, so there is room at the start of each pass and the
        // loop always advances.
        if (m_nBufPos == m_nBufLimit) {
            RawWrite(m_pBuffer, m_nBufLimit);
            m_nBufPos = 0;
        }
    }
    return done;
}

namespace {
int ByteCount(int count, int width)
{
    if (count <= 0)
        return 0;
    return CheckedSize32(CheckedMul(count, width));
}
}

int CComFile::ReadShorts(void* buf, int count)
{
    // Only the bytes that arrived are swapped, and the answer counts bytes, not values.
    const int k = Read(buf, ByteCount(count, 2));
    if (m_nByteOrder != HostOrder())
        SwapByteOrder16(buf, buf, k);
    return k;
}

int CComFile::ReadLongs(void* buf, int count)
{
    const int k = Read(buf, ByteCount(count, 4));
    if (m_nByteOrder != HostOrder())
        SwapByteOrder32(buf, buf, k);
    return k;
}

namespace {
// Swaps in the caller's own buffer, which is why the write methods take it as non-const. Unless
// keepSwapped is set, a second swap restores the values, also when the write throws.
template <typename SwapFn>
int WriteSwapped(CComFile& f, void* buf, int bytes, bool swap, int keepSwapped, SwapFn swapFn)
{
    if (!swap)
        return f.Write(buf, bytes);
    swapFn(buf, buf, bytes);
    int k = 0;
    try {
        k = f.Write(buf, bytes);
    } catch (...) {
        if (!keepSwapped)
            swapFn(buf, buf, bytes);
        throw;
    }
    if (!keepSwapped)
        swapFn(buf, buf, bytes);
    return k;
}
}

int CComFile::WriteShorts(void* buf, int count, int keepSwapped)
{
    return WriteSwapped(*this, buf, ByteCount(count, 2), m_nByteOrder != HostOrder(), keepSwapped, SwapByteOrder16);
}

int CComFile::WriteLongs(void* buf, int count, int keepSwapped)
{
    return WriteSwapped(*this, buf, ByteCount(count, 4), m_nByteOrder != HostOrder(), keepSwapped, SwapByteOrder32);
}

void ReopenFile(CComFile* s, int mode)
{
    if (!s)
        return;
    // A stream that is already open is closed first, so its pending bytes are written before the
    // new mode applies.
    if (s->IsOpen())
        s->Close();
    s->Open(mode);
}

namespace {
// Runs f, deleting any error it raises: for clean-up after a first error, which is the one
// reported.
template <typename F>
void Quietly(F f)
{
    try {
        f();
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
}

constexpr int kCopyPiece = 1024;
// Keeps each piece within an int, the count type of Read and Write, for lengths held in a long.
constexpr long kMaxChunk = 1L << 30;
}

void CComFile::Copy(CComFile* src, CComFile* dst)
{
    const bool srcWasOpen = src->IsOpen() != 0;
    // Asked before anything is opened, since opening may create the destination; the clean-up
    // below relies on the earlier answer.
    const bool dstExisted = dst->Exists() != 0;
    try {
        if (!srcWasOpen)
            src->Open(modeRead);
        const long len = src->GetLength();
        auto* dstMemory = dst->GetType() == typeMemory ? static_cast<CMemoryFile*>(dst) : nullptr;
        if (dstMemory) {
            // A fresh block of exactly len bytes (also for len 0, which Open would not make).
            dstMemory->SetSize(len);
            dstMemory->Create();
        } else if (dstExisted) {
            dst->Open(modeWrite);
        } else {
            dst->OpenOrCreate(modeWrite);
        }
        src->Seek(0, seekStart);
        dst->Seek(0, seekStart);
        const bool srcMemory = src->GetType() == typeMemory;
        // The stated length must not exceed the memory block, because the branches below copy
        // straight out of it.
        if (srcMemory && static_cast<unsigned long>(len) > MemSize(src->GetBuffer()))
            AfxThrowFileException(CFileException::endOfFile, -1, src->GetName());
        if (srcMemory && dstMemory) {
            if (len > 0)
                std::memcpy(dst->GetBuffer(), src->GetBuffer(), static_cast<size_t>(len));
        } else if (srcMemory) {
            const auto* from = static_cast<const unsigned char*>(src->GetBuffer());
            for (long done = 0; done < len;) {
                const int k = static_cast<int>(std::min(len - done, kMaxChunk));
                dst->Write(from + done, k);
                done += k;
            }
        } else if (dstMemory) {
            auto* to = static_cast<unsigned char*>(dst->GetBuffer());
            for (long done = 0; done < len;) {
                const int k = static_cast<int>(std::min(len - done, kMaxChunk));
                const int got = src->Read(to + done, k);
                if (got <= 0)
                    AfxThrowFileException(CFileException::endOfFile, -1, src->GetName());
                // Advances by what was delivered, so short reads are continued; a read of nothing
                // before len is an error, not an endless loop.
                done += got;
            }
        } else {
            unsigned char piece[kCopyPiece];
            for (long done = 0; done < len;) {
                const int want = static_cast<int>(std::min<long>(kCopyPiece, len - done));
                const int got = src->Read(piece, want);
                if (got <= 0)  // the source delivered less than its length
                    AfxThrowFileException(CFileException::endOfFile, -1, src->GetName());
                dst->Write(piece, got);
                done += got;
            }
        }
        // An older, longer destination loses its tail: the copy is exactly the source.
        if (!dstMemory)
            dst->SetLength(len);
        // A source that was already open stays open, though its position has changed. The
        // destination is closed either way.
        if (!srcWasOpen)
            src->Close();
        dst->Close();
    } catch (...) {
        if (!srcWasOpen)
            Quietly([&] { src->Close(); });
        // Only a destination that this copy brought into being is deleted; one that existed before
        // is closed and stays. Clean-up errors are swallowed so that the rethrow raises the first
        // one.
        const bool remove = !dstExisted && dst->Exists();
        if (remove) {
            Quietly([&] { dst->Remove(); });
        } else {
            Quietly([&] { dst->Close(); });
        }
        throw;
    }
}
