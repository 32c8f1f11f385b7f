/*
 * Gives discovery two families of devices, sockets in the driver folder and SCSI generic devices,
 * and tells them apart by path alone. Open and ClaimPath both branch on IsDriverDevice, so a
 * path's spelling decides how it is opened and where its claim file lies. Failures come back as
 * values: an errno number from Open, a refusal text from ClaimPath.
 */
#include "YarvSystemDevices.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "SocketScsiDevice.h"
#include "automation/ErrorRecord.h"
#include "ipc/RuntimeFolder.h"

YarvSystemDevices::YarvSystemDevices() = default;

YarvSystemDevices::YarvSystemDevices(std::string driverFolder, std::string genericFolder)
    : m_driver(std::move(driverFolder)), m_generic(std::move(genericFolder))
{
}

std::vector<std::string> YarvSystemDevices::GenericDevicePaths() { return m_generic.Paths(); }

YarvDeviceSource::GenericAccess YarvSystemDevices::ProbeGenericAccess()
{
    using Access = zel::scsi::GenericDeviceFolder::Access;
    switch (m_generic.Probe()) {
    case Access::Available:
        return GenericAccess::Available;
    case Access::Denied:
        return GenericAccess::Denied;
    case Access::None:
        return GenericAccess::None;
    case Access::Failed:
        break;
    }
    return GenericAccess::Failed;
}

int YarvSystemDevices::DriverDeviceCount()
{
    struct stat info {};
    // A missing folder must give -1, not 0: callers read -1 as no driver at all, while 0 is a
    // driver without devices.
    if (::stat(m_driver.Folder().c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return -1;
    return std::min(m_driver.Count(), kMaxDriverDevices);
}

std::string YarvSystemDevices::DriverDevicePath(int index) { return m_driver.DevicePath(index); }

bool YarvSystemDevices::IsDriverDevice(const std::string& path) const
{
    // A textual test: at least one character must follow "yarv", but it need not be a digit. With
    // the folder "/run/k", "/run/k/yarv0" passes and "/run/k/yarv" does not.
    const std::string prefix = m_driver.Folder() + "/yarv";
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

std::shared_ptr<zel::scsi::ScsiDevice> YarvSystemDevices::Open(const std::string& path, bool readOnly, int& error)
{
    error = 0;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = errno;
        return nullptr;
    }
    // readOnly has no effect on this branch, since a socket is connected the same way for INQUIRY
    // and for commands.
    if (IsDriverDevice(path)) {
        if (!S_ISSOCK(info.st_mode)) {
            error = ENOTSOCK;
            return nullptr;
        }
        auto device = std::make_shared<zel::scsi::SocketScsiDevice>(path);
        if (!device->Connect()) {
            // The link's own reason: nobody serves the socket (ECONNREFUSED), or the system
            // refused the link (EMFILE: too many open files).
            error = device->LastErrno() != 0 ? device->LastErrno() : ECONNREFUSED;
            return nullptr;
        }
        return device;
    }
    return zel::scsi::GenericDeviceFolder::Open(path, readOnly, error);
}

YarvDeviceSource::ClaimPlace YarvSystemDevices::ClaimPath(const std::string& path)
{
    if (IsDriverDevice(path))
        return {path + ".claim", {}};
    const std::size_t slash = path.find_last_of('/');
    // Only the last path component is used, so "/dev/sg3" gives "yarv-claim-sg3".
    const std::string name = "yarv-claim-" + (slash == std::string::npos ? path : path.substr(slash + 1));
    std::string folder;
    try {
        folder = zel::ipc::RuntimeFolder::base();
    } catch (const zel::ErrorRecord& e) {
        return {name, "another program may be using the camera: its claim file cannot be kept (" + e.description() + ")"};
    }
    // The folder itself may be reached through a link; it must be this user's alone, and named
    // from the root (a relative name would move with each program's working folder).
    struct stat info {};
    // stat follows a link, so the checks apply to the folder it leads to. Any group or other
    // permission bit refuses it: 0755 & 077 leaves 055, while 0700 leaves 0. A refusal still
    // carries the path, so callers must test the refusal and not an empty path.
    if (folder.empty() || folder[0] != '/' || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return {folder + "/" + name, "another program may be using the camera: its claim file " + folder + "/" + name +
                                         " lies in a folder that is not private to this user"};
    return {folder + "/" + name, {}};
}
