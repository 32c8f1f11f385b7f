#pragma once

#include "Win32/IFileSystem.h"

// The real file system: each call is the POSIX call of the same name, retried on EINTR.
class PosixFileSystem : public IFileSystem {
public:
    int Open(const char* path, int flags, mode_t mode) override;
    int Close(int fd) override;
    ssize_t Read(int fd, void* buf, size_t n) override;
    ssize_t Write(int fd, const void* buf, size_t n) override;
    off_t Seek(int fd, off_t offset, int whence) override;
    int Truncate(int fd, off_t length) override;
    int Sync(int fd) override;
    int FStat(int fd, struct stat* st) override;
    int Stat(const char* path, struct stat* st) override;
    int FChmod(int fd, mode_t mode) override;
    int Rename(const char* from, const char* to) override;
    int Unlink(const char* path) override;

    static PosixFileSystem& Instance();
};
