#pragma once
// A failure of the camera layer: one of the tagYARV_ERROR numbers and a readable detail.

#include <stdexcept>
#include <string>

#include "tagYARV_ERROR.h"

class YarvError : public std::runtime_error {
public:
    explicit YarvError(int number, const std::string& detail = {});

    int Number() const { return m_number; }
    const std::string& Detail() const { return m_detail; }
    // The enumeration name of a number ("YARV_NAK1_RESPONSE"), "YARV_ERROR" for others.
    static const char* Name(int number);
    // The number that tells a system's refusal of this errno value for a reason of its own
    // (too many open files: YARV_TOO_MANY_FILES; not enough memory: YARV_OUT_OF_MEMORY; a
    // read-only folder, no permission, the quota, no space: YARV_FILE_REFUSED), which no camera
    // or other program explains; 0 for any other value.
    static int SystemStatus(int errorNumber);
    // The number of the system's refusal of a lock or claim file with this errno value: its
    // SystemStatus, or for any other value (ENOLCK from a file system without locks, EIO,
    // ENAMETOOLONG) YARV_ASPI_REQUEST_FAILED, a request that could not be carried out. Never
    // YARV_CAMERA_BUSY, which says another program holds the lock or the claim.
    static int FileRefusalStatus(int errorNumber);

private:
    int m_number;
    std::string m_detail;
};
