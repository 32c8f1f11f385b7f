/*
 * Carries the stream interface over to a C-library FILE. Bytes pass through two buffers, the
 * optional one in CComFile and then the library's own, so operations that depend on the real file
 * size flush both first. RequireFile and RequirePath stop calls made without an open file or a
 * name, and m_nLastOp tracks when a repositioning is due between reading and writing.
 */
#include "Image/CComStdFile.h"

#include "Image/CImageException.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Callers set errno to 0 just before the library call, so a non-zero value here belongs to that
// call. When the library left it at 0, the fallback code is raised.
[[noreturn]] void RaiseErrno(int fallback = StreamRefusedErr)
{
    ThrowImageException(errno != 0 ? errno : fallback);
}
}

CComStdFile::CComStdFile() = default;

CComStdFile::CComStdFile(const char* path) { SetFileName(path); }

CComStdFile::~CComStdFile()
{
    if (m_fp) {
        // Must happen here, while m_fp is open: once the base destructor runs, virtual calls no
        // longer reach this class's RawWrite.
        FlushInDestructor();
        std::fclose(m_fp);
    }
}

// Changes only the name. A file already open stays open, and the path-based calls then refer to
// the new name.
void CComStdFile::SetFileName(const char* path) { m_strPath = path ? path : ""; }

const char* CComStdFile::RequirePath()
{
    if (m_strPath.empty())
        ThrowImageException(StreamRefusedErr);
    return m_strPath.c_str();
}

FILE* CComStdFile::RequireFile()
{
    if (!m_fp)
        ThrowImageException(StreamRefusedErr);
    return m_fp;
}

void CComStdFile::Open(int mode)
{
    // Mode and path are checked before the current file is closed, so a refused call leaves it
    // open. If fopen itself fails, the stream ends up closed.
    const char* how = nullptr;
    switch (mode) {
    case modeRead: how = "rb"; break;
    case modeWrite:
    // This mode neither creates nor empties the file, so existing contents survive and a missing
    // file is an error. OpenOrCreate therefore calls Create first.
    case modeReadWrite: how = "rb+"; break;
    default: ThrowImageException(StreamRefusedErr);
    }
    const char* path = RequirePath();
    if (m_fp)
        Close();
    errno = 0;
    FILE* fp = std::fopen(path, how);
    if (!fp)
        RaiseErrno();
    m_fp = fp;
    m_nLastOp = 0;
    ResetWindow();
    m_bOpen = 1;
}

void CComStdFile::OpenOrCreate(int mode)
{
    if (!Exists())
        Create();
    Open(mode);
}

void CComStdFile::Create()
{
    const char* path = RequirePath();
    errno = 0;
    // Empties a file that already exists. The handle is closed again at once, so Create does not
    // leave the stream open.
    FILE* fp = std::fopen(path, "w+");
    if (!fp)
        RaiseErrno();
    std::fclose(fp);
}

void CComStdFile::Remove()
{
    const char* path = RequirePath();
    errno = 0;
    if (std::remove(path) != 0)
        RaiseErrno();
}

void CComStdFile::Close()
{
    std::exception_ptr pending;
    if (m_fp) {
        // Pending bytes need the open file, so they go first. m_fp is then cleared before fclose,
        // since the handle is unusable even if fclose fails. The earlier error wins: an fclose
        // failure is raised only when nothing is pending.
        pending = FlushForClose();
        ResetWindow();
        FILE* fp = m_fp;
        m_fp = nullptr;
        m_bOpen = 0;
        errno = 0;
        if (std::fclose(fp) != 0 && !pending)
            RaiseErrno(StreamIoErr);
    }
    m_bOpen = 0;
    if (pending)
        std::rethrow_exception(pending);
}

int CComStdFile::Exists()
{
    if (m_strPath.empty())
        return 0;
    struct stat st {};
    // Any failure of stat counts as absent, including a directory that may not be searched.
    return ::stat(m_strPath.c_str(), &st) == 0 ? 1 : 0;
}

int CComStdFile::IsReadOnly()
{
    if (m_strPath.empty())
        return 0;
    struct stat st {};
    errno = 0;
    if (::stat(m_strPath.c_str(), &st) != 0)
        RaiseErrno();
    // Looks at the permission bits, not at the caller's own rights: 0444 gives 1, while 0644 gives
    // 0 even for a user who is not the owner.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? 1 : 0;
}

