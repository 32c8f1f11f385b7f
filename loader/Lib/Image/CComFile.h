#pragma once

#include <exception>
#include <string>

// The abstract byte stream of the picture loader. Each kind of stream supplies the raw layer
// (unbuffered read, write, position, seek and the medium's open, close, sizes, naming);
// everyone calls the non-virtual Read, Write, Tell and Seek, which go through an optional
// read/write buffer kept here.
//
// Pending buffered writes are written out by Flush, by SetBufferSize and by Close; Close
// reports a failure to write them (and still closes). Errors are raised as pointers: the
// disk and memory streams raise CFileException, the C-library stream CImageException, and
// buffer allocation the shared CMemoryException.
class CComFile {
public:
    enum { modeRead = 1, modeWrite = 2, modeReadWrite = 3 };
    enum { seekStart = 1, seekEnd = 2, seekCurrent = 3 };
    enum { typeStdio = 1, typeDisk = 3, typeMemory = 4, typeUnified = 5 };
    enum { directionRead = 1, directionWrite = 2 };
    static constexpr int kDefaultBufferSize = 16384;

    CComFile();
    // Frees the buffer. Kinds that hold a medium write out pending bytes before they let it
    // go (a failure there is reported on standard error: a destructor cannot raise).
    virtual ~CComFile();
    CComFile(const CComFile&) = delete;
    CComFile& operator=(const CComFile&) = delete;

    // Raw layer.
    virtual int RawRead(void* buf, int n);
    virtual int RawWrite(const void* buf, int n);
    virtual long RawTell();
    virtual void RawSeek(long offset, int origin);

    virtual void OpenOrCreate(int mode);
    virtual void Open(int mode);
    virtual void Create();
    virtual void Remove();
    virtual void Close();
    virtual int Exists();
    virtual int IsReadOnly();
    virtual long GetFileSize();
    virtual int GetType() = 0;
    virtual std::string GetName() = 0;
    virtual void SetBufferSize(int n);
    virtual void Flush();
    virtual void SetLength(long n);
    virtual long GetLength();
    virtual void* GetBuffer();

    int IsOpen() const { return m_bOpen; }
    int IsBuffered() const { return m_pBuffer != nullptr; }
    void SetByteOrder(int order) { m_nByteOrder = order; }
    int GetByteOrder() const { return m_nByteOrder; }

    // Buffer-aware access. Read returns the count delivered (fewer at the end, 0 there);
    // Write takes all bytes or raises.
    int Read(void* buf, int n);
    int Write(const void* buf, int n);
    long Tell();
    void Seek(long offset, int origin);

    // count 16-bit or 32-bit values, converted between the stream's byte order and the
    // host's; the results are byte counts.
    int ReadShorts(void* buf, int count);
    int ReadLongs(void* buf, int count);
    // With keepSwapped 0 the caller's buffer is as it was afterwards (also when the write
    // raises); otherwise it is left in the stream's byte order.
    int WriteShorts(void* buf, int count, int keepSwapped = 0);
    int WriteLongs(void* buf, int count, int keepSwapped = 0);

    // Copies the whole of src into dst from the first byte; dst ends exactly as long as src.
    static void Copy(CComFile* src, CComFile* dst);

    // Buffer state, for diagnostics and tests.
    int BufferSize() const { return m_nBufSize; }
    int BufferLimit() const { return m_nBufLimit; }
    int BufferPos() const { return m_nBufPos; }
    int Direction() const { return m_nDirection; }
    // Number of written bytes held in the buffer and not yet given to the medium.
    int PendingBytes() const { return (m_pBuffer && m_nDirection == directionWrite) ? m_nBufPos : 0; }

protected:
    // Empties the read window and turns to reading (after an open or a move of the medium's
    // position).
    void ResetWindow();
    // Drops pending written bytes without writing them (the file is being deleted).
    void DiscardPending();
    // For Close: writes out pending bytes. On failure the pending bytes are dropped and the
    // error is returned for the caller to raise (std::rethrow_exception) once the medium is
    // closed.
    std::exception_ptr FlushForClose();
    // For destructors: writes out pending bytes, reporting a failure on standard error.
    void FlushInDestructor() noexcept;

    int m_nByteOrder;
    int m_bOpen;
    unsigned char* m_pBuffer;
    int m_nBufLimit;
    int m_nBufPos;
    int m_nBufSize;
    short m_nDirection;

private:
    void FreeBuffer();
};

// Closes s when it is open, then opens it with mode (nothing for null).
void ReopenFile(CComFile* s, int mode);
