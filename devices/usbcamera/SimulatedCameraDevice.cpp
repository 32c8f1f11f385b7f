/*
 * Carries one SCSI command to the simulated camera in-process: the direction decides which buffer
 * the camera is given, the answer's holding time is waited out, and the answer is then copied into
 * the caller's outcome.
 */
#include "SimulatedCameraDevice.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace korvath::sim {

SimulatedCameraDevice::SimulatedCameraDevice(std::shared_ptr<SimulatedCamera> camera, Sleeper sleeper)
    : m_camera(std::move(camera)), m_sleep(std::move(sleeper))
{
    if (!m_sleep)
        m_sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
}

zel::scsi::ScsiOutcome SimulatedCameraDevice::Execute(const zel::scsi::ScsiCommand& command)
{
    using zel::scsi::ScsiDirection;
    const std::span<const std::uint8_t> cdb(command.cdb.data(), std::min<std::size_t>(command.cdbLength, 16));
    const std::span<const std::uint8_t> out =
        command.direction == ScsiDirection::ToDevice ? command.dataOut : std::span<const std::uint8_t>{};
    const std::uint32_t wanted =
        command.direction == ScsiDirection::FromDevice ? static_cast<std::uint32_t>(command.dataIn.size()) : 0;
    SimReply reply = m_camera->Handle(cdb, out, wanted);
    // The wait runs on the calling thread after Handle has returned, so the injected sleeper
    // decides whether real time passes.
    if (reply.delay.count() > 0)
        m_sleep(reply.delay);

    zel::scsi::ScsiOutcome outcome;
    outcome.status = reply.status;
    outcome.hostStatus = reply.hostStatus;
    outcome.sense = std::move(reply.sense);
    if (command.direction == ScsiDirection::FromDevice) {
        // Data beyond the caller's buffer is dropped but still reported: 40 bytes answered into a
        // 36-byte buffer give dataInLength 36 and overrun true.
        const std::size_t kept = std::min(reply.data.size(), command.dataIn.size());
        if (kept > 0)
            std::memcpy(command.dataIn.data(), reply.data.data(), kept);
        outcome.dataInLength = kept;
        outcome.overrun = reply.data.size() > command.dataIn.size();
    }
    return outcome;
}

}  // namespace korvath::sim
