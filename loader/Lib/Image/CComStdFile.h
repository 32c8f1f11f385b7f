#pragma once

#include "Image/CComFile.h"

#include <cstdio>
#include <string>

// A stream over a C-library file (type 1). Its failures raise CImageException: -1 for a
// refusal (no path, no open file, a mode or origin outside the table), errno for a failed
// open, remove, rename or status, 32 when the file's error indicator is set.
class CComStdFile : public CComFile {
public:
    CComStdFile();
    explicit CComStdFile(const char* path);
    ~CComStdFile() override;

    void SetFileName(const char* path);
    void Rename(const char* newPath);

    int RawRead(void* buf, int n) override;
    int RawWrite(const void* buf, int n) override;
    long RawTell() override;
    void RawSeek(long offset, int origin) override;
    void OpenOrCreate(int mode) override;
    void Open(int mode) override;
    void Create() override;
    void Remove() override;
    // Writes out pending bytes and closes; a failure to write them is raised after closing.
    void Close() override;
    int Exists() override;
    int IsReadOnly() override;
    long GetFileSize() override;
    int GetType() override;
    std::string GetName() override;
    void Flush() override;
    // Cuts or extends the file to n bytes without writing into the data that stays; the
    // logical position is kept (clamped to n).
    void SetLength(long n) override;
    long GetLength() override;

private:
    FILE* RequireFile();
    const char* RequirePath();

    // The C library needs a positioning call between a read and a write on the same file.
    void SwitchTo(int op);

    FILE* m_fp = nullptr;
    int m_nLastOp = 0;  // 0 none, 1 read, 2 write
    std::string m_strPath;
};
