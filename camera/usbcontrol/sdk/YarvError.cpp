#include "YarvError.h"

#include <cerrno>

namespace {
std::string Compose(int number, const std::string& detail)
{
    std::string text = std::string("Error: ") + YarvError::Name(number) + " (" + std::to_string(number) + ")";
    if (!detail.empty())
        text += ": " + detail;
    return text;
}
}  // namespace

YarvError::YarvError(int number, const std::string& detail)
    : std::runtime_error(Compose(number, detail)), m_number(number), m_detail(detail)
{
}

const char* YarvError::Name(int number)
{
    switch (number) {
    case YARV_BAD_CAMERA_NUMBER: return "YARV_BAD_CAMERA_NUMBER";
    case YARV_CAMERA_BAD_RESPONSE: return "YARV_CAMERA_BAD_RESPONSE";
    case YARV_NAK1_RESPONSE: return "YARV_NAK1_RESPONSE";
    case YARV_DC1_RESPONSE: return "YARV_DC1_RESPONSE";
    case YARV_BAD_CHECKSUM: return "YARV_BAD_CHECKSUM";
    case YARV_OS_NOT_SUPPORTED: return "YARV_OS_NOT_SUPPORTED";
    case YARV_ASPI_NOT_AVAILABLE: return "YARV_ASPI_NOT_AVAILABLE";
    case YARV_INIT_FAILED: return "YARV_INIT_FAILED";
    case YARV_CAMERA_BUSY: return "YARV_CAMERA_BUSY";
    case YARV_CAN_RESPONSE: return "YARV_CAN_RESPONSE";
    case YARV_ASPI_REQUEST_FAILED: return "YARV_ASPI_REQUEST_FAILED";
    case YARV_TOO_MANY_FILES: return "YARV_TOO_MANY_FILES";
    case YARV_OUT_OF_MEMORY: return "YARV_OUT_OF_MEMORY";
    case YARV_FILE_REFUSED: return "YARV_FILE_REFUSED";
    default: return "YARV_ERROR";
    }
}

int YarvError::SystemStatus(int errorNumber)
{
    switch (errorNumber) {
    case EMFILE:
    case ENFILE: return YARV_TOO_MANY_FILES;
    case ENOMEM:
    case ENOBUFS: return YARV_OUT_OF_MEMORY;
    // A folder the program may not write (read-only, as a sandbox or container may show the
    // runtime folder; no permission; over the quota; a full disk where a file must be made).
    // Passed on as their own numbers these would read as something else: EROFS (30) as another
    // program using the camera, EACCES (13) as a bad response of the camera.
    case EROFS:
    case EACCES:
    case EPERM:
    case EDQUOT:
    case ENOSPC: return YARV_FILE_REFUSED;
    default: return 0;
    }
}

int YarvError::FileRefusalStatus(int errorNumber)
{
    const int status = SystemStatus(errorNumber);
    return status != 0 ? status : YARV_ASPI_REQUEST_FAILED;
}
