/*
 * Connects the buffered stream of CComFile to a CFile: the base class's Read, Write and Seek end
 * in the Raw methods here, which work at the file's own position. The CFile object is made when
 * first needed and outlives Close, so having the object does not mean having an open file;
 * RequireFile checks both. The buffer belongs to the base class, so closing or cutting the file
 * first settles its pending bytes and then empties its window. Failures raised here are
 * CFileException pointers that the catcher must delete.
 */
#include "Image/CComDiskFile.h"

#include "Win32/CFile.h"
#include "Win32/CFileException.h"

#include <algorithm>

CComDiskFile::CComDiskFile() = default;

CComDiskFile::CComDiskFile(const char* path) { SetFileName(path); }

CComDiskFile::~CComDiskFile()
{
    // The flush has to happen here: once the base destructor runs, virtual calls no longer reach
    // this class's RawWrite.
    if (m_bOpen && m_pCFile && m_pCFile->IsOpen())
        FlushInDestructor();
}

void CComDiskFile::SetFileName(const char* path) { m_strPath = path ? path : ""; }

CFile& CComDiskFile::RequireFile()
{
    if (!m_pCFile)
        AfxThrowFileException(CFileException::fileNotFound, -1, m_strPath);
    if (!m_pCFile->IsOpen())
        AfxThrowFileException(CFileException::invalidFile, -1, m_strPath);
    return *m_pCFile;
}

void CComDiskFile::OpenWith(unsigned flags)
{
    if (!m_pCFile)
        m_pCFile = std::make_unique<CFile>();
    // The same CFile object serves the next file. Close writes pending bytes to the old one first;
    // if that fails, the error leaves here and nothing is opened.
    if (m_pCFile->IsOpen()) {
        if (m_bOpen)
            Close();
        else
            m_pCFile->Close();
    }
    CFileException error;
    if (!m_pCFile->Open(m_strPath.c_str(), flags, &error))
        throw new CFileException(error);
    // The window may still describe the former file; emptying it makes the first read go to the
    // new one.
    ResetWindow();
    m_bOpen = 1;
}

namespace {
unsigned AccessFlags(int mode, const std::string& path)
{
    switch (mode) {
    case CComFile::modeRead: return CFile::modeRead | CFile::shareDenyWrite;
    case CComFile::modeWrite: return CFile::modeWrite | CFile::shareDenyWrite;
    case CComFile::modeReadWrite: return CFile::modeReadWrite | CFile::shareDenyWrite;
    default: AfxThrowFileException(CFileException::generic, -1, path);
    }
}
}

void CComDiskFile::Open(int mode) { OpenWith(AccessFlags(mode, m_strPath)); }

void CComDiskFile::OpenOrCreate(int mode)
{
    // modeCreate alone would empty an existing file; modeNoTruncate keeps its contents.
    OpenWith(AccessFlags(mode, m_strPath) | CFile::modeCreate | CFile::modeNoTruncate);
}

void CComDiskFile::Create()
{
    if (!m_pCFile)
        m_pCFile = std::make_unique<CFile>();
    if (m_pCFile->IsOpen()) {
        if (m_bOpen)
            Close();
        else
            m_pCFile->Close();
    }
    CFileException error;
    if (!m_pCFile->Open(m_strPath.c_str(), CFile::modeCreate | CFile::shareDenyWrite, &error))
        throw new CFileException(error);
}

void CComDiskFile::Remove()
{
    if (!m_strPath.empty()) {
        if (m_bOpen) {
            DiscardPending();
            if (m_pCFile) {
                try {
                    m_pCFile->Close();
                } catch (CException* e) {
                    e->Delete();  // the file is deleted next; its close error does not matter
                }
            }
            m_bOpen = 0;
        }
        // The file object goes first, so that no handle held here stands in the way of the
        // deletion.
        m_pCFile.reset();
        CFile::Remove(m_strPath.c_str());
    }
    m_pCFile.reset();
}

void CComDiskFile::Close()
{
    if (!m_pCFile)
        AfxThrowFileException(CFileException::fileNotFound, -1, m_strPath);
    // A write error is kept, not thrown, so that the file still gets closed. m_bOpen is cleared
    // before the CFile closes, so a failing close also leaves the stream marked closed.
    const std::exception_ptr pending = FlushForClose();
    ResetWindow();  // read-ahead means nothing once the file is closed
    m_bOpen = 0;
    try {
        m_pCFile->Close();
    } catch (CException* e) {
        if (pending) {
            e->Delete();  // the first failure is the one reported
            std::rethrow_exception(pending);
        }
        throw;
    }
    if (pending)
        std::rethrow_exception(pending);
}

int CComDiskFile::Exists()
{
    if (m_strPath.empty())
        return 0;
    CFileStatus status;
    return CFile::GetStatus(m_strPath.c_str(), status) ? 1 : 0;
}

int CComDiskFile::IsReadOnly() { return 0; }

long CComDiskFile::GetFileSize()
{
    if (!m_pCFile)
        return 0;
    // Asked without a flush, so bytes still in the buffer are not counted; GetLength writes them
    // out first.
    CFileStatus status;
    if (!m_pCFile->GetStatus(status))
        return 0;
    return static_cast<long>(status.m_size);
}

int CComDiskFile::RawRead(void* buf, int n)
{
    if (n <= 0)
        return 0;
    return static_cast<int>(RequireFile().Read(buf, static_cast<size_t>(n)));
}

int CComDiskFile::RawWrite(const void* buf, int n)
{
    if (n <= 0)
        return 0;
    // Write reports failure by an exception, so coming back means all n bytes were taken.
    RequireFile().Write(buf, static_cast<size_t>(n));
    return n;
}

long CComDiskFile::RawTell() { return static_cast<long>(RequireFile().GetPosition()); }

void CComDiskFile::RawSeek(long offset, int origin)
{
    CFile& f = RequireFile();
    switch (origin) {
    case seekStart: f.Seek(offset, CFile::begin); break;
    case seekEnd: f.Seek(offset, CFile::end); break;
    case seekCurrent: f.Seek(offset, CFile::current); break;
    default: AfxThrowFileException(CFileException::generic, -1, m_strPath);
    }
}

void CComDiskFile::SetLength(long n)
{
    // Pending bytes go out first, or a later flush could write them behind the cut.
    Flush();
    CFile& f = RequireFile();
    if (n < 0)
        AfxThrowFileException(CFileException::badSeek, -1, m_strPath);
    // Tell needs the unread part of the window, so it comes before ResetWindow. From position 500,
    // a length of 200 continues at 200 and a length of 800 at 500.
    const long pos = Tell();
    f.SetLength(n);
    ResetWindow();
    f.Seek(std::min(pos, n), CFile::begin);
}

long CComDiskFile::GetLength()
{
    Flush();
    return static_cast<long>(RequireFile().GetLength());
}

void CComDiskFile::Sync()
{
    Flush();
    RequireFile().Flush();
}

int CComDiskFile::GetType() { return typeDisk; }

std::string CComDiskFile::GetName() { return m_strPath; }

void CComDiskFile::Rename(const char* newPath)
{
    // A failing rename throws, so the stream keeps its old path unless the file has moved.
    CFile::Rename(m_strPath.c_str(), newPath);
    AdoptMovedPath(newPath);
}

void CComDiskFile::AdoptMovedPath(const char* newPath)
{
    if (m_pCFile)
        m_pCFile->SetFilePath(newPath);
    SetFileName(newPath);
}
