#pragma once
// The camera maker's driver devices. Numbered from 0, device n is the Unix socket "yarv<n>"
// in ${KORVATH_DEVICES:-$XDG_RUNTIME_DIR/korvath}, each served by the simulator daemon (or by
// a real driver bridge). Counting stops at the first number without a socket, as the
// driver's count request gives the number of devices 0 .. count - 1.

#include <memory>
#include <string>

#include "SocketScsiDevice.h"

namespace zel::scsi {

class KorvathDeviceFolder {
public:
    // The folder named by the environment (see above). Where XDG_RUNTIME_DIR is unset the
    // per-user runtime folder is /tmp/runtime-<uid>.
    KorvathDeviceFolder();
    explicit KorvathDeviceFolder(std::string folder);

    static std::string DefaultFolder();

    const std::string& Folder() const { return m_folder; }
    std::string DevicePath(int index) const;  // folder + "/yarv" + index
    int Count() const;                         // devices 0 .. n - 1 present as sockets
    // Device n, or nothing when n is negative or its socket does not exist.
    std::unique_ptr<SocketScsiDevice> Open(int index) const;

private:
    std::string m_folder;
};

}  // namespace zel::scsi
