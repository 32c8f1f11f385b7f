/*
 * Carries a SCSI command through the kernel's SG_IO request. Execute describes the command in an
 * sg_io_hdr_t, makes one ioctl and translates what the kernel wrote back into a ScsiOutcome. The
 * call is synchronous, so the command and sense buffers can live on the stack. A failed ioctl
 * comes back as an outcome, whereas a failed Open throws.
 */
#include "SgIoDevice.h"

#include <cerrno>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "ScsiError.h"

namespace zel::scsi {

namespace {
constexpr unsigned kSenseSize = 32;
}

SgIoDevice::SgIoDevice(int fd, IoctlFunction ioctlFunction, const std::string& path)
    : m_fd(fd), m_ioctl(std::move(ioctlFunction)), m_lock(fd, path)
{
    // An empty function selects the system's ioctl, so Execute can call m_ioctl without checking
    // it.
    if (!m_ioctl)
        m_ioctl = [](int f, unsigned long request, void* argument) { return ::ioctl(f, request, argument); };
}

SgIoDevice::~SgIoDevice()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<SgIoDevice> SgIoDevice::Open(const std::string& path, IoctlFunction ioctlFunction)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ScsiOutcome outcome;
        // errno is taken before the message is built, as the string work could change it.
        outcome.systemError = errno;
        outcome.hostStatus = ScsiOutcome::kHostNoConnect;
        throw ScsiError("cannot open " + path, outcome);
    }
    return std::make_unique<SgIoDevice>(fd, std::move(ioctlFunction), path);
}

ScsiOutcome SgIoDevice::Execute(const ScsiCommand& command)
{
    ScsiOutcome outcome;
    std::uint8_t sense[kSenseSize] = {};
    std::uint8_t cdb[16] = {};
    // A length above 16 is cut to 16, the size of both command block arrays.
    const unsigned cdbLength = std::min<unsigned>(command.cdbLength, sizeof cdb);
    std::copy_n(command.cdb.begin(), cdbLength, cdb);

    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.cmd_len = static_cast<unsigned char>(cdbLength);
    header.cmdp = cdb;
    header.mx_sb_len = kSenseSize;
    header.sbp = sense;
    header.timeout = command.timeoutMs;
    switch (command.direction) {
    case ScsiDirection::ToDevice:
        header.dxfer_direction = SG_DXFER_TO_DEV;
        header.dxfer_len = static_cast<unsigned>(command.dataOut.size());
        // The kernel only reads from this buffer for data out.
        header.dxferp = const_cast<std::uint8_t*>(command.dataOut.data());
        break;
    case ScsiDirection::FromDevice:
        header.dxfer_direction = SG_DXFER_FROM_DEV;
        header.dxfer_len = static_cast<unsigned>(command.dataIn.size());
        header.dxferp = command.dataIn.data();
        break;
    case ScsiDirection::None:
        header.dxfer_direction = SG_DXFER_NONE;
        break;
    }

    if (m_ioctl(m_fd, SG_IO, &header) < 0) {
        // EIO stands in where errno is still 0, so a failed call carries a non-zero system error.
        outcome.systemError = errno != 0 ? errno : EIO;
        // A device node whose device has gone (unplugged) answers ENODEV or ENXIO.
        outcome.hostStatus = (outcome.systemError == ENODEV || outcome.systemError == ENXIO)
                                 ? ScsiOutcome::kHostNoConnect
                                 : ScsiOutcome::kHostError;
        return outcome;
    }
    // A successful ioctl only means the request was carried; the device may still report a failure
    // through these three statuses.
    outcome.status = header.status;
    outcome.hostStatus = header.host_status;
    outcome.driverStatus = header.driver_status;
    const unsigned senseLength = std::min<unsigned>(header.sb_len_wr, kSenseSize);
    outcome.sense.assign(sense, sense + senseLength);
    if (command.direction == ScsiDirection::FromDevice) {
        // resid is the number of bytes not transferred: 36 asked with resid 4 gives 32. The clamp
        // keeps a negative or oversized value from wrapping the unsigned subtraction.
        const int resid = std::clamp<int>(header.resid, 0, static_cast<int>(header.dxfer_len));
        outcome.dataInLength = header.dxfer_len - static_cast<unsigned>(resid);
    }
    return outcome;
}

}  // namespace zel::scsi
