#pragma once

#include "Image/CComFile.h"

#include <memory>
#include <string>

class CFile;

// A stream over a file on disk (type 3), through the class library's file class. Opening
// for writing neither truncates nor appends; failures raise CFileException.
class CComDiskFile : public CComFile {
public:
    CComDiskFile();
    explicit CComDiskFile(const char* path);
    ~CComDiskFile() override;

    void SetFileName(const char* path);
    // Renames the file on disk, then takes newPath as the stream's path.
    void Rename(const char* newPath);
    // Takes newPath as the path of the stream and of its open file after the file was moved
    // there by someone else (the safe save's replace step).
    void AdoptMovedPath(const char* newPath);
    const std::string& GetPath() const { return m_strPath; }

    int RawRead(void* buf, int n) override;
    int RawWrite(const void* buf, int n) override;
    long RawTell() override;
    void RawSeek(long offset, int origin) override;
    void OpenOrCreate(int mode) override;
    void Open(int mode) override;
    void Create() override;
    // Closes (dropping pending writes: the file goes), deletes the file, drops the file
    // object.
    void Remove() override;
    // Writes out pending bytes, then closes; a failure to write them is raised after the
    // file was closed.
    void Close() override;
    int Exists() override;
    int IsReadOnly() override;
    long GetFileSize() override;
    int GetType() override;
    std::string GetName() override;
    // Cuts or extends the file; the logical position is kept (clamped to n), as in every
    // stream kind.
    void SetLength(long n) override;
    long GetLength() override;
    // Asks the medium to store the file's data (after writing out the buffer).
    void Sync();

private:
    void OpenWith(unsigned flags);
    CFile& RequireFile();

    std::unique_ptr<CFile> m_pCFile;
    std::string m_strPath;
};
