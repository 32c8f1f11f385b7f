/*
 * Maps device numbers to socket paths in one folder and builds a SocketScsiDevice for a number
 * whose socket exists. The folder is fixed at construction, while Count and Open look at the file
 * system afresh each time. Open makes no connection; that is left to the device's first command or
 * Connect.
 */
#include "KorvathDeviceFolder.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::scsi {

namespace {
bool IsSocket(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}
}  // namespace

KorvathDeviceFolder::KorvathDeviceFolder() : m_folder(DefaultFolder()) {}

KorvathDeviceFolder::KorvathDeviceFolder(std::string folder) : m_folder(std::move(folder))
{
    // Stopping at one character keeps the root folder "/" intact.
    while (m_folder.size() > 1 && m_folder.back() == '/')
        m_folder.pop_back();
}

std::string KorvathDeviceFolder::DefaultFolder()
{
    if (const char* devices = std::getenv("KORVATH_DEVICES"); devices != nullptr && *devices != '\0')
        return devices;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0')
        return std::string(runtime) + "/korvath";
    return "/tmp/runtime-" + std::to_string(::getuid()) + "/korvath";
}

std::string KorvathDeviceFolder::DevicePath(int index) const
{
    return m_folder + "/yarv" + std::to_string(index);
}

int KorvathDeviceFolder::Count() const
{
    int count = 0;
    // With sockets 0, 1 and 3 the count is 2, although Open(3) still succeeds.
    while (count < 4096 && IsSocket(DevicePath(count)))
        ++count;
    return count;
}

std::unique_ptr<SocketScsiDevice> KorvathDeviceFolder::Open(int index) const
{
    if (index < 0 || !IsSocket(DevicePath(index)))
        return nullptr;
    return std::make_unique<SocketScsiDevice>(DevicePath(index));
}

}  // namespace zel::scsi
