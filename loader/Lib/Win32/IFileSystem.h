#pragma once

#include <sys/stat.h>
#include <sys/types.h>

// The file-system calls of the picture loader's file layer, as one replaceable object, so
// that tests can make any single call fail (a full disk on the third write, a failing sync,
// a refused rename) and check what the layer above leaves behind. Results and errno follow
// the POSIX calls of the same names.
class IFileSystem {
public:
    virtual ~IFileSystem();

    virtual int Open(const char* path, int flags, mode_t mode) = 0;
    virtual int Close(int fd) = 0;
    virtual ssize_t Read(int fd, void* buf, size_t n) = 0;
    virtual ssize_t Write(int fd, const void* buf, size_t n) = 0;
    virtual off_t Seek(int fd, off_t offset, int whence) = 0;
    virtual int Truncate(int fd, off_t length) = 0;
    virtual int Sync(int fd) = 0;
    virtual int FStat(int fd, struct stat* st) = 0;
    virtual int Stat(const char* path, struct stat* st) = 0;
    virtual int FChmod(int fd, mode_t mode) = 0;
    virtual int Rename(const char* from, const char* to) = 0;
    virtual int Unlink(const char* path) = 0;

    // The file system in use (the real one unless a test installed another).
    static IFileSystem& Current();
    // Installs fs (not owned; nullptr restores the real one) and returns the previous one.
    static IFileSystem* Install(IFileSystem* fs);
};

// Installs a file system for the lifetime of the object.
class FileSystemScope {
public:
    explicit FileSystemScope(IFileSystem& fs) : m_pPrevious(IFileSystem::Install(&fs)) {}
    ~FileSystemScope() { IFileSystem::Install(m_pPrevious); }
    FileSystemScope(const FileSystemScope&) = delete;
    FileSystemScope& operator=(const FileSystemScope&) = delete;

private:
    IFileSystem* m_pPrevious;
};
