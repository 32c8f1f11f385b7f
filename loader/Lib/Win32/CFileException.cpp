/*
 * Turns a failed file operation into an exception object and a readable sentence. The thrower
 * supplies a cause, an errno value and a file name; ErrnoToCause can derive the cause from the
 * errno. GetErrorMessage later builds the text from these three fields, unless m_strDescription
 * already holds a whole message. The errno is kept beside the cause because several errno values
 * share one cause and the text sometimes has to tell them apart.
 */
#include "Win32/CFileException.h"

#include <cerrno>
#include <cstring>

CFileException::CFileException(int cause, long osError, const std::string& fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(fileName)
{
}

const char* CFileException::GetRuntimeClassName() const { return "CFileException"; }

bool CFileException::GetErrorMessage(char* buf, unsigned max, unsigned* helpContext) const
{
    // The help context is cleared before the buffer check, so it is set even when the call returns
    // false.
    if (helpContext)
        *helpContext = 0;
    if (!buf || max == 0)
        return false;
    // A ready description replaces the whole text; neither the cause nor the errno adds anything
    // to it.
    if (!m_strDescription.empty()) {
        CopyErrorText(m_strDescription, buf, max);
        return true;
    }
    const std::string name = m_strFileName.empty() ? std::string("an unnamed file") : "'" + m_strFileName + "'";
    std::string text;
    switch (m_cause) {
    case fileNotFound: text = "The file " + name + " was not found."; break;
    case badPath: text = "The path of " + name + " is not valid."; break;
    case tooManyOpenFiles: text = "Too many files are open to open " + name + "."; break;
    case accessDenied: text = "Access to " + name + " was denied."; break;
    case invalidFile: text = "An invalid file handle was used with " + name + "."; break;
    case removeCurrentDir: text = "The current folder cannot be removed."; break;
    case directoryFull: text = "The folder of " + name + " is full."; break;
    case badSeek: text = "A position could not be set in " + name + "."; break;
    case hardIO: text = "A hardware error occurred while accessing " + name + "."; break;
    case sharingViolation: text = "A sharing violation occurred while accessing " + name + "."; break;
    case lockViolation: text = "A locked region of " + name + " was accessed."; break;
    case diskFull:
        // A file-size limit (ulimit -f) is no full disk: the system's error tells them apart.
        text = m_lOsError == EFBIG ? name + " cannot be saved: it would be larger than the file-size limit allows."
                                   : "The disk is full while writing " + name + ".";
        break;
    case endOfFile: text = "The end of " + name + " was reached unexpectedly."; break;
    // This case returns early, without the system's words in brackets: the errno has already
    // chosen the sentence, and for ESPIPE they would speak of a seek.
    case notAFile:
        // The system's error for using such a node as a file tells its kind.
        switch (m_lOsError) {
        case EISDIR: text = name + " is a folder, not a file."; break;
        case ESPIPE: text = name + " is a named pipe, not a file."; break;
        case ENODEV: text = name + " is a device, not a file."; break;
        case ELOOP: text = name + " is a symbolic link, not a file."; break;
        case ENOTSOCK: text = name + " is a socket, not a file."; break;
        default: text = name + " is not a file."; break;
        }
        CopyErrorText(text, buf, max);
        return true;
    default: text = "An error occurred while accessing " + name + "."; break;
    }
    // The default of -1 and 0 add nothing. With ENOENT and a.txt the text becomes "The file
    // 'a.txt' was not found. (No such file or directory)".
    if (m_lOsError > 0)
        text += std::string(" (") + std::strerror(static_cast<int>(m_lOsError)) + ")";
    CopyErrorText(text, buf, max);
    return true;
}

// Values without a case, -1 among them, become generic. Causes such as notAFile and endOfFile do
// not come from here, so a thrower has to name them itself.
int CFileException::ErrnoToCause(int err)
{
    switch (err) {
    case 0: return none;
    case ENOENT:
    case ENOTDIR: return fileNotFound;
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST: return accessDenied;
    case EBADF: return invalidFile;
    case EBUSY: return sharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return diskFull;
    case ESPIPE:
    case EOVERFLOW: return badSeek;
    case EIO: return hardIO;
    default: return generic;
    }
}

// Throws a pointer to a heap object, so handlers catch CException* and release it with Delete.
void AfxThrowFileException(int cause, long osError, const std::string& fileName)
{
    throw new CFileException(cause, osError, fileName);
}
