/*
 * Each override asks Fails whether this call is the chosen one: if so it returns -1 with errno set
 * and the real call is not made, otherwise it passes the call on to PosixFileSystem. FailAt arms
 * one failure at a time, and without it every call goes through.
 */
#pragma once

#include "Win32/PosixFileSystem.h"

#include <cerrno>
#include <string>
#include <vector>

// The real file system, except that the n-th call of one kind fails with a chosen errno.
// It also records the sizes asked of Read.
class FaultyFileSystem : public PosixFileSystem {
public:
    enum Op { None, OpenOp, WriteOp, SyncOp, RenameOp, TruncateOp, ReadOp };

    // nth counts from 1, starting at this call, since the count is reset here.
    void FailAt(Op op, int nth, int err)
    {
        m_op = op;
        m_nth = nth;
        m_err = err;
        m_count = 0;
    }

    int Open(const char* path, int flags, mode_t mode) override
    {
        return Fails(OpenOp) ? -1 : PosixFileSystem::Open(path, flags, mode);
    }
    ssize_t Read(int fd, void* buf, size_t n) override
    {
        // Recorded before the failure check, so a read made to fail is listed too.
        reads.push_back(n);
        return Fails(ReadOp) ? -1 : PosixFileSystem::Read(fd, buf, n);
    }
    ssize_t Write(int fd, const void* buf, size_t n) override
    {
        return Fails(WriteOp) ? -1 : PosixFileSystem::Write(fd, buf, n);
    }
    int Sync(int fd) override { return Fails(SyncOp) ? -1 : PosixFileSystem::Sync(fd); }
    int Rename(const char* from, const char* to) override
    {
        return Fails(RenameOp) ? -1 : PosixFileSystem::Rename(from, to);
    }
    int Truncate(int fd, off_t length) override
    {
        return Fails(TruncateOp) ? -1 : PosixFileSystem::Truncate(fd, length);
    }

    std::vector<size_t> reads;

private:
    bool Fails(Op op)
    {
        if (op != m_op)
            return false;
        // Only calls of the armed kind are counted, and only the nth fails; later ones succeed
        // again.
        if (++m_count != m_nth)
            return false;
        errno = m_err;
        return true;
    }

    Op m_op = None;
    int m_nth = 0;
    int m_err = 0;
    int m_count = 0;
};
