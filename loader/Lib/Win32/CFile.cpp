/*
 * Reads and writes regular files through a descriptor, with each system call going through the
 * current IFileSystem. Open must succeed first: it reports failure by its result and an optional
 * error object, while the reading, writing and positioning methods throw a file exception, also
 * when no file is open. A negative m_fd means closed, and Open sets it only after its checks have
 * passed.
 */
#include "Win32/CFile.h"

#include "Win32/IFileSystem.h"

#include <cerrno>
#include <fcntl.h>

namespace {
void FillStatus(const struct stat& st, const std::string& name, CFileStatus& status)
{
    status.m_mtime = st.st_mtime;
    status.m_atime = st.st_atime;
    status.m_size = static_cast<long long>(st.st_size);
    // Keeps the permission and special bits and drops the file type.
    status.m_mode = static_cast<unsigned>(st.st_mode & 07777);
    // Looks at the mode bits alone: 0444 counts as read-only, 0464 does not, whoever is asking.
    status.m_readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    status.m_szFullName = name;
}
}

CFile::CFile() = default;

CFile::~CFile()
{
    // Goes around Close, which can throw. An error at this point is lost, so call Close to learn
    // of it.
    if (m_fd >= 0)
        IFileSystem::Current().Close(m_fd);
}

void CFile::Raise(int err, int cause) const
{
    // A cause of zero or more is taken as given; a negative one is worked out from err.
    AfxThrowFileException(cause >= 0 ? cause : CFileException::ErrnoToCause(err), err, m_strFileName);
}

void CFile::RequireOpen() const
{
    if (m_fd < 0)
        AfxThrowFileException(CFileException::invalidFile, -1, m_strFileName);
}

bool CFile::Open(const char* path, unsigned flags, CFileException* error)
{
    // Opening again closes the old file first, and that Close may throw although Open otherwise
    // returns false.
    if (m_fd >= 0)
        Close();
    m_strFileName = path ? path : "";
    int oflags = 0;
    switch (flags & 0x3) {
    case modeRead: oflags = O_RDONLY; break;
    case modeWrite: oflags = O_WRONLY; break;
    case modeReadWrite: oflags = O_RDWR; break;
    default:
        if (error)
            *error = CFileException(CFileException::generic, -1, m_strFileName);
        return false;
    }
    if (flags & modeCreate) {
        oflags |= O_CREAT;
        // With modeCreate alone an existing file is emptied by the open itself; modeNoTruncate
        // keeps its content.
        if (!(flags & modeNoTruncate))
            oflags |= O_TRUNC;
    }
    // Never blocking: a named pipe nobody writes to would hold a plain open for ever. What is
    // opened is kept only when it is a regular file (reads and writes of a regular file do not
    // heed O_NONBLOCK).
    const int fd = IFileSystem::Current().Open(m_strFileName.c_str(), oflags | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        // Saved at once, because the Stat below may change errno.
        const int err = errno;
        // A socket cannot be opened at all (ENXIO): it is said as what it is, as the other
        // nodes that are no files.
        struct stat node {};
        if (err == ENXIO && IFileSystem::Current().Stat(m_strFileName.c_str(), &node) == 0 && S_ISSOCK(node.st_mode)) {
            if (error)
                *error = CFileException(CFileException::notAFile, ENOTSOCK, m_strFileName);
            return false;
        }
        if (error)
            *error = CFileException(CFileException::ErrnoToCause(err), err, m_strFileName);
        return false;
    }
    struct stat st {};
    // The open descriptor is examined, not the path, so the check is about the very file that was
    // opened.
    if (IFileSystem::Current().FStat(fd, &st) != 0) {
        const int err = errno;
        IFileSystem::Current().Close(fd);
        if (error)
            *error = CFileException(CFileException::ErrnoToCause(err), err, m_strFileName);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        // A directory gets here when opened for reading and gives EISDIR, a pipe gives ESPIPE, a
        // device ENODEV. Other kinds give 0, which is passed on as -1.
        const int err = S_ISDIR(st.st_mode) ? EISDIR : S_ISFIFO(st.st_mode) ? ESPIPE
                        : (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) ? ENODEV : 0;
        IFileSystem::Current().Close(fd);
        if (error)
            *error = CFileException(CFileException::notAFile, err ? err : -1, m_strFileName);
        return false;
    }
    m_fd = fd;
    return true;
}

