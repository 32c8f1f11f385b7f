#include "YarvSystemDevices.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SgIoDevice.h"
#include "SocketScsiDevice.h"

namespace {

// "sg12" -> 12; -1 for any other name.
int GenericNumber(const char* name)
{
    if (name[0] != 's' || name[1] != 'g' || name[2] == '\0')
        return -1;
    int n = 0;
    for (const char* p = name + 2; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || n > 100000)
            return -1;
        n = n * 10 + (*p - '0');
    }
    return n;
}

}  // namespace

YarvSystemDevices::YarvSystemDevices() : m_genericFolder("/dev") {}

YarvSystemDevices::YarvSystemDevices(std::string driverFolder, std::string genericFolder)
    : m_driver(std::move(driverFolder)), m_genericFolder(std::move(genericFolder))
{
}

std::vector<std::string> YarvSystemDevices::GenericDevicePaths()
{
    std::vector<std::pair<int, std::string>> found;
    if (DIR* dir = ::opendir(m_genericFolder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const int n = GenericNumber(entry->d_name);
            if (n >= 0)
                found.emplace_back(n, m_genericFolder + "/" + entry->d_name);
        }
        ::closedir(dir);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& f : found)
        paths.push_back(std::move(f.second));
    return paths;
}

YarvDeviceSource::GenericAccess YarvSystemDevices::ProbeGenericAccess()
{
    const std::vector<std::string> paths = GenericDevicePaths();
    if (paths.empty())
        return GenericAccess::None;
    bool denied = false;
    for (const std::string& path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return GenericAccess::Available;
        }
        if (errno == EACCES || errno == EPERM)
            denied = true;
    }
    return denied ? GenericAccess::Denied : GenericAccess::Failed;
}

int YarvSystemDevices::DriverDeviceCount()
{
    struct stat info {};
    if (::stat(m_driver.Folder().c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return -1;
    return std::min(m_driver.Count(), kMaxDriverDevices);
}

std::string YarvSystemDevices::DriverDevicePath(int index) { return m_driver.DevicePath(index); }

bool YarvSystemDevices::IsDriverDevice(const std::string& path) const
{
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
    if (IsDriverDevice(path)) {
        if (!S_ISSOCK(info.st_mode)) {
            error = ENOTSOCK;
            return nullptr;
        }
        auto device = std::make_shared<zel::scsi::SocketScsiDevice>(path);
        if (!device->Connect()) {
            error = ECONNREFUSED;
            return nullptr;
        }
        return device;
    }
    // Only character devices: a regular file or a block device (a disk) is never opened.
    if (!S_ISCHR(info.st_mode)) {
        error = ENODEV;
        return nullptr;
    }
    const int fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    return std::make_shared<zel::scsi::SgIoDevice>(fd);
}
