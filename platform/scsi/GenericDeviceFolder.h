#pragma once
// The machine's SCSI generic devices: the character devices /dev/sg<n>. Any SCSI device of
// the machine shows up here, most of them not cameras, so they are opened read-only for
// INQUIRY and read-write only by a caller that knows the device is its own.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ScsiDevice.h"

namespace zel::scsi {

class GenericDeviceFolder {
public:
    // What generic access allows.
    enum class Access {
        Available,  // at least one generic device can be opened
        Denied,     // generic devices exist but this user may not open them
        None,       // there is no generic device at all
        Failed,     // the devices cannot be listed or opened for another reason
    };

    GenericDeviceFolder() : m_folder("/dev") {}
    explicit GenericDeviceFolder(std::string folder) : m_folder(std::move(folder)) {}

    const std::string& Folder() const { return m_folder; }
    // "sg<n>" entries of the folder, ordered by n.
    std::vector<std::string> Paths() const;
    Access Probe() const;
    // Opens a generic device for SG_IO. Only character devices are opened (never a regular
    // file or a disk's block device). Null with `error` set to an errno value otherwise.
    static std::shared_ptr<ScsiDevice> Open(const std::string& path, bool readOnly, int& error);

private:
    std::string m_folder;
};

// The identity a device gives in its standard INQUIRY data.
struct InquiryIdentity {
    std::string vendor;    // bytes 8-15
    std::string product;   // bytes 16-31
    std::string revision;  // bytes 32-35
};

constexpr std::size_t kInquiryLength = 36;

// Asks INQUIRY (36 bytes) under the device's exclusive use; false when the device did not
// answer well (data then all zero).
bool Inquire(ScsiDevice& device, std::span<std::uint8_t, kInquiryLength> data, std::uint32_t timeoutMs = 45000);

// The three fields as they stand in the data, trailing blanks and NULs removed. Shorter data
// gives empty fields for what is missing.
InquiryIdentity ParseInquiry(std::span<const std::uint8_t> data);

}  // namespace zel::scsi