size_t CFile::Read(void* buf, size_t n)
{
    RequireOpen();
    size_t done = 0;
    auto* p = static_cast<unsigned char*>(buf);
    // One read may bring less than asked, so it goes on until n bytes or the end of the file. With
    // 7 bytes left and n of 10, it gets 7, then 0, and returns 7; a short count therefore means
    // the end, not an error.
    while (done < n) {
        const ssize_t k = IFileSystem::Current().Read(m_fd, p + done, n - done);
        if (k < 0)
            Raise(errno);
        if (k == 0)
            break;
        done += static_cast<size_t>(k);
    }
    return done;
}

void CFile::Write(const void* buf, size_t n)
{
    RequireOpen();
    size_t done = 0;
    const auto* p = static_cast<const unsigned char*>(buf);
    while (done < n) {
        const ssize_t k = IFileSystem::Current().Write(m_fd, p + done, n - done);
        if (k < 0)
            Raise(errno);
        // Writing nothing without an error would repeat this loop for ever, so it is taken as a
        // full disk.
        if (k == 0)
            Raise(ENOSPC, CFileException::diskFull);
        done += static_cast<size_t>(k);
    }
}

long long CFile::GetPosition() const
{
    RequireOpen();
    // Moving by 0 from the current place tells the position without changing it.
    const off_t pos = IFileSystem::Current().Seek(m_fd, 0, SEEK_CUR);
    if (pos < 0)
        Raise(errno, CFileException::badSeek);
    return pos;
}

long long CFile::Seek(long long offset, int from)
{
    RequireOpen();
    int whence = SEEK_SET;
    switch (from) {
    case begin: whence = SEEK_SET; break;
    case current: whence = SEEK_CUR; break;
    case end: whence = SEEK_END; break;
    default: AfxThrowFileException(CFileException::badSeek, -1, m_strFileName);
    }
    const off_t pos = IFileSystem::Current().Seek(m_fd, static_cast<off_t>(offset), whence);
    if (pos < 0)
        Raise(errno, CFileException::badSeek);
    return pos;
}

void CFile::SetLength(long long n)
{
    RequireOpen();
    // Refused before the system call, so the file is left as it was.
    if (n < 0)
        AfxThrowFileException(CFileException::badSeek, -1, m_strFileName);
    if (IFileSystem::Current().Truncate(m_fd, static_cast<off_t>(n)) != 0)
        Raise(errno);
}

long long CFile::GetLength() const
{
    RequireOpen();
    struct stat st {};
    if (IFileSystem::Current().FStat(m_fd, &st) != 0)
        Raise(errno);
    return static_cast<long long>(st.st_size);
}

void CFile::Flush()
{
    RequireOpen();
    if (IFileSystem::Current().Sync(m_fd) != 0)
        Raise(errno);
}

void CFile::Close()
{
    if (m_fd < 0)
        return;
    const int fd = m_fd;
    // Cleared before the close, so that even when Raise throws, the object counts as closed and
    // the destructor does not close the same number again.
    m_fd = -1;
    // An interrupted close is no failure here, as Linux has released the descriptor by then.
    if (IFileSystem::Current().Close(fd) != 0 && errno != EINTR)
        Raise(errno);
}

bool CFile::GetStatus(CFileStatus& status) const
{
    // Unlike the other queries, a closed file gives false here instead of an exception.
    if (m_fd < 0)
        return false;
    struct stat st {};
    if (IFileSystem::Current().FStat(m_fd, &st) != 0)
        return false;
    FillStatus(st, m_strFileName, status);
    return true;
}

bool CFile::GetStatus(const char* path, CFileStatus& status)
{
    struct stat st {};
    // The path is checked for null first, and a false result leaves status untouched.
    if (!path || IFileSystem::Current().Stat(path, &st) != 0)
        return false;
    FillStatus(st, path, status);
    return true;
}

void CFile::Rename(const char* oldName, const char* newName)
{
    if (IFileSystem::Current().Rename(oldName, newName) != 0) {
        // Taken before the exception is put together, since the calls for that could change errno.
        // The error names the old path, not the new one.
        const int err = errno;
        AfxThrowFileException(CFileException::ErrnoToCause(err), err, oldName ? oldName : "");
    }
}

void CFile::Remove(const char* name)
{
    if (IFileSystem::Current().Unlink(name) != 0) {
        const int err = errno;
        AfxThrowFileException(CFileException::ErrnoToCause(err), err, name ? name : "");
    }
}
