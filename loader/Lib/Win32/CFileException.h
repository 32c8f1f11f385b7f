#pragma once

#include "Win32/CException.h"

#include <string>

// A failed file operation: a cause from a small fixed set, the operating system's error
// number (errno; -1 when the failure is the library's own refusal) and the file's name.
class CFileException : public CException {
public:
    enum Cause {
        none = 0,
        generic,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
        notAFile,  // a folder, named pipe, device or socket where a file was expected
    };

    explicit CFileException(int cause = none, long osError = -1, const std::string& fileName = {});

    const char* GetRuntimeClassName() const override;
    bool GetErrorMessage(char* buf, unsigned max, unsigned* helpContext = nullptr) const override;

    // The cause that an errno value stands for.
    static int ErrnoToCause(int err);

    int m_cause;
    long m_lOsError;
    std::string m_strFileName;
    // The whole message where the layer that refused says more than the cause can (the
    // whole-file writer's refusals: "'x' cannot be written: <reason>."); "" for the cause's own.
    std::string m_strDescription;
};

[[noreturn]] void AfxThrowFileException(int cause, long osError = -1, const std::string& fileName = {});
