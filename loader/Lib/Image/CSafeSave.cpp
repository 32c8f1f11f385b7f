#include "Image/CSafeSave.h"

#include "Image/CComDiskFile.h"
#include "Win32/CFile.h"
#include "Win32/CFileException.h"
#include "Win32/IFileSystem.h"
#include "files/WholeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <vector>

namespace {
// The folder part of a path, with its final separator ("" for a bare name).
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

[[noreturn]] void RaiseErrno(int err, const std::string& path)
{
    AfxThrowFileException(CFileException::ErrnoToCause(err), err, path);
}

// The file a save replaces: the regular file at the target's name or where a link at it
// leads (the link stays a link). A folder, named pipe, device or socket there is never
// replaced: the save is refused as the file layer refuses to open one.
zel::files::WriteTarget FindReplaced(const std::string& target)
{
    zel::files::WriteTarget where;
    const zel::files::FileWriteResult found = zel::files::findWriteTarget(target, {}, where);
    if (found.outcome == zel::files::FileWrite::NotAFile)
        AfxThrowFileException(CFileException::notAFile, found.error, target);
    if (!found.ok())
        RaiseErrno(found.error, target);
    return where;
}

constexpr int kCreateAttempts = 16;
}

CSafeSave::CSafeSave(CComDiskFile* target) : m_pTarget(target), m_pTemp(nullptr), m_pfnMakeName(&MakeTempName) {}

CSafeSave::~CSafeSave() { RemoveLeftoverTemp(); }

void CSafeSave::SetNameMaker(NameMaker maker) { m_pfnMakeName = maker ? maker : &MakeTempName; }

void CSafeSave::MakeTempName(char* path)
{
    std::string base(path);
    // Only a dot in the file name counts: a dot in a folder name must not send the temporary
    // file into another folder.
    const size_t nameStart = FolderOf(base).size();
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot >= nameStart)
        base.erase(dot);
    for (int n = 1; n <= 32767; ++n) {
        char candidate[kNameBuffer];
        const int len = std::snprintf(candidate, sizeof candidate, "%s%d", base.c_str(), n);
        if (len < 0 || static_cast<size_t>(len) >= sizeof candidate)
            AfxThrowFileException(CFileException::badPath, -1, base);
        CComDiskFile probe(candidate);
        if (!probe.Exists()) {
            std::memcpy(path, candidate, static_cast<size_t>(len) + 1);
            return;
        }
    }
    AfxThrowFileException(CFileException::accessDenied, -1, base);
}

CComDiskFile* CSafeSave::GetWriteFile()
{
    const zel::files::WriteTarget where = FindReplaced(m_pTarget->GetPath());
    if (!m_bTempForNewTarget && !where.exists)
        return m_pTarget;
    // The temporary goes beside the file it replaces (where a link leads), so that the
    // rename stays on one disk.
    const std::string& target = where.path;
    if (target.size() >= kNameBuffer)
        AfxThrowFileException(CFileException::badPath, -1, target);
    const std::string folder = FolderOf(target);
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::vector<char> buf(kNameBuffer, '\0');
        std::memcpy(buf.data(), target.c_str(), target.size() + 1);
        m_pfnMakeName(buf.data());
        buf.back() = '\0';
        const std::string temp(buf.data());
        if (temp.empty() || temp == target || FolderOf(temp) != folder)
            AfxThrowFileException(CFileException::badPath, -1, temp);
        // Made here, empty and exclusively: an existing file (or a link planted under the
        // name) is never opened or overwritten.
        const int fd = IFileSystem::Current().Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            const int err = errno;
            if (err == EEXIST)
                continue;
            RaiseErrno(err, temp);
        }
        IFileSystem::Current().Close(fd);
        m_strTempPath = temp;
        m_pTemp = new CComDiskFile(temp.c_str());
        return m_pTemp;
    }
    AfxThrowFileException(CFileException::accessDenied, EEXIST, target);
}

void CSafeSave::Commit()
{
    if (!m_pTemp)
        return;
    IFileSystem& fs = IFileSystem::Current();
    // Looked at again: what stands at the name may have changed while the caller wrote.
    const zel::files::WriteTarget where = FindReplaced(m_pTarget->GetPath());
    const std::string target = where.path;
    const std::string temp = m_pTemp->GetPath();

    // 1. Everything the caller wrote reaches the file and the medium.
    if (m_pTemp->IsOpen())
        m_pTemp->Flush();
    const int fd = fs.Open(temp.c_str(), O_RDONLY, 0);
    if (fd < 0)
        RaiseErrno(errno, temp);
    // 2. The new file keeps the old file's permissions.
    mode_t mode = where.mode;
    if (!where.exists) {
        // A new file: what creating it directly would have given.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (fs.FChmod(fd, mode) != 0) {
        const int err = errno;
        fs.Close(fd);
        RaiseErrno(err, temp);
    }
    if (fs.Sync(fd) != 0) {
        const int err = errno;
        fs.Close(fd);
        RaiseErrno(err, temp);
    }
    fs.Close(fd);

    // 3. One atomic step: the target names either the old or the new content, never none.
    if (fs.Rename(temp.c_str(), target.c_str()) != 0)
        RaiseErrno(errno, temp);
    m_strTempPath.clear();
    m_pTemp->AdoptMovedPath(target.c_str());

    // 4. Make the rename itself durable. The new content is in place whatever happens here,
    // so a failure is no reason to report the save as failed.
    const std::string folder = FolderOf(target).empty() ? std::string(".") : FolderOf(target);
    const int dirFd = fs.Open(folder.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (dirFd >= 0) {
        fs.Sync(dirFd);
        fs.Close(dirFd);
    }

    m_pTemp = nullptr;
    delete m_pTarget;
    m_pTarget = nullptr;
}

void CSafeSave::Discard()
{
    if (!m_pTemp)
        return;
    delete m_pTarget;
    m_pTarget = nullptr;
    m_pTemp = nullptr;
    RemoveLeftoverTemp();
}

void CSafeSave::NameTargetInCurrentError() const noexcept
{
    try {
        throw;
    } catch (CFileException* e) {
        if (m_pTarget && !m_strTempPath.empty() && e->m_strFileName == m_strTempPath)
            e->m_strFileName = m_pTarget->GetPath();
    } catch (...) {
    }
}

void CSafeSave::RemoveLeftoverTemp() noexcept
{
    if (m_strTempPath.empty())
        return;
    IFileSystem::Current().Unlink(m_strTempPath.c_str());
    m_strTempPath.clear();
}
