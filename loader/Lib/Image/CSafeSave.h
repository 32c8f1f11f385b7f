#pragma once

#include <cstddef>
#include <memory>
#include <string>

class CComDiskFile;
class CFileException;
namespace zel::files {
class WholeFileWriter;
struct FileWriteResult;
}

// Replaces an existing file only after its new content was written completely: the caller
// writes into a temporary file in the target's folder, and Commit puts it in place of the
// target with one atomic rename. Protocol:
//   CSafeSave save(target); CComDiskFile* out = save.GetWriteFile();
//   write out (open, write, close) ...; save.Commit();
//   on any failure: out->Remove(); delete out (unless it is the target); save.Discard();
// A failure anywhere leaves the old file as it was, and no temporary file survives Discard
// or the destruction of the CSafeSave. The temporary is the suite's whole-file writer's
// (zel::files), named by the name function, so everything that writer keeps and refuses holds
// here: the new file keeps the old one's owner, group, mode, access list and `user.*`
// attributes (or the save is refused and the old file kept); a link stays a link and the file
// it leads to is replaced; a folder, named pipe, device or socket is refused
// (CFileException::notAFile) and left as it is; whatever is put at the name while the picture
// is written survives; a read-only file is refused as access denied. A refusal of the writer's
// own (a read-only file among them) carries its whole message in the exception
// (CFileException::m_strDescription).
class CSafeSave {
public:
    // Capacity of the buffer handed to the name function (the path and its terminator).
    static constexpr size_t kNameBuffer = 4096;
    // Rewrites the path in a kNameBuffer-character buffer in place with a temporary path in
    // the same folder.
    using NameMaker = void (*)(char* path);

    explicit CSafeSave(CComDiskFile* target);
    // Removes a temporary file that was never committed; deletes neither stream.
    virtual ~CSafeSave();
    CSafeSave(const CSafeSave&) = delete;
    CSafeSave& operator=(const CSafeSave&) = delete;

    void SetNameMaker(NameMaker maker);
    // Also a new target is written through a temporary file (and renamed into place by
    // Commit), so that no file appears under the target's name before it is complete. The
    // new file gets the permissions a plain create would give it (0666 less the umask).
    void SetTempForNewTarget(bool on) { m_bTempForNewTarget = on; }
    // The target itself when no file of its path exists; else a new disk stream (owned by
    // the caller) on a temporary file, created empty and exclusively, in the target's
    // folder. Raises CFileException when no temporary can be made.
    CComDiskFile* GetWriteFile();
    // Writes out the temporary file, gives it the target's owner, group, mode, access list and
    // attributes, syncs it and gives it the target's name in one step; then deletes the
    // target stream object. Nothing without a temporary. On failure the target file is
    // untouched and the error raised.
    void Commit();
    // The failure path: deletes the target stream object and removes the temporary file if
    // it is still there; the target file is untouched. Nothing without a temporary.
    void Discard();
    // Called within a handler of the failure (before Discard): a file error of the temporary
    // file is the save's, so it names the file being saved, which is what the user chose.
    void NameTargetInCurrentError() const noexcept;

    // The default name function: the path without its file name's extension, followed by
    // the first number from 1 that names no existing file ("P0001.JPG" -> "P00011").
    static void MakeTempName(char* path);

    // The whole-file writer's refusal as the file layer's exception (new, for the caller to
    // throw): a folder, named pipe, device or socket is notAFile, whose message names its kind; a
    // step the system refused keeps the cause of its errno; every other refusal of the writer (a
    // read-only file, one marked immutable or append-only, another user's file in a sticky
    // folder, ...) keeps that cause and carries the writer's whole message ("'x' cannot be
    // written: it is marked immutable, so it cannot be replaced.").
    static CFileException* RefusalException(const zel::files::FileWriteResult& refused, const std::string& path);

    CComDiskFile* GetTarget() const { return m_pTarget; }
    CComDiskFile* GetTemp() const { return m_pTemp; }

private:
    void RemoveLeftoverTemp() noexcept;
    [[noreturn]] void Raise(const zel::files::FileWriteResult& refused, const std::string& path) const;

    CComDiskFile* m_pTarget;
    CComDiskFile* m_pTemp;
    NameMaker m_pfnMakeName;
    std::string m_strTempPath;  // the temporary file this object made and has not yet placed
    bool m_bTempForNewTarget = false;
    std::unique_ptr<zel::files::WholeFileWriter> m_pWriter;  // the temporary's writer
};
