/*
 * Maps a registry error code to a fixed English sentence that the export and import put into their
 * messages. It is a plain lookup without state.
 */
#include "registry/RegError.h"

#include "registry/RegTypes.h"

namespace zel {

std::string RegError::Text(long code) {
    switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    // The system's "storage" means memory; here a user would read it as disk.
    case ERROR_OUTOFMEMORY: return "Not enough memory is available to complete this operation.";
    case ERROR_WRITE_FAULT: return "The system cannot write to the specified device.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_DISK_FULL: return "There is not enough space on the disk.";
    case ERROR_BAD_PATHNAME: return "The specified path is invalid.";
    case ERROR_MORE_DATA: return "More data is available.";
    case ERROR_NO_MORE_ITEMS: return "No more data is available.";
    case ERROR_REGISTRY_CORRUPT: return "The registry database is corrupt.";
    case ERROR_REGISTRY_IO_FAILED: return "An I/O operation on the registry failed.";
    case ERROR_KEY_DELETED: return "The key has been deleted.";
    // A code without a sentence gives an empty text, not a failure, so a caller that must name
    // every error has to add the number itself, as RegImport::Apply does with "(code N)".
    default: return "";
    }
}

}  // namespace zel
