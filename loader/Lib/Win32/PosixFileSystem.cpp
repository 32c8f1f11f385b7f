/*
 * Forwards file operations to the system calls and keeps the process-wide pointer that selects the
 * file system in use. Current() follows that pointer and falls back to the single real instance
 * while it is null. Install() swaps the pointer and returns the old value, null included, which a
 * scope passes back to restore it.
 */
#include "Win32/PosixFileSystem.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
template <typename F>
auto Retry(F f) -> decltype(f())
{
    decltype(f()) r;
    // errno counts only after a result of -1; a successful call may leave a stale EINTR in it.
    do {
        r = f();
    } while (r == -1 && errno == EINTR);
    return r;
}

IFileSystem*& Installed()
{
    static IFileSystem* fs = nullptr;
    return fs;
}
}

IFileSystem::~IFileSystem() = default;

IFileSystem& IFileSystem::Current()
{
    IFileSystem* fs = Installed();
    return fs ? *fs : PosixFileSystem::Instance();
}

IFileSystem* IFileSystem::Install(IFileSystem* fs)
{
    IFileSystem* previous = Installed();
    Installed() = fs;
    return previous;
}

PosixFileSystem& PosixFileSystem::Instance()
{
    static PosixFileSystem fs;
    return fs;
}

int PosixFileSystem::Open(const char* path, int flags, mode_t mode)
{
    return Retry([&] { return ::open(path, flags | O_CLOEXEC, mode); });
}

// Not retried: Linux gives up the descriptor even when close reports EINTR, so a second close
// could hit a number already reused.
int PosixFileSystem::Close(int fd) { return ::close(fd); }

ssize_t PosixFileSystem::Read(int fd, void* buf, size_t n)
{
    return Retry([&] { return ::read(fd, buf, n); });
}

ssize_t PosixFileSystem::Write(int fd, const void* buf, size_t n)
{
    return Retry([&] { return ::write(fd, buf, n); });
}

off_t PosixFileSystem::Seek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }

int PosixFileSystem::Truncate(int fd, off_t length)
{
    return Retry([&] { return ::ftruncate(fd, length); });
}

int PosixFileSystem::Sync(int fd)
{
    return Retry([&] { return ::fsync(fd); });
}

int PosixFileSystem::FStat(int fd, struct stat* st) { return ::fstat(fd, st); }

int PosixFileSystem::Stat(const char* path, struct stat* st) { return ::stat(path, st); }

int PosixFileSystem::FChmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }

int PosixFileSystem::Rename(const char* from, const char* to) { return ::rename(from, to); }

int PosixFileSystem::Unlink(const char* path) { return ::unlink(path); }
