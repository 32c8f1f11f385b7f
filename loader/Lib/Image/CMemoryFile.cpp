/*
 * Keeps a byte stream in one heap block that grows as it is written. SetSize only records a size;
 * Open or Create turns it into a block, and the raw calls then work on it at a shared position.
 * The position stays within 0 to m_nSize, and m_nSize never exceeds m_nReserved while a block
 * exists. The copying code relies on both, so a change to the block must update all three numbers.
 */
#include "Image/CMemoryFile.h"

#include "Image/MemBlock.h"
#include "Win32/CFileException.h"
#include "Win32/CMemoryException.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {
unsigned char* Allocate(long n)
{
    if (n < 0)
        AfxThrowMemoryException();
    // Zero-filled: bytes a picture writer skips never carry old memory into a file. Sizes
    // beyond 32 bits are refused by the block allocator.
    void* block = MemAlloc(static_cast<size_t>(n), 1);
    if (!block)
        AfxThrowMemoryException();
    return static_cast<unsigned char*>(block);
}
}

CMemoryFile::CMemoryFile() : m_nSize(0), m_nPos(0), m_pData(nullptr) {}

CMemoryFile::CMemoryFile(long size) : CMemoryFile() { SetSize(size); }

CMemoryFile::~CMemoryFile() { MemFree(m_pData); }

void CMemoryFile::SetSize(long n)
{
    m_nSize = n < 0 ? 0 : n;
    m_nPos = 0;
    m_pData = static_cast<unsigned char*>(MemFree(m_pData));
    m_nReserved = 0;
}

void CMemoryFile::RequireBlock()
{
    if (!m_pData)
        AfxThrowFileException(CFileException::fileNotFound, -1, "CMemoryFile");
}

void CMemoryFile::Open(int)
{
    // A stream of size 0 opens with an empty block, which writes then grow.
    if (!m_pData) {
        m_pData = Allocate(m_nSize);
        m_nReserved = m_nSize;
    }
    m_nPos = 0;
    m_bOpen = 1;
}

void CMemoryFile::OpenOrCreate(int mode) { Open(mode); }

void CMemoryFile::Create()
{
    // The new block is obtained before the old one goes, so a failed allocation leaves the stream
    // with its data. Unlike Open, this replaces an existing block with zeros.
    unsigned char* block = Allocate(m_nSize);
    MemFree(m_pData);
    m_pData = block;
    m_nReserved = m_nSize;
    m_nPos = 0;
    m_bOpen = 1;
}

void CMemoryFile::Remove()
{
    m_nSize = 0;
    m_nPos = 0;
    m_pData = static_cast<unsigned char*>(MemFree(m_pData));
    m_nReserved = 0;
}

// Rewinds; the data and the size stay, so the stream can be opened and read again.
void CMemoryFile::Close()
{
    m_nPos = 0;
    m_bOpen = 0;
}

int CMemoryFile::Exists() { return m_pData ? 1 : 0; }
int CMemoryFile::IsReadOnly() { return 0; }
long CMemoryFile::GetFileSize() { return m_nSize; }
int CMemoryFile::GetType() { return typeMemory; }
std::string CMemoryFile::GetName() { return "CMemoryFile"; }
void CMemoryFile::SetBufferSize(int) {}
void CMemoryFile::Flush() {}

int CMemoryFile::RawRead(void* buf, int n)
{
    RequireBlock();
    if (n <= 0)
        return 0;
    // A request past the end is cut to what is left: at position 90 of 100, asking for 20 returns
    // 10, and the next call returns 0.
    const long k = std::min<long>(n, m_nSize - m_nPos);
    if (k <= 0)
        return 0;
    std::memcpy(buf, m_pData + m_nPos, static_cast<size_t>(k));
    m_nPos += k;
    return static_cast<int>(k);
}

int CMemoryFile::RawWrite(const void* buf, int n)
{
    RequireBlock();
    if (n <= 0)
        return 0;
    const long end = m_nPos + n;  // both below 2^32: no overflow in 64 bits
    // The position never lies beyond the size, so a write that extends the data leaves no
    // unwritten gap before it.
    if (end > m_nSize) {
        if (static_cast<unsigned long>(end) > UINT32_MAX)
            AfxThrowMemoryException();
        // With 1000 bytes reserved, a write ending at 1001 reserves 1500, and further writes up to
        // there only move m_nSize.
        if (end > m_nReserved) {
            // Every reallocation copies the whole block: reserving half as much again keeps
            // the copying linear in the bytes written. Short of memory for that, exactly
            // what the write needs.
            long ahead = std::min<long>(UINT32_MAX, std::max(end, m_nReserved + m_nReserved / 2));
            void* grown = MemRealloc(m_pData, static_cast<size_t>(ahead));
            if (!grown && ahead > end) {
                ahead = end;
                grown = MemRealloc(m_pData, static_cast<size_t>(ahead));
            }
            if (!grown)
                AfxThrowMemoryException();
            m_pData = static_cast<unsigned char*>(grown);
            m_nReserved = ahead;
        }
        m_nSize = end;
    }
    std::memcpy(m_pData + m_nPos, buf, static_cast<size_t>(n));
    m_nPos = end;
    return n;
}

long CMemoryFile::RawTell()
{
    RequireBlock();
    return m_nPos;
}

void CMemoryFile::RawSeek(long offset, int origin)
{
    RequireBlock();
    long base = 0;
    switch (origin) {
    case seekStart: base = 0; break;
    case seekEnd: base = m_nSize; break;
    case seekCurrent: base = m_nPos; break;
    default: AfxThrowFileException(CFileException::generic, -1, "CMemoryFile");
    }
    long target;
    // The sum is checked for overflow before the range, because offset may be any long. With size
    // 100, seekEnd and -10 gives 90, while +1 is refused; the size itself is a valid target, where
    // writes append.
    if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > m_nSize)
        AfxThrowFileException(CFileException::endOfFile, -1, "CMemoryFile");
    m_nPos = target;
}

void CMemoryFile::SetLength(long n)
{
    RequireBlock();
    if (n < 0)
        AfxThrowFileException(CFileException::badSeek, -1, "CMemoryFile");
    if (static_cast<unsigned long>(n) > UINT32_MAX)
        AfxThrowMemoryException();
    void* resized = MemRealloc(m_pData, static_cast<size_t>(n));
    if (!resized)
        AfxThrowMemoryException();
    // Reserved bytes beyond the old size may hold leftovers, so the added part is cleared
    // explicitly. Any reserve is given up here: m_nReserved becomes exactly n.
    if (n > m_nSize)
        std::memset(static_cast<unsigned char*>(resized) + m_nSize, 0, static_cast<size_t>(n - m_nSize));
    m_pData = static_cast<unsigned char*>(resized);
    m_nSize = n;
    m_nReserved = n;
    m_nPos = std::min(m_nPos, n);
}

long CMemoryFile::GetLength()
{
    RequireBlock();
    return m_nSize;
}

// The stream keeps ownership. A write that grows the block, SetLength, SetSize, Create and Remove
// can each make this pointer stale.
void* CMemoryFile::GetBuffer() { return m_pData; }

CMemoryFile* CreateMemoryFile(long size)
{
    auto* file = new (std::nothrow) CMemoryFile();
    if (!file)
        AfxThrowMemoryException();
    file->SetSize(size);
    return file;
}
