#pragma once
// Where discovery finds devices and how it opens them. The manager asks this seam, never
// the file system directly, so tests can put simulated cameras behind any path.
//
// Two kinds of device stand in for what the camera layer looks for on its original system:
// - the maker's driver devices, numbered from 0 (the driver's control device gives their
//   number; each answers INQUIRY and the vendor commands);
// - SCSI generic devices (the stand-in for drives reached by letter): any SCSI device of
//   the machine, most of them not cameras. They are opened read-only to be asked INQUIRY
//   and read-write only once the supported-camera list accepted their product id.

#include <memory>
#include <string>
#include <vector>

#include "ScsiDevice.h"

class YarvDeviceSource {
public:
    // What SCSI generic access allows, for choosing the way discovery looks.
    enum class GenericAccess {
        Available,  // at least one generic device can be opened
        Denied,     // generic devices exist but this user may not open them
        None,       // there is no generic device at all
        Failed,     // the devices cannot be listed or opened for another reason
    };

    virtual ~YarvDeviceSource() = default;

    virtual GenericAccess ProbeGenericAccess() = 0;
    // The generic device paths in a stable order.
    virtual std::vector<std::string> GenericDevicePaths() = 0;
    // The number of driver devices, or -1 when the driver's control device is missing.
    virtual int DriverDeviceCount() = 0;
    virtual std::string DriverDevicePath(int index) = 0;
    // Opens a device; readOnly is enough for INQUIRY. Null with `error` set to an errno
    // value when it cannot be opened.
    virtual std::shared_ptr<zel::scsi::ScsiDevice> Open(const std::string& path, bool readOnly, int& error) = 0;
    // Where the programs that use a device keep the claim on its current picture.
    struct ClaimPlace {
        std::string path;     // the claim file (YarvPictureClaim); empty: none is kept
        std::string refusal;  // why no claim file can be kept where one must be: the camera is
                              // then not used (every operation fails with this reason)
    };
    // No claim for a device only this process reaches.
    virtual ClaimPlace ClaimPath(const std::string& path)
    {
        (void)path;
        return {};
    }
};
