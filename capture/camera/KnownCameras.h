#pragma once
// Camera models the program knows: the built-in tables of both camera classes and the user's
// own entries in ExtraCams.cams ("Used Cameras", "Ignored Cameras").

#include <string>
#include <vector>

#include "camera/ValueList.h"

namespace dravik {

struct CKnownCamera {
    std::string displayName;
    std::string cameraId;     // what the camera reports
    std::string acceptedIds;  // appended to the USB control's supported list; may hold several
};

struct KnownCameraRow {
    const char* displayName;
    const char* cameraId;
    const char* acceptedIds;
    int zoomMin;
    int zoomMax;
};

enum class CameraClass { Usb, Serial };

// The built-in tables, in table order.
const std::vector<KnownCameraRow>& UsbKnownCameraTable();
const std::vector<KnownCameraRow>& GetKnownCameraTable();  // the serial table

// One record per line of the section of ExtraCams.cams, in file order: key = camera id, value
// split at its first comma into accepted ids and display name. Missing file or section: empty.
std::vector<CKnownCamera> ReadCameraSection(const std::string& section);
// The "Used Cameras" records, then the built-in USB table. Kept as the current camera list.
const std::vector<CKnownCamera>& BuildCameraList();
// Writes id = "<id>,<description>" into "Used Cameras" (used) or "Ignored Cameras".
// true on success. Device texts are cleaned first (see CleanDeviceText).
bool WriteCameraEntry(const std::string& id, const std::string& description, bool used);
// Frees the current camera list and the unknown-camera list.
void ReleaseCameraLists();

// A text a device reported, made safe as an INI key or a piece of the supported-id list:
// "=", "[", "]", ";", "," and control characters removed, cut to 64 characters.
std::string CleanDeviceText(const std::string& text);

// The maker's USB vendor id: USB devices carrying it are camera candidates.
inline constexpr unsigned kMakerUsbVendorId = 0x2E7A;
// Where USB devices are listed ("/sys/bus/usb/devices"; tests point it at a fake tree).
void SetUsbDeviceRoot(const std::string& root);
// The product texts of the maker's USB devices under the device root.
std::vector<std::string> ListMakerUsbDevices();

// The maker's vendor text in a SCSI device's standard INQUIRY (bytes 8..15, blank-padded).
inline constexpr char kMakerScsiVendor[] = "KORVATH";
// The first word of a product identification, as the USB control reports a camera id
// (leading blanks kept, cut at the first NUL and after 16 bytes).
std::string ProductShortName(const std::string& productId);
// Where SCSI generic devices are listed ("/sys/class/scsi_generic"; tests point it at a fake
// tree) and the folder of the maker's driver devices (empty: the default folder).
void SetScsiGenericRoot(const std::string& root);
void SetDriverDeviceFolder(const std::string& folder);
// The short names of the SCSI generic devices whose sysfs vendor is the maker's, and of the
// maker's driver devices whose standard INQUIRY names the maker. Nothing but INQUIRY is sent.
std::vector<std::string> ListMakerScsiDevices();

// The device texts (USB and SCSI devices above) that no current-list record accepts and the user has not ignored, one
// record per distinct text in byte order (display name, id and accepted ids all that text);
// null when none is left. Kept until the next call.
const std::vector<CKnownCamera>* FindUnknownCameras();

// The zoom pair of the first row with exactly this id; -1..-1 when none.
CValueRange FindKnownZoomRange(CameraClass cls, const std::string& cameraId);

}  // namespace dravik
