/*
 * Turns the numeric codes of two camera error classes into text. Each class has its own table
 * because the same number can differ in meaning: 2 is a lost camera in the first and "Invalid
 * parameter range" in the second. GetName asks NameOf on its first call unless a name is already
 * there, then keeps returning the stored text. A code without an entry gives an empty string, not
 * a null pointer.
 */
#include "camera/CameraErrors.h"

namespace dravik {

// The position in the table is the code, so the order must not change: an entry inserted in the
// middle would rename every code after it. New codes go at the end. The texts are literals with
// static lifetime, so callers may keep the pointer and must not free it.
const char* _Yarv_Error::NameOf(std::uint32_t code) {
    // The USB control's code 2 is a camera that no longer answers its number (unplugged,
    // switched off, its device gone); 30 to 32 are the camera layer's busy, cancelled transfer
    // and failed request (the device did not carry it out, or the system refused a file the
    // camera needs for a reason of its own: no locks, a disk error), 33 to 35 the system's
    // refusals (no more open files, no memory, a file in a folder Dravik may not write:
    // read-only, no permission, quota, full disk).
    static const char* const kNames[] = {"",
                                         "Invalid parameter",
                                         "The camera stopped answering or was disconnected",
                                         "Port not available",
                                         "Communication failure",
                                         "Not enough disk space",
                                         "User disconnect",
                                         "YARV_BAD_CLOSE",
                                         "YARV_BAD_WRITE",
                                         "YARV_BAD_EXECUTE",
                                         "YARV_BAD_READ",
                                         "YARV_BAD_OPEN",
                                         "Camera not responding",
                                         "Bad response received from camera",
                                         "YARV_NAK1_RESPONSE",
                                         "YARV_DC1_RESPONSE",
                                         "YARV_BAD_CHECKSUM",
                                         "YARV_BAD_GETLONG",
                                         "YARV_BAD_RCVLEN",
                                         "User break",
                                         "Session closed",
                                         "USB port not responding",
                                         "YARV_OS_NOT_SUPPORT",
                                         "YARV_DUPLICATE_CONNECT",
                                         "YARV_BAD_CAM_NO",
                                         "YARV_DEVICE_OPEN",
                                         "YARV_NOT_CONNECTED",
                                         "Memory Full",
                                         "YARV_ASPI_NOT_FOUND",
                                         "Not Initialized",
                                         "Another program is using the camera",
                                         "The camera cancelled the transfer",
                                         "A request to the camera failed",
                                         "Too many open files: the system lets Dravik open no more",
                                         "Not enough memory for the camera",
                                         "The system refused a file the camera needs"};
    // The limit follows the table's length. With 36 entries, codes 0 to 35 are looked up and 36 is
    // the first to fall through; the code is unsigned, so no test for negative values is needed.
    if (code < sizeof kNames / sizeof kNames[0]) return kNames[code];
    // 255 is the one named code beyond the table; 40, for instance, gives "".
    return code == 255 ? "Unknown error" : "";
}

std::string _Yarv_Error::GetName() {
    // A name given at construction wins over the table's, while an empty one is filled from it.
    // The flag is needed because a code outside the table leaves m_name empty: without it each
    // call would search again.
    if (!m_named && m_name.empty()) m_name = NameOf(m_code);
    m_named = true;
    return m_name;
}

// Indexed by code like the other table, but code 0 has a text here, "Unknown error", where the USB
// table has an empty one.
const char* _Tressel_Error::NameOf(std::uint32_t code) {
    static const char* const kNames[] = {"Unknown error",
                                         "Invalid parameter",
                                         "Invalid parameter range",
                                         "Port not available",
                                         "Communication failure",
                                         "Not enough disk space",
                                         "User disconnect",
                                         "CAM_BAD_CLOSE",
                                         "CAM_BAD_WRITE",
                                         "CAM_BAD_EXECUTE",
                                         "CAM_BAD_READ",
                                         "CAM_BAD_OPEN",
                                         "Camera not responding",
                                         "Bad responce received from camera",
                                         "CAM_NAK1_RESPONSE",
                                         "CAM_DC1_RESPONSE",
                                         "CAM_BAD_CHECKSUM",
                                         "CAM_BAD_GETLONG",
                                         "CAM_BAD_RCVLEN",
                                         "User break",
                                         "Session closed",
                                         "USB port not responding"};
    // The table has 22 entries, so codes 0 to 21 end here.
    if (code < sizeof kNames / sizeof kNames[0]) return kNames[code];
    // These codes lie too far apart for the table, which would need over two hundred filler
    // entries to reach 255. Codes between, such as 22 or 100, give "".
    switch (code) {
    case 101: return "Memory error";
    case 102: return "Wrong preview number";
    case 255: return "Other error";
    default: return "";
    }
}

std::string _Tressel_Error::GetName() {
    // The constructor passes an empty name, so the first call takes the table's text; the flag
    // then stops a second search even when that text was empty.
    if (!m_named && m_name.empty()) m_name = NameOf(m_code);
    m_named = true;
    return m_name;
}

}  // namespace dravik
