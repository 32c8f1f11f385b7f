#pragma once

#include "Win32/CFileException.h"

#include <cstddef>
#include <ctime>
#include <string>

// What the file layer reports about a file found by name or open.
struct CFileStatus {
    time_t m_mtime = 0;  // last modification
    time_t m_atime = 0;  // last access
    long long m_size = 0;
    unsigned m_mode = 0;  // permission bits
    bool m_readOnly = false;
    std::string m_szFullName;
};

// A file on disk through the file-system seam (IFileSystem). Opening neither truncates nor
// appends unless asked to; every failure raises CFileException with the cause, errno and
// path. Deny-write sharing is accepted as a flag but has no effect: the platform has no
// mandatory share modes.
class CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile();
    // Closes the file when it is still open (errors are ignored here).
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens path; on failure fills *error (when given) and returns false. An open file is
    // closed first.
    bool Open(const char* path, unsigned flags, CFileException* error = nullptr);
    bool IsOpen() const { return m_fd >= 0; }

    // Reads up to n bytes; returns the count delivered (0 at the end).
    size_t Read(void* buf, size_t n);
    // Writes all n bytes or raises (diskFull when the medium takes no more).
    void Write(const void* buf, size_t n);
    long long GetPosition() const;
    // Moves the position (beyond the end is allowed); returns the new position.
    long long Seek(long long offset, int from);
    // Cuts or extends the file to n bytes; the position is not changed.
    void SetLength(long long n);
    long long GetLength() const;
    // Asks the medium to store the file's data (fsync).
    void Flush();
    void Close();

    bool GetStatus(CFileStatus& status) const;
    static bool GetStatus(const char* path, CFileStatus& status);
    static void Rename(const char* oldName, const char* newName);
    static void Remove(const char* name);

    void SetFilePath(const std::string& path) { m_strFileName = path; }
    const std::string& GetFilePath() const { return m_strFileName; }

private:
    [[noreturn]] void Raise(int err, int cause = -1) const;
    void RequireOpen() const;

    int m_fd = -1;
    std::string m_strFileName;
};
