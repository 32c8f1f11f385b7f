#pragma once
// Devices for the camera-link tests: a recorder in front of another device, and a scripted
// device that answers each vendor command from a list.

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ScsiDevice.h"

namespace yarvtest {

inline std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char b[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += b;
    }
    return text;
}

// A host frame: the 64-byte header (length, 2, kind) followed by the given bytes.
inline std::vector<std::uint8_t> HostFrame(std::uint16_t kind, const std::vector<std::uint8_t>& body)
{
    const auto length = static_cast<std::uint32_t>(64 + body.size());
    std::vector<std::uint8_t> f(64, 0);
    for (int i = 0; i < 4; ++i)
        f[i] = static_cast<std::uint8_t>(length >> (8 * i));
    f[4] = 2;
    f[6] = static_cast<std::uint8_t>(kind);
    f[7] = static_cast<std::uint8_t>(kind >> 8);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

inline std::vector<std::uint8_t> AckFrame() { return HostFrame(0x09FF, {0x06}); }

struct SentCommand {
    std::vector<std::uint8_t> cdb;
    std::vector<std::uint8_t> dataOut;
};

class RecordingDevice : public zel::scsi::ScsiDevice {
public:
    explicit RecordingDevice(zel::scsi::ScsiDevice& inner) : m_inner(inner) {}
    zel::scsi::ScsiOutcome Execute(const zel::scsi::ScsiCommand& command) override
    {
        SentCommand sent;
        sent.cdb.assign(command.cdb.begin(), command.cdb.begin() + command.cdbLength);
        if (command.direction == zel::scsi::ScsiDirection::ToDevice)
            sent.dataOut.assign(command.dataOut.begin(), command.dataOut.end());
        commands.push_back(std::move(sent));
        return m_inner.Execute(command);
    }
    // The data of every 0xC1 command, in order.
    std::vector<std::vector<std::uint8_t>> Frames() const
    {
        std::vector<std::vector<std::uint8_t>> frames;
        for (const SentCommand& c : commands)
            if (!c.cdb.empty() && c.cdb[0] == 0xC1)
                frames.push_back(c.dataOut);
        return frames;
    }
    std::vector<SentCommand> commands;

private:
    zel::scsi::ScsiDevice& m_inner;
};

// Answers every command from a function of the command block; data in is whatever the
// function returns (copied up to the caller's area).
class ScriptedDevice : public zel::scsi::ScsiDevice {
public:
    using Script = std::function<zel::scsi::ScsiOutcome(const zel::scsi::ScsiCommand&, std::vector<std::uint8_t>&)>;
    explicit ScriptedDevice(Script script) : m_script(std::move(script)) {}
    zel::scsi::ScsiOutcome Execute(const zel::scsi::ScsiCommand& command) override
    {
        std::vector<std::uint8_t> data;
        zel::scsi::ScsiOutcome outcome = m_script(command, data);
        if (command.direction == zel::scsi::ScsiDirection::FromDevice) {
            const std::size_t n = std::min(data.size(), command.dataIn.size());
            std::copy_n(data.begin(), n, command.dataIn.begin());
            outcome.dataInLength = n;
        }
        return outcome;
    }

private:
    Script m_script;
};

// A device in front of another that counts the commands sent outside its exclusive use and
// the time-outs asked for; `refuse` makes it held by another program (with `problem`: a lock
// file that cannot be used, and `systemError`: the system refused it, EMFILE say).
class LockingDevice : public zel::scsi::ScsiDevice {
public:
    explicit LockingDevice(std::shared_ptr<zel::scsi::ScsiDevice> inner) : m_inner(std::move(inner)) {}
    zel::scsi::ScsiOutcome Execute(const zel::scsi::ScsiCommand& command) override
    {
        commandsOutside += depth == 0 ? 1 : 0;
        return m_inner->Execute(command);
    }
    bool BeginExclusive(std::uint32_t timeoutMs) override
    {
        timeouts.push_back(timeoutMs);
        if (refuse)
            return false;
        ++depth;
        return true;
    }
    void EndExclusive() override { --depth; }
    std::string ExclusiveProblem() const override { return refuse ? problem : std::string(); }
    int ExclusiveError() const override { return refuse && !problem.empty() ? systemError : 0; }
    int depth = 0;
    int commandsOutside = 0;
    bool refuse = false;
    std::string problem;
    int systemError = 0;
    std::vector<std::uint32_t> timeouts;

private:
    std::shared_ptr<zel::scsi::ScsiDevice> m_inner;
};

}  // namespace yarvtest
