#pragma once

#include "Image/CComFile.h"

// A stream over one memory block (type 4). Never buffered. Without a block every raw
// operation, SetLength and GetLength raise CFileException (fileNotFound); seeking outside
// 0 .. size raises CFileException (endOfFile) and leaves the position; allocation failures
// raise the shared CMemoryException and keep the old data. Open makes a block of the size
// set (an empty one for size 0, which writes grow) and keeps an existing one; Close rewinds and
// closes, keeping the data.
class CMemoryFile : public CComFile {
public:
    CMemoryFile();
    explicit CMemoryFile(long size);
    ~CMemoryFile() override;

    // Frees the block and fixes the size for the next Open or Create; position 0.
    void SetSize(long n);

    int RawRead(void* buf, int n) override;
    int RawWrite(const void* buf, int n) override;
    long RawTell() override;
    void RawSeek(long offset, int origin) override;
    void OpenOrCreate(int mode) override;
    void Open(int mode) override;
    void Create() override;
    void Remove() override;
    void Close() override;
    int Exists() override;
    int IsReadOnly() override;
    long GetFileSize() override;
    int GetType() override;
    std::string GetName() override;
    void SetBufferSize(int n) override;
    void Flush() override;
    void SetLength(long n) override;
    long GetLength() override;
    void* GetBuffer() override;

protected:
    void RequireBlock();

    long m_nSize;
    long m_nPos;
    unsigned char* m_pData;
    // Bytes the block holds: at least the size. Writes past the end reserve ahead, so a
    // picture written in small pieces is copied a bounded number of times in all.
    long m_nReserved = 0;
};

// A memory stream of the given size on the heap.
CMemoryFile* CreateMemoryFile(long size);
