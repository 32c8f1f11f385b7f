/*
 * Finds the sg<n> nodes of a folder, tells whether this user can open one, opens a chosen one for
 * SG_IO and reads its identity. Paths feeds Probe, which opens and closes nodes without sending a
 * command. Open passes its descriptor to an SgIoDevice, which then owns it. Inquire fills a
 * 36-byte buffer that ParseInquiry can split into text.
 */
#include "GenericDeviceFolder.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SgIoDevice.h"

namespace zel::scsi {

namespace {

// "sg12" -> 12; -1 for any other name.
int GenericNumber(const char* name)
{
    if (name[0] != 's' || name[1] != 'g' || name[2] == '\0')
        return -1;
    int n = 0;
    for (const char* p = name + 2; *p != '\0'; ++p) {
        // The bound is tested before the multiplication, so n cannot pass 100000 * 10 + 9 =
        // 1000009 and never overflows an int.
        if (*p < '0' || *p > '9' || n > 100000)
            return -1;
        n = n * 10 + (*p - '0');
    }
    return n;
}

// Takes bytes from up to, but not including, to. With 20 bytes of data, the range 16 to 32 gives
// bytes 16 to 19.
std::string Field(std::span<const std::uint8_t> data, std::size_t from, std::size_t to)
{
    if (data.size() <= from)
        return {};
    to = std::min(to, data.size());
    std::string text(data.begin() + from, data.begin() + to);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

}  // namespace

std::vector<std::string> GenericDeviceFolder::Paths() const
{
    std::vector<std::pair<int, std::string>> found;
    if (DIR* dir = ::opendir(m_folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const int n = GenericNumber(entry->d_name);
            if (n >= 0)
                found.emplace_back(n, m_folder + "/" + entry->d_name);
        }
        ::closedir(dir);
    }
    // Pairs compare by number first, so sg2 comes before sg10, which text order would reverse.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& f : found)
        paths.push_back(std::move(f.second));
    return paths;
}

GenericDeviceFolder::Access GenericDeviceFolder::Probe() const
{
    const std::vector<std::string> paths = Paths();
    if (paths.empty())
        return Access::None;
    bool denied = false;
    for (const std::string& path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return Access::Available;
        }
        if (errno == EACCES || errno == EPERM)
            denied = true;
    }
    // One refusal outweighs other errors: EACCES on one node and ENXIO on another give Denied.
    return denied ? Access::Denied : Access::Failed;
}

std::shared_ptr<ScsiDevice> GenericDeviceFolder::Open(const std::string& path, bool readOnly, int& error)
{
    error = 0;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = errno;
        return nullptr;
    }
    if (!S_ISCHR(info.st_mode)) {
        error = ENODEV;
        return nullptr;
    }
    const int fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    return std::make_shared<SgIoDevice>(fd);
}

bool Inquire(ScsiDevice& device, std::span<std::uint8_t, kInquiryLength> data, std::uint32_t timeoutMs)
{
    std::fill(data.begin(), data.end(), 0);
    ScsiCommand command;
    command.cdb = {0x12, 0, 0, 0, static_cast<std::uint8_t>(kInquiryLength), 0};
    command.cdbLength = 6;
    command.direction = ScsiDirection::FromDevice;
    command.dataIn = data;
    command.timeoutMs = timeoutMs;
    // The time-out applies to the lock and again to the command, so a call can last about twice
    // timeoutMs.
    if (!device.BeginExclusive(timeoutMs))
        return false;
    bool good = false;
    // A standard exception becomes a false result here, so that EndExclusive below still runs and
    // the lock is given up.
    try {
        good = device.Execute(command).Good();
    } catch (const std::exception&) {
    }
    device.EndExclusive();
    // A failed command may have filled part of the buffer, so it is cleared again.
    if (!good)
        std::fill(data.begin(), data.end(), 0);
    return good;
}

InquiryIdentity ParseInquiry(std::span<const std::uint8_t> data)
{
    return {Field(data, 8, 16), Field(data, 16, 32), Field(data, 32, 36)};
}

}  // namespace zel::scsi
