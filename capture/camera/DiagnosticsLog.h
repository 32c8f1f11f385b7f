#pragma once
// The diagnostics log of the USB camera: a record appended to ErrorLog.txt in the user's
// CamData folder for each failed control call, gathering what helps to find out why the
// program cannot talk to a USB camera: the system, the user's rights on the SCSI generic
// devices, the removable drives, the supported-camera list and the maker's USB devices.
//
// A record is CR LF lines and one empty line:
//   ERROR: <name>(0x<CODE>) produced by <method>
//   Camera: <camera id or "unknown">
//   <Month> <dd>, <yyyy> <hh:mm:ss>            (C locale, from the clock in force)
//   OS: <PRETTY_NAME of os-release, or "Unknown">
//   User IS Administrator | User is NOT Administrator
//   Removable Drive: "<device>" <readiness>    (one per removable block device)
//   Type_S=<value> | Type_S=***ERROR reading value*** | Type_S=***ERROR opening key***
//   Installed Cameras (LocationInformation):   then "    <device> <product>" per maker's USB device
//   Installed Cameras in USBSTOR:              then "    <interface>" per USB storage interface
//
// The file is never made in a folder that does not exist (the folder is not created here),
// and is appended to without following a link, mode 0600.

#include <cstdint>
#include <string>

namespace dravik {

// Where the log looks; tests point these at fake trees ("" restores the default).
struct DiagnosticsPlaces {
    std::string sysRoot = "/sys";               // block devices, USB devices and drivers
    std::string osRelease = "/etc/os-release";
    std::string devRoot = "/dev";               // SCSI generic devices for IsAdministrator
};
void SetDiagnosticsPlaces(const DiagnosticsPlaces& places);
DiagnosticsPlaces GetDiagnosticsPlaces();

// Whether the user may use every SCSI generic device: root, or read and write access to every
// /dev/sg* (true when there is none).
bool IsAdministrator();

// The method named by a context text: "return " skipped, the text after the first "." taken,
// cut at the first "(" ("return m_Yarv.GetPropFlash(m_nCamNo)" gives GetPropFlash).
std::string DiagnosticsMethodName(const std::string& context);

// The whole record for a failure (what WriteDiagnosticsRecord appends).
std::string MakeDiagnosticsRecord(std::uint32_t code, const std::string& errorName, const std::string& context,
                                  const std::string& cameraId);

// Appends the record to ErrorLog.txt of the user's CamData folder; false (and nothing
// written) when the folder is missing or not the user's own, or the file cannot be opened.
bool WriteDiagnosticsRecord(const std::string& record);

}  // namespace dravik
