#pragma once
// Error numbers of the camera layer. Transport, packet protocol and manager raise them as
// YarvError; the control turns them into its error reports.

enum tagYARV_ERROR {
    YARV_BAD_CAMERA_NUMBER = 2,    // no camera has the given number
    YARV_CAMERA_BAD_RESPONSE = 13, // no or an unexpected control byte
    YARV_NAK1_RESPONSE = 14,       // the camera answered NAK
    YARV_DC1_RESPONSE = 15,        // the camera answered DC1
    YARV_BAD_CHECKSUM = 16,        // a register value or data packet failed its test
    YARV_OS_NOT_SUPPORTED = 22,    // unsupported system
    YARV_ASPI_NOT_AVAILABLE = 28,  // ASPI layer missing or not ready
    YARV_INIT_FAILED = 29,         // buffers or raw device access cannot be set up
    YARV_CAMERA_BUSY = 30,         // the camera is busy with an asynchronous capture
    YARV_CAN_RESPONSE = 31,        // the camera cancelled a data write
    YARV_ASPI_REQUEST_FAILED = 32, // a device request failed (on Linux: any pass-through), or the
                                   // system refused a lock or claim file for another reason
                                   // (no locks on its file system, a disk error)
    YARV_TOO_MANY_FILES = 33,      // the system refused a file or device: too many open files
    YARV_OUT_OF_MEMORY = 34,       // the system refused a file or device: not enough memory
    YARV_FILE_REFUSED = 35,        // the system refused a file or device: read-only, not permitted,
                                   // over the quota or no space left where the file must be made
};
