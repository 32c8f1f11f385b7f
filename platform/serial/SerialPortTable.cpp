/*
 * Turns small port and speed codes, or a COM name, into device paths and bit rates. Paths are
 * worked out afresh on each call from the environment and the links present, with no state kept
 * between calls. A code or name outside the tables gives an empty result or 0, not an error.
 */
#include "SerialPortTable.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::serial {

std::string SerialPortTable::Folder()
{
    // A variable set to an empty string counts as unset.
    if (const char* own = std::getenv("KORVATH_SERIAL"); own != nullptr && *own != '\0')
        return own;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string base = (runtime != nullptr && *runtime != '\0')
                                 ? std::string(runtime)
                                 : "/tmp/runtime-" + std::to_string(::getuid());
    return base + "/korvath/serial";
}

std::string SerialPortTable::LinkName(int portCode)
{
    if (portCode >= 1 && portCode <= 4)
        return "COM" + std::to_string(portCode);
    if (portCode == 160)
        return "USB";
    return {};
}

std::string SerialPortTable::PathOf(int portCode)
{
    const std::string link = LinkName(portCode);
    if (link.empty())
        return {};
    const std::string linked = Folder() + "/" + link;
    struct stat st {};
    // lstat looks at the link itself, so a link whose target is gone still wins over the system
    // device.
    if (::lstat(linked.c_str(), &st) == 0)
        return linked;
    if (portCode == 160)
        return "/dev/ttyUSB0";
    // Only 1 to 4 get here, as LinkName gave nothing for the rest: code 3 gives /dev/ttyS2.
    return "/dev/ttyS" + std::to_string(portCode - 1);
}

std::string SerialPortTable::PathOfComName(const std::string& name)
{
    // The length test comes first, so name[3] exists; "COM10" and "com1" fail.
    if (name.size() != 4 || name.compare(0, 3, "COM") != 0 || name[3] < '1' || name[3] > '8')
        return {};
    const int n = name[3] - '0';
    const std::string linked = Folder() + "/" + name;
    struct stat st {};
    if (::lstat(linked.c_str(), &st) == 0)
        return linked;
    if (n <= 4)
        return "/dev/ttyS" + std::to_string(n - 1);
    // COM5 gives /dev/ttyUSB0.
    return "/dev/ttyUSB" + std::to_string(n - 5);
}

std::vector<int> SerialPortTable::CodesToTry(int portCode)
{
    if (portCode == 0)
        return {160, 1, 2, 3, 4};
    if ((portCode >= 1 && portCode <= 4) || portCode == 160)
        return {portCode};
    return {};
}

int SerialPortTable::BitsPerSecond(int speedCode)
{
    static const int table[] = {9600, 19200, 38400, 57600, 115200, 230400};
    return speedCode >= 1 && speedCode <= 6 ? table[speedCode - 1] : 0;
}

}  // namespace zel::serial
