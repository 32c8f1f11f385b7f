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

// The system's error for using such a node as a file, which the file exception's message
// turns into its kind.
long NodeError(mode_t kind)
{
    if (S_ISDIR(kind))
        return EISDIR;
    if (S_ISFIFO(kind))
        return ESPIPE;
    if (S_ISCHR(kind) || S_ISBLK(kind))
        return ENODEV;
    if (S_ISLNK(kind))
        return ELOOP;
    if (S_ISSOCK(kind))
        return ENOTSOCK;
    return EINVAL;
}
}  // namespace

CFileException* CSafeSave::RefusalException(const zel::files::FileWriteResult& refused, const std::string& path)
{
    using zel::files::FileWrite;
    switch (refused.outcome) {
    case FileWrite::NotAFile: return new CFileException(CFileException::notAFile, NodeError(refused.kind), path);
    // The system refused a step: its cause and error say it. No free temporary name (EEXIST)
    // is access denied, a temporary name outside the target's folder (EINVAL) a bad path.
    case FileWrite::Failed:
    case FileWrite::Written: return new CFileException(CFileException::ErrnoToCause(refused.error), refused.error, path);
    // Every other refusal is the writer's own rule (a read-only file, one marked immutable or
    // append-only, another user's file in a sticky folder, an access list that cannot be kept,
    // a name taken meanwhile, ...): the cause of its errno alone ("Access to ... was denied.")
    // would hide why.
    default: break;
    }
    auto* e = new CFileException(CFileException::ErrnoToCause(refused.error), refused.error, path);
    e->m_strDescription = refused.message(path);
    return e;
}

void CSafeSave::Raise(const zel::files::FileWriteResult& refused, const std::string& path) const
{
    throw RefusalException(refused, path);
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
    const std::string path = m_pTarget->GetPath();
    zel::files::WriteTarget where;
    if (const zel::files::FileWriteResult found = zel::files::findWriteTarget(path, {}, where); !found.ok())
        Raise(found, path);
    if (!m_bTempForNewTarget && !where.exists)
        return m_pTarget;
    // The temporary goes beside the file it replaces (where a link leads), so that the
    // rename stays on one disk; the name function names it.
    zel::files::WriteOptions options;
    const NameMaker maker = m_pfnMakeName;
    options.temporaryName = [maker](const std::string& target) {
        if (target.size() >= kNameBuffer)
            AfxThrowFileException(CFileException::badPath, -1, target);
        std::vector<char> buf(kNameBuffer, '\0');
        std::memcpy(buf.data(), target.c_str(), target.size() + 1);
        maker(buf.data());
        buf.back() = '\0';
        return std::string(buf.data());
    };
    auto writer = std::make_unique<zel::files::WholeFileWriter>();
    // Made there, empty and exclusively: an existing file (or a link planted under the name)
    // is never opened or overwritten.
    if (const zel::files::FileWriteResult opened = writer->open(path, options); !opened.ok())
        Raise(opened, path);
    m_pWriter = std::move(writer);
    m_strTempPath = m_pWriter->temporaryPath();
    m_pTemp = new CComDiskFile(m_strTempPath.c_str());
    return m_pTemp;
}

void CSafeSave::Commit()
{
    if (!m_pTemp)
        return;
    IFileSystem& fs = IFileSystem::Current();
    const std::string path = m_pTarget->GetPath();
    const std::string temp = m_pTemp->GetPath();

    // 1. Everything the caller wrote reaches the file.
    if (m_pTemp->IsOpen())
        m_pTemp->Flush();
    // 2. The writer gives the temporary the old file's owner, group, mode, access list and
    // attributes (a new file keeps what its creation gave it); what cannot be kept refuses
    // the save.
    const int fd = m_pWriter->releaseDescriptor();
    if (const zel::files::FileWriteResult kept = m_pWriter->attributesKept(); !kept.ok()) {
        fs.Close(fd);
        Raise(kept, path);
    }
    // The caller wrote the temporary by its name: that must still be the writer's file.
    struct stat written {}, named {};
    if (fs.FStat(fd, &written) != 0 || fs.Stat(temp.c_str(), &named) != 0 || written.st_dev != named.st_dev ||
        written.st_ino != named.st_ino) {
        fs.Close(fd);
        RaiseErrno(EAGAIN, temp);
    }
    // 3. The bytes and the attributes reach the medium.
    if (fs.Sync(fd) != 0) {
        const int err = errno;
        fs.Close(fd);
        RaiseErrno(err, temp);
    }
    fs.Close(fd);

    // 4. One step: the target names either the old or the new content, never none, and
    // nothing put at the name meanwhile is replaced.
    if (const zel::files::FileWriteResult placed = m_pWriter->commitClosed(); !placed.ok())
        Raise(placed, path);
    zel::files::WriteTarget where;
    const std::string target = zel::files::findWriteTarget(path, {}, where).ok() ? where.path : path;
    m_strTempPath.clear();
    m_pTemp->AdoptMovedPath(target.c_str());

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
    if (m_pWriter)
        m_pWriter->abandon();
    m_pWriter.reset();
    m_strTempPath.clear();
}
