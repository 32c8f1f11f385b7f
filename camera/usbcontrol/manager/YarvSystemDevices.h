#pragma once
// The devices of this machine: the driver devices are the sockets of the driver-device
// folder (${KORVATH_DEVICES:-$XDG_RUNTIME_DIR/korvath}/yarv<n>, served by the simulator
// daemon or a bridge to real hardware), and the SCSI generic devices are /dev/sg<n>,
// driven with SG_IO (listed and opened by zel::scsi::GenericDeviceFolder).

#include "GenericDeviceFolder.h"
#include "KorvathDeviceFolder.h"
#include "YarvDeviceSource.h"

class YarvSystemDevices : public YarvDeviceSource {
public:
    // Driver devices never go beyond this number (discovery counts them in 8 bits).
    static constexpr int kMaxDriverDevices = 255;

    YarvSystemDevices();
    YarvSystemDevices(std::string driverFolder, std::string genericFolder);

    GenericAccess ProbeGenericAccess() override;
    std::vector<std::string> GenericDevicePaths() override;
    int DriverDeviceCount() override;
    std::string DriverDevicePath(int index) override;
    std::shared_ptr<zel::scsi::ScsiDevice> Open(const std::string& path, bool readOnly, int& error) override;
    // Beside a driver device's socket ("<socket>.claim", like its lock file); for a generic
    // device, in the user's runtime folder ($XDG_RUNTIME_DIR, or where that is unset the
    // suite's own /tmp/runtime-<uid>): refused when that folder is not a private one of this
    // user, as the programs of other users could not see the claim there.
    ClaimPlace ClaimPath(const std::string& path) override;

private:
    bool IsDriverDevice(const std::string& path) const;

    zel::scsi::KorvathDeviceFolder m_driver;
    zel::scsi::GenericDeviceFolder m_generic;  // "/dev"
};
