#pragma once
// Devices for discovery tests: simulated cameras and other SCSI devices behind any path,
// with a record of every open (so tests can check that nothing but an accepted camera is
// ever opened for writing).

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SimulatedCamera.h"
#include "SimulatedCameraDevice.h"
#include "YarvDeviceSource.h"

namespace yarvtest {

// A SCSI device that is not a camera: answers INQUIRY with the given product
// identification (or refuses it) and fails every other command.
class OtherScsiDevice : public zel::scsi::ScsiDevice {
public:
    explicit OtherScsiDevice(std::string productId, bool answersInquiry = true)
        : m_productId(std::move(productId)), m_answers(answersInquiry)
    {
    }
    zel::scsi::ScsiOutcome Execute(const zel::scsi::ScsiCommand& command) override
    {
        std::lock_guard lock(m_mutex);
        ++commands;
        zel::scsi::ScsiOutcome outcome;
        if (command.cdb[0] == 0x12 && m_answers) {
            std::string data(36, '\0');
            data.replace(8, 8, "OTHERCO ");
            data.replace(16, 16, (m_productId + std::string(16, ' ')).substr(0, 16));
            const std::size_t n = std::min(data.size(), command.dataIn.size());
            std::copy_n(data.begin(), n, command.dataIn.begin());
            outcome.dataInLength = n;
            return outcome;
        }
        if (command.cdb[0] != 0x12)
            ++vendorCommands;
        outcome.status = zel::scsi::ScsiOutcome::kCheckCondition;
        outcome.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0};
        return outcome;
    }
    int commands = 0;
    int vendorCommands = 0;

private:
    std::mutex m_mutex;
    std::string m_productId;
    bool m_answers;
};

// Holds a simulated camera's answer (a capture that takes a while) until the test lets it
// go: the camera's sleeper calls Hold.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    void Hold()
    {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    void WaitEntered()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    void Open()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

class FakeDevices : public YarvDeviceSource {
public:
    struct OpenCall {
        std::string path;
        bool readOnly;
    };

    GenericAccess access = GenericAccess::Denied;
    int driverCount = -1;                 // -1: no driver
    std::vector<std::string> generic;     // generic device paths
    std::map<std::string, std::shared_ptr<zel::scsi::ScsiDevice>> devices;
    std::map<std::string, ClaimPlace> claims;  // where a device's claim is kept (none if absent)
    std::map<std::string, int> openErrors;     // a device whose every open fails with this errno
    std::map<std::string, int> writeErrors;    // a device whose read-write open fails with this errno
    std::vector<OpenCall> opens;

    // A simulated camera of that profile at that path.
    std::shared_ptr<korvath::sim::SimulatedCamera> AddCamera(const std::string& path, const std::string& profile,
                                                             int pictures = 1,
                                                             korvath::sim::SimulatedCameraDevice::Sleeper sleeper = {})
    {
        korvath::sim::SimulatedCamera::Options options;
        options.profile = profile;
        options.pictures = pictures;
        options.strict = true;
        auto camera = std::make_shared<korvath::sim::SimulatedCamera>(options);
        devices[path] = std::make_shared<korvath::sim::SimulatedCameraDevice>(camera, std::move(sleeper));
        return camera;
    }
    // Driver devices "drv/yarv<n>" with these profiles ("" for a device that is no camera).
    std::vector<std::shared_ptr<korvath::sim::SimulatedCamera>> AddDriverCameras(const std::vector<std::string>& profiles)
    {
        std::vector<std::shared_ptr<korvath::sim::SimulatedCamera>> cameras;
        driverCount = static_cast<int>(profiles.size());
        for (std::size_t i = 0; i < profiles.size(); ++i)
            cameras.push_back(AddCamera(DriverDevicePath(static_cast<int>(i)), profiles[i]));
        return cameras;
    }

    GenericAccess ProbeGenericAccess() override { return access; }
    std::vector<std::string> GenericDevicePaths() override { return generic; }
    int DriverDeviceCount() override { return driverCount; }
    std::string DriverDevicePath(int index) override { return "drv/yarv" + std::to_string(index); }
    std::shared_ptr<zel::scsi::ScsiDevice> Open(const std::string& path, bool readOnly, int& error) override
    {
        opens.push_back({path, readOnly});
        for (const auto* failing : {&openErrors, &writeErrors}) {
            const auto refused = failing->find(path);
            if (refused != failing->end() && (failing == &openErrors || !readOnly)) {
                error = refused->second;
                return nullptr;
            }
        }
        auto it = devices.find(path);
        if (it == devices.end()) {
            error = 2;
            return nullptr;
        }
        error = 0;
        return it->second;
    }
    ClaimPlace ClaimPath(const std::string& path) override
    {
        auto it = claims.find(path);
        return it != claims.end() ? it->second : ClaimPlace{};
    }
    bool OpenedForWriting(const std::string& path) const
    {
        for (const OpenCall& o : opens)
            if (o.path == path && !o.readOnly)
                return true;
        return false;
    }
};

}  // namespace yarvtest