long CComStdFile::GetFileSize()
{
    // stat sees only what has reached the system, so buffered bytes are written out first. The
    // size is looked up by name, unlike GetLength, which asks the open file.
    Flush();
    struct stat st {};
    errno = 0;
    if (::stat(RequirePath(), &st) != 0)
        RaiseErrno();
    return static_cast<long>(st.st_size);
}

int CComStdFile::RawRead(void* buf, int n)
{
    FILE* fp = RequireFile();
    if (n <= 0)
        return 0;
    SwitchTo(1);
    const size_t k = std::fread(buf, 1, static_cast<size_t>(n), fp);
    // A short count at the end of the file is a normal result; only the error indicator raises. It
    // is cleared so that a later call does not report the same error again.
    if (std::ferror(fp)) {
        std::clearerr(fp);
        ThrowImageException(StreamIoErr);
    }
    return static_cast<int>(k);
}

int CComStdFile::RawWrite(const void* buf, int n)
{
    FILE* fp = RequireFile();
    if (n <= 0)
        return 0;
    SwitchTo(2);
    const size_t k = std::fwrite(buf, 1, static_cast<size_t>(n), fp);
    if (std::ferror(fp) || k != static_cast<size_t>(n)) {
        std::clearerr(fp);
        ThrowImageException(StreamIoErr);
    }
    return static_cast<int>(k);
}

long CComStdFile::RawTell()
{
    FILE* fp = RequireFile();
    const long pos = std::ftell(fp);
    if (pos < 0 || std::ferror(fp)) {
        std::clearerr(fp);
        ThrowImageException(StreamIoErr);
    }
    return pos;
}

void CComStdFile::RawSeek(long offset, int origin)
{
    FILE* fp = RequireFile();
    int whence = SEEK_SET;
    switch (origin) {
    case seekStart: whence = SEEK_SET; break;
    case seekEnd: whence = SEEK_END; break;
    case seekCurrent: whence = SEEK_CUR; break;
    default: ThrowImageException(StreamRefusedErr);
    }
    if (std::fseek(fp, offset, whence) != 0) {
        std::clearerr(fp);
        ThrowImageException(StreamIoErr);
    }
    // A seek is itself the positioning call the library wants, so either a read or a write may
    // follow directly.
    m_nLastOp = 0;
}

void CComStdFile::SwitchTo(int op)
{
    // A read followed by a write has 1 stored and 2 asked for, so a seek of 0 from the current
    // position is made. Repeating the same operation, or starting after a seek, needs none.
    if (m_nLastOp != 0 && m_nLastOp != op && std::fseek(m_fp, 0, SEEK_CUR) != 0) {
        std::clearerr(m_fp);
        ThrowImageException(StreamIoErr);
    }
    m_nLastOp = op;
}

void CComStdFile::Flush()
{
    // The order matters: the base class hands its bytes to the FILE, and only then can fflush pass
    // them on to the system.
    CComFile::Flush();
    if (m_fp && std::fflush(m_fp) != 0) {
        std::clearerr(m_fp);
        ThrowImageException(StreamIoErr);
    }
}

void CComStdFile::SetLength(long n)
{
    FILE* fp = RequireFile();
    if (n < 0)
        ThrowImageException(StreamRefusedErr);
    Flush();
    // The logical position is taken before ResetWindow discards the read window it depends on.
    // ftruncate works beneath the FILE, so RawSeek then realigns it: position 500 with n 200
    // becomes 200, and with n 1000 stays 500.
    const long pos = Tell();
    ResetWindow();
    errno = 0;
    if (::ftruncate(fileno(fp), static_cast<off_t>(n)) != 0)
        RaiseErrno(StreamIoErr);
    RawSeek(std::min(pos, n), seekStart);
}

long CComStdFile::GetLength()
{
    FILE* fp = RequireFile();
    Flush();
    struct stat st {};
    errno = 0;
    if (::fstat(fileno(fp), &st) != 0)
        RaiseErrno();
    return static_cast<long>(st.st_size);
}

int CComStdFile::GetType() { return typeStdio; }

std::string CComStdFile::GetName() { return m_strPath; }

void CComStdFile::Rename(const char* newPath)
{
    errno = 0;
    if (std::rename(RequirePath(), newPath) != 0)
        RaiseErrno();
    // The stored name changes only after the rename succeeded, so a failure leaves the stream
    // naming the old file.
    SetFileName(newPath);
}
