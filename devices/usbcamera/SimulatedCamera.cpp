/*
 * Plays a USB camera at the level of SCSI commands: Handle takes each command block, CheckOrder
 * moves the exchange through its phases, and OnFrame parses the host's packets. A packet's handler
 * acts on the registers and pictures, then puts answers in m_outbox, which the host fetches one by
 * one with C4, C2 and C3. One ExchangeRecord at a time is open and goes to the log when its
 * operation ends. Scripted faults are taken at the points where answers are made or sent. The
 * methods at the end set up, inspect or unplug the camera under the same mutex.
 */
#include "SimulatedCamera.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "ExifWriter.h"
#include "PictureMaker.h"

namespace korvath::sim {

namespace {

constexpr std::uint8_t ACK = 0x06;
constexpr std::uint8_t ENQ = 0x05;
constexpr std::uint8_t DC1 = 0x11;
constexpr std::uint8_t NAK = 0x15;
constexpr std::uint8_t CAN = 0x18;
constexpr std::size_t kLogLimit = 20000;

std::uint16_t Rd16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Rd32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void Wr16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x)
{
    v[at] = static_cast<std::uint8_t>(x);
    v[at + 1] = static_cast<std::uint8_t>(x >> 8);
}
void Wr32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}
void Put32(std::vector<std::uint8_t>& v, std::int32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(x) >> (8 * i)));
}
void PutText(std::vector<std::uint8_t>& v, const std::string& text, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        v.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}
// The protocol's checksum is the byte sum modulo 65536: the request bytes 1 and 10 give 11.
std::uint16_t Sum(const std::uint8_t* p, std::size_t n)
{
    std::uint32_t s = 0;
    for (std::size_t i = 0; i < n; ++i)
        s += p[i];
    return static_cast<std::uint16_t>(s);
}

std::string ControlName(std::uint8_t code)
{
    switch (code) {
    case ACK: return "ACK";
    case ENQ: return "ENQ";
    case DC1: return "DC1";
    case NAK: return "NAK";
    case CAN: return "CAN";
    default: {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", code);
        return text;
    }
    }
}

std::string OpcodeName(std::uint8_t opcode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", opcode);
    return text;
}

const char* OpKey(std::uint8_t type)
{
    switch (type) {
    case 0: return "set";
    case 1: return "get";
    case 2: return "command";
    case 5: return "write";
    case 6: return "read";
    default: return "other";
    }
}

}  // namespace

// Sets up the camera from its profile; an unknown profile name throws std::invalid_argument. The
// order matters for the pictures made at the end: TakePicture reads the registers, the clock
// bases, the zoom and both property lists.
SimulatedCamera::SimulatedCamera(Options options) : m_options(std::move(options))
{
    const CameraModelProfile* profile = CameraModelProfile::Find(m_options.profile);
    if (profile == nullptr)
        throw std::invalid_argument("unknown camera profile '" + m_options.profile + "'");
    m_profile = *profile;
    if (!m_options.clock)
        m_options.clock = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    // A block length has to fit the 16-bit field of a data packet, and 0 would never use up the
    // data.
    m_options.readBlock = std::clamp<std::uint32_t>(m_options.readBlock, 1, 0xFFFF);
    m_cameraId = m_options.cameraId.empty() ? "KORVATH-" + std::to_string(m_options.deviceIndex) : m_options.cameraId;
    m_cameraId.resize(std::min<std::size_t>(m_cameraId.size(), 31));
    // CurrentSettings reads registers 1, 7, 20, 70, 85 and 103 with at(), which throws for a
    // missing key, so these have to stay in the list.
    m_registers = {{1, m_profile.defaultQuality}, {7, 0}, {20, 0}, {23, 600}, {24, 180}, {30, 0}, {33, 2},
                   {35, 4}, {38, 60}, {41, 0}, {70, 5}, {72, 0}, {83, 1}, {85, 0}, {103, 240}};
    m_clockBase = m_options.clock();
    m_timeBase = m_clockBase;
    m_zoom = m_profile.zoomMin;
    m_captureProp = {0, 3, 500, 0, 0, 0, m_profile.burstMax, m_profile.burstMinTime};
    m_exposureProp = {2, 28, 10, 1250, 0};
    m_customValue.assign(64, 0);
    for (int i = 0; i < m_options.pictures; ++i)
        TakePicture(false);
    m_currentPicture = m_card.empty() ? 0 : 1;
}

// ---------------------------------------------------------------- wire

SimReply SimulatedCamera::Refuse(std::uint8_t senseKey, std::uint8_t asc, const std::string& why)
{
    // Builds a CHECK CONDITION with fixed-format sense data: 18 bytes, of which byte 7 counts the
    // 10 that follow it, with the sense key in byte 2 and the additional sense code in byte 12. A
    // non-empty reason is also logged as a violation.
    SimReply reply;
    reply.status = 0x02;
    reply.sense.assign(18, 0);
    reply.sense[0] = 0x70;
    reply.sense[2] = senseKey;
    reply.sense[7] = 10;
    reply.sense[12] = asc;
    if (!why.empty())
        Note(why);
    return reply;
}

// Stores the violation twice: in the list that Violations returns and in the open record. When no
// record is open it starts one called Stray, so the message keeps its place in the log.
void SimulatedCamera::Note(const std::string& violation)
{
    m_violations.push_back(violation);
    if (!m_record)
        BeginRecord("Stray", -1);
    m_record->violations.push_back(violation);
}

// At most one record is open. An earlier one still open is logged as it stands, with complete
// false if its operation did not reach the end.
void SimulatedCamera::BeginRecord(const std::string& op, int number)
{
    if (m_record)
        CloseRecord();
    m_record = ExchangeRecord{};
    m_record->op = op;
    m_record->number = number;
}

void SimulatedCamera::CloseRecord()
{
    if (!m_record)
        return;
    m_log.push_back(std::move(*m_record));
    m_record.reset();
    if (m_log.size() > kLogLimit)
        m_log.erase(m_log.begin(), m_log.begin() + static_cast<std::ptrdiff_t>(m_log.size() - kLogLimit));
}

// Stores a picture whose first block was full and which waited to see if more would come.
// m_activityNumber and m_writeData must still be those of that write, so this runs before either
// is replaced.
void SimulatedCamera::CommitPendingWrite()
{
    if (!m_pendingCommit)
        return;
    m_pendingCommit = false;
    WriteData(m_activityNumber, m_writeData);
}

// Drops the queued answers and returns to the idle phase. The pending picture is stored first,
// because its block was already accepted; the record is closed last and goes to the log.
void SimulatedCamera::ResetExchange()
{
    CommitPendingWrite();
    m_phase = Phase::Idle;
    m_outbox.clear();
    m_deferred.reset();
    m_expectAck = false;
    m_closeAfterStatus = false;
    m_activity = Activity::None;
    m_pendingCdbs.clear();
    CloseRecord();
}

// The state machine of the bus. A send is C0 C1 C3 and a receive C0 C4 C2 C3. In strict mode a
// command out of turn is refused and the phase stays; otherwise it is noted and the phase moves on
// as if the order had been right. Returns false only when reply holds a refusal.
bool SimulatedCamera::CheckOrder(std::uint8_t opcode, SimReply& reply)
{
    // C0 starts an exchange at any point: a host that gave up on a receive (after a packet
    // that failed its test, say) starts afresh, and so does the next host after one that went
    // away inside an exchange (killed after its send, before it read the status). The camera
    // drops what it held for the exchange left; the log says so.
    bool ok = opcode == 0xC0;
    if (opcode == 0xC0 && m_phase == Phase::Sent) {
        if (!m_record)
            BeginRecord("Stray", -1);
        m_record->faults.push_back("exchange left after C1 without its status read; started afresh");
        // Nothing of it reached the host: nothing of it is owed (no acknowledgement either).
        ResetExchange();
    }
    switch (m_phase) {
    case Phase::Idle: break;
    case Phase::Started: ok = ok || opcode == 0xC1 || opcode == 0xC4; break;
    case Phase::Sent: ok = ok || opcode == 0xC3; break;
    case Phase::Announced: ok = ok || opcode == 0xC2; break;
    case Phase::Received: ok = ok || opcode == 0xC3; break;
    }
    if (!ok) {
        static const char* const phases[] = {"idle", "after C0", "after C1", "after C4", "after C2"};
        const std::string why = OpcodeName(opcode) + " out of order (" + phases[static_cast<int>(m_phase)] + ")";
        if (m_options.strict) {
            reply = Refuse(0x05, 0x2C, why);
            return false;
        }
        Note(why);
    }
    switch (opcode) {
    case 0xC0: m_phase = Phase::Started; break;
    case 0xC1: m_phase = Phase::Sent; break;
    case 0xC4: m_phase = Phase::Announced; break;
    case 0xC2: m_phase = Phase::Received; break;
    default: m_phase = Phase::Idle; break;
    }
    return true;
}

// Entry point for each SCSI command. The checks run from the outside in: plug state, opcode, block
// length, transfer length, order; a refusal on the way leaves the phase untouched. The lock is
// held to the end, and methods reached from here take it again, so m_mutex has to be recursive.
SimReply SimulatedCamera::Handle(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut,
                                 std::uint32_t dataInLength)
{
    std::lock_guard lock(m_mutex);
    SimReply reply;
    if (!m_plugged) {
        reply.hostStatus = 1;
        return reply;
    }
    // AddFault stores after + 1. With after 2 the counter starts at 3, two commands pass, and the
    // third brings it to 0 and finds the camera gone. An INQUIRY counts as well.
    if (m_unplugAfter > 0 && --m_unplugAfter == 0) {
        m_plugged = false;
        ResetExchange();
        reply.hostStatus = 1;
        return reply;
    }
    if (cdb.empty())
        return Refuse(0x05, 0x20, "empty command block");

    const std::uint8_t opcode = cdb[0];
    if (opcode == 0x12) {  // INQUIRY
        const std::uint32_t wanted = cdb.size() > 4 ? cdb[4] : 0;
        reply.data = InquiryData();
        reply.data.resize(std::min<std::size_t>({reply.data.size(), wanted, dataInLength}));
        // Logged directly, not through BeginRecord, so an INQUIRY in the middle of an exchange
        // does not close the open record.
        ExchangeRecord record;
        record.op = "Inquiry";
        record.length = static_cast<std::uint32_t>(reply.data.size());
        record.cdbs = {"12"};
        record.complete = true;
        m_log.push_back(record);
        return reply;
    }
    if (opcode == 0x00)  // TEST UNIT READY
        return reply;
    // Other opcodes get the sense code for an invalid command, 0x20. The empty reason keeps them
    // out of the violations, unlike the malformed C0 to C4 commands below.
    if (opcode < 0xC0 || opcode > 0xC4)
        return Refuse(0x05, 0x20, "");
    if (cdb.size() < 12)
        return Refuse(0x05, 0x24, "short command block for " + OpcodeName(opcode));

    // The length in the command block is big-endian, as in SCSI, while the frame fields are
    // little-endian: 00 00 00 48 in hex is 72 bytes.
    const std::uint32_t length = (static_cast<std::uint32_t>(cdb[6]) << 24) | (static_cast<std::uint32_t>(cdb[7]) << 16) |
                                 (static_cast<std::uint32_t>(cdb[8]) << 8) | cdb[9];
    const bool out = opcode == 0xC0 || opcode == 0xC1;
    const std::uint32_t carried = out ? static_cast<std::uint32_t>(dataOut.size()) : dataInLength;
    if (length != carried) {
        const std::string why = OpcodeName(opcode) + " transfer length " + std::to_string(length) + " but " +
                                std::to_string(carried) + " bytes carried";
        if (m_options.strict)
            return Refuse(0x05, 0x24, why);
        Note(why);
    }
    if (!CheckOrder(opcode, reply))
        return reply;

    // A C0 is held in m_pendingCdbs, since it is not known yet if it continues the open operation
    // or leads to a new one. The next command hands it to the record that is open by then.
    auto logCdb = [&](const std::string& name) {
        if (!m_record)
            BeginRecord("Stray", -1);
        for (const std::string& c : m_pendingCdbs)
            m_record->cdbs.push_back(c);
        m_pendingCdbs.clear();
        m_record->cdbs.push_back(name);
    };

    switch (opcode) {
    case 0xC0:
        m_pendingCdbs.push_back("C0");
        OnStart(dataOut);
        return reply;
    case 0xC1:
        // OnFrame goes first, as it may open the record that C1 belongs to. For C4, C2 and C3 the
        // logging goes first; OnStatus may close the record, and C3 would then be missing from it.
        OnFrame(dataOut);
        logCdb("C1");
        return reply;
    case 0xC4:
        logCdb("C4");
        reply = OnPending();
        break;
    case 0xC2:
        logCdb("C2");
        reply = OnReceive(dataInLength);
        break;
    default:
        logCdb("C3");
        reply = OnStatus();
        break;
    }
    return reply;
}

void SimulatedCamera::OnStart(std::span<const std::uint8_t> data)
{
    if (data.size() != 16 || std::any_of(data.begin(), data.end(), [](std::uint8_t b) { return b != 0; }))
        Note("C0 without its 16 zero bytes");
}

// Parses one frame: total length at 0, the word 2 at 4, the kind at 6 and the packet from byte 64.
// Control frames carry a single byte; command packets start with 0x1B 0x43, following data blocks
// with 2 or 3. A size that disagrees but leaves the fields readable is noted; a frame that cannot
// be read gets a NAK.
void SimulatedCamera::OnFrame(std::span<const std::uint8_t> frame)
{
    if (!m_pcControl) {
        // Not in PC control mode: the camera does not speak the protocol and answers every
        // packet with a frame the host cannot use.
        if (frame.size() >= 66 && frame[64] == 0x1B) {
            BeginRecord("NotInPcControlMode", frame.size() > 69 ? frame[69] : -1);
            m_outbox.clear();
            m_deferred.reset();
            m_expectAck = false;
            std::vector<std::uint8_t> junk(74, 0);
            Wr32(junk, 0, 74);
            // Only the length field of the 74 bytes is filled in, so the word at 4 and the frame
            // kind are missing. The packet is final, which closes the record at the next status
            // read, with complete left false.
            OutPacket packet{junk, "unusable", true, 0, 0};
            m_outbox.push_back(packet);
            m_record->answers.push_back("unusable");
        }
        return;
    }
    auto refuseFrame = [&](const std::string& why) {
        if (!m_record || m_record->complete)
            BeginRecord("BadFrame", -1);
        Note(why);
        QueueAnswer(NAK, true, "other", -1);
    };
    if (frame.size() < 65) {
        refuseFrame("frame of " + std::to_string(frame.size()) + " bytes");
        return;
    }
    const std::uint8_t* f = frame.data();
    if (Rd32(f) != frame.size())
        Note("frame length field " + std::to_string(Rd32(f)) + " for a frame of " + std::to_string(frame.size()));
    if (Rd16(f + 4) != 2) {
        refuseFrame("frame word at 4 is not 2");
        return;
    }
    const std::uint16_t kind = Rd16(f + 6);
    if (kind == 0x09FF) {
        if (frame.size() != 65)
            Note("control frame of " + std::to_string(frame.size()) + " bytes");
        if (f[64] == ACK)
            OnAcknowledge();
        else
            Note("host sent control byte " + ControlName(f[64]));
        return;
    }
    if (kind != 0x9FFF) {
        refuseFrame("unknown frame kind");
        return;
    }
    if (f[64] == 0x1B) {
        if (frame.size() < 72 || f[65] != 0x43) {
            refuseFrame("command packet too short or not a command packet");
            return;
        }
        // n counts the type, the number and the payload. Setting a register has n = 6: payload 4
        // bytes, checksum at 74, frame 76 bytes.
        const std::uint16_t n = Rd16(f + 66);
        const std::uint8_t type = f[68];
        const std::uint8_t number = f[69];
        std::size_t payloadLength = 0;
        std::size_t checksumAt = 70;
        // A data request has a length field of 0 although type and number are present, so its
        // checksum sits at 70 and its frame is 72 bytes.
        if (type == 6) {
            if (n != 0)
                Note("data request with length field " + std::to_string(n));
        } else {
            // Without this test n - 2 could wrap, and the payload and checksum could lie outside
            // the frame.
            if (n < 2 || 68u + n + 2u > frame.size()) {
                refuseFrame("command packet length field " + std::to_string(n));
                return;
            }
            payloadLength = n - 2u;
            checksumAt = 68u + n;
        }
        if (checksumAt + 2 != frame.size())
            Note("command packet of " + std::to_string(frame.size()) + " bytes for length field " + std::to_string(n));
        const std::uint16_t checksum = Rd16(f + checksumAt);
        // Covers the type, the number and the payload. On a mismatch the packet gets its own
        // record and a NAK, and the operation is not carried out.
        if (checksum != Sum(f + 68, 2 + payloadLength)) {
            BeginRecord("BadChecksum", number);
            m_record->faults.push_back("host checksum wrong");
            QueueAnswer(NAK, true, OpKey(type), number);
            return;
        }
        OnCommandPacket(type, number, std::span<const std::uint8_t>(f + 70, payloadLength));
        return;
    }
    // The first block of a data write comes as a command packet of type 5; these are its
    // successors, with 3 marking the last.
    if (f[64] == 2 || f[64] == 3) {
        if (frame.size() < 70) {
            refuseFrame("data block too short");
            return;
        }
        const std::uint16_t length = Rd16(f + 66);
        if (70u + length > frame.size()) {
            refuseFrame("data block length field " + std::to_string(length));
            return;
        }
        if (70u + length != frame.size())
            Note("data block of " + std::to_string(frame.size()) + " bytes for " + std::to_string(length));
        if (Rd16(f + 68 + length) != Sum(f + 68, length)) {
            if (m_record)
                m_record->faults.push_back("host checksum wrong");
            QueueAnswer(NAK, true, "write", m_activityNumber);
            m_activity = Activity::None;
            return;
        }
        OnFollowingBlock(f[64], f[65], std::span<const std::uint8_t>(f + 68, length));
        return;
    }
    refuseFrame("unknown packet");
}

// Starts a new operation. What the previous one left queued is dropped, then each case opens a
// record, does the work and queues the answers. A packet marked final makes OnReceive arrange for
// the record to close at the next status read; reads end with the host's ACK instead.
void SimulatedCamera::OnCommandPacket(std::uint8_t type, std::uint8_t number, std::span<const std::uint8_t> payload)
{
    if (m_expectAck)
        Note("the previous packet was not acknowledged");
    // Has to come before m_activityNumber changes and before a new write replaces m_writeData.
    CommitPendingWrite();
    m_outbox.clear();
    m_deferred.reset();
    m_expectAck = false;
    m_closeAfterStatus = false;
    m_activity = Activity::None;
    m_activityNumber = number;

    switch (type) {
    case 0: {
        BeginRecord("SetRegister", number);
        if (payload.size() != 4) {
            QueueAnswer(NAK, true, "set", number);
            return;
        }
        const auto value = static_cast<std::int32_t>(Rd32(payload.data()));
        m_record->value = value;
        std::uint8_t answer;
        // A scripted answer replaces the call to SetRegister, so the register keeps its value even
        // if that answer is ACK.
        if (auto fault = m_faults.Take(CameraFault::Kind::Answer, "set", number)) {
            answer = fault->byte;
            m_record->faults.push_back("answer " + ControlName(answer));
        } else {
            answer = SetRegister(number, value);
        }
        QueueAnswer(answer, true, "set", number);
        return;
    }
    case 1: {
        BeginRecord("GetRegister", number);
        const std::int32_t value = GetRegister(number);
        m_record->value = value;
        const bool corrupt = m_faults.Take(CameraFault::Kind::BadChecksum, "get", number).has_value();
        if (corrupt)
            m_record->faults.push_back("badChecksum");
        m_activity = Activity::Register;
        // Not final: the record closes after the host's ACK. For a corrupt packet no ACK is due,
        // and one that comes is a violation.
        Queue(ValuePacket(value, corrupt), "value", false, "get", number);
        m_expectAck = !corrupt;
        return;
    }
    case 2: {
        BeginRecord("Command", number);
        if (payload.size() != 1) {
            QueueAnswer(NAK, true, "command", number);
            return;
        }
        m_record->value = payload[0];
        m_activity = Activity::Command;
        int answers = 0;
        // Scripted answers come first, before the command has run. Three of them use up the
        // exchange and it does not run at all; after two DC1, say, it runs and its own ACK
        // follows.
        while (answers < 3) {
            auto fault = m_faults.Take(CameraFault::Kind::Answer, "command", number);
            if (!fault)
                break;
            m_record->faults.push_back("answer " + ControlName(fault->byte));
            ++answers;
            QueueAnswer(fault->byte, answers == 3, "command", number);
        }
        if (answers == 3)
            return;
        int holdMs = 0;
        const std::uint8_t code = RunCommand(number, payload[0], holdMs);
        if (code != ACK) {
            // The camera repeats its refusal to every receive the host makes.
            while (answers < 3) {
                ++answers;
                QueueAnswer(code, answers == 3, "command", number);
            }
            return;
        }
        // Command 11 is over with its ACK; the other accepted commands send a completion packet
        // later.
        if (number == 11) {
            QueueAnswer(ACK, true, "command", number);
            return;
        }
        QueueAnswer(ACK, false, "command", number);
        std::uint8_t completion = ENQ;
        if (auto fault = m_faults.Take(CameraFault::Kind::Completion, "command", number)) {
            completion = fault->byte;
            m_record->faults.push_back("completion " + ControlName(completion));
        }
        // Held back until the host has fetched the ACK and asks again; holdMs then delays that
        // reply. The packet does not go through Queue, so NoAnswer and Delay faults do not touch
        // it.
        m_deferred = OutPacket{AnswerPacket(completion), ControlName(completion), true, holdMs, 0};
        m_record->answers.push_back(ControlName(completion) + " (when done)");
        return;
    }
    case 5: {
        BeginRecord("SetData", number);
        m_activity = Activity::Write;
        m_writeData.assign(payload.begin(), payload.end());
        m_writeNextIndex = 1;
        m_record->blocks = 1;
        m_record->length = static_cast<std::uint32_t>(payload.size());
        if (payload.size() <= 64)
            for (std::size_t i = 0; i + 4 <= payload.size(); i += 4)
                m_record->words.push_back(static_cast<std::int32_t>(Rd32(payload.data() + i)));
        // A full first block may be followed by more blocks: a picture sent to the camera is
        // kept only when the next packet shows that nothing follows.
        const bool maybeMore = payload.size() == 0x7FFF;
        std::uint8_t answer;
        if (auto fault = m_faults.Take(CameraFault::Kind::Answer, "write", number)) {
            answer = fault->byte;
            m_record->faults.push_back("answer " + ControlName(answer));
        } else if (maybeMore && number == 14) {
            // Only a picture is held back. Other registers are written with this block and, if
            // more blocks follow, again with the assembled data.
            answer = ACK;
            m_pendingCommit = true;
        } else {
            answer = WriteData(number, m_writeData);
        }
        const bool final = answer != ACK || !maybeMore;
        if (answer == ACK)
            m_record->complete = true;  // a full first block may still be followed by more
        QueueAnswer(answer, final, "write", number);
        if (answer != ACK)
            m_activity = Activity::None;
        return;
    }
    case 6: {
        BeginRecord("GetData", number);
        if (!payload.empty())
            Note("data request with a payload");
        m_activity = Activity::Read;
        // A copy, so the transfer stays consistent if pictures are erased or added between its
        // blocks.
        m_readData = ReadData(number);
        m_readOffset = 0;
        m_readIndex = 0;
        m_readLastSent = false;
        QueueNextReadBlock();
        return;
    }
    default:
        BeginRecord("UnknownPacket", number);
        QueueAnswer(NAK, true, OpKey(type), number);
        return;
    }
}

// Appends one more block to a running write. Middle blocks are acknowledged and the write stays
// open; with flag 3 the assembled data goes to WriteData, whose code is the answer. A wrong index,
// or a scripted answer other than ACK, ends the write without that call.
void SimulatedCamera::OnFollowingBlock(std::uint8_t flag, std::uint8_t index, std::span<const std::uint8_t> bytes)
{
    if (m_activity != Activity::Write || !m_record) {
        BeginRecord("StrayBlock", -1);
        Note("data block outside a data write");
        QueueAnswer(NAK, true, "write", -1);
        return;
    }
    // The first block may have set complete; from now on the write counts as done only after its
    // last block.
    m_record->complete = false;
    const int number = m_activityNumber;
    if (index != m_writeNextIndex) {
        Note("data block index " + std::to_string(index) + ", expected " + std::to_string(m_writeNextIndex));
        QueueAnswer(NAK, true, "write", number);
        m_activity = Activity::None;
        return;
    }
    m_writeData.insert(m_writeData.end(), bytes.begin(), bytes.end());
    ++m_writeNextIndex;
    m_record->blocks += 1;
    m_record->length = static_cast<std::uint32_t>(m_writeData.size());
    std::uint8_t answer = ACK;
    bool final = false;
    if (auto fault = m_faults.Take(CameraFault::Kind::Answer, "write", number)) {
        answer = fault->byte;
        m_record->faults.push_back("answer " + ControlName(answer));
        final = answer != ACK;
    }
    if (answer == ACK && flag == 3) {
        // The full data is stored on the next line, so CommitPendingWrite must not store it again.
        m_pendingCommit = false;
        answer = WriteData(number, m_writeData);
        final = true;
        if (answer == ACK)
            m_record->complete = true;
    }
    if (final)
        m_activity = Activity::None;
    QueueAnswer(answer, final, "write", number);
}

// The host's ACK drives a read forward: it queues the next block, or after the last one lets the
// record close at the status read that follows. An ACK that was not due is noted and moves
// nothing.
void SimulatedCamera::OnAcknowledge()
{
    if (!m_expectAck) {
        Note("ACK from the host when none was due");
        return;
    }
    m_expectAck = false;
    if (m_activity == Activity::Read) {
        if (m_readLastSent) {
            m_closeAfterStatus = true;
            m_record->complete = true;
        } else {
            QueueNextReadBlock();
        }
    } else if (m_activity == Activity::Register) {
        m_closeAfterStatus = true;
        m_record->complete = true;
    }
}

// Cuts the next piece from m_readData. With a block size of 40000, 100000 bytes go out as 40000
// with flag 1, 40000 with flag 2 and 20000 with flag 3. A single block has flag 3, and an empty
// result is one block of length 0, so the host still gets an end mark.
void SimulatedCamera::QueueNextReadBlock()
{
    const std::size_t left = m_readData.size() - m_readOffset;
    const std::size_t length = std::min<std::size_t>(left, m_options.readBlock);
    const bool last = m_readOffset + length >= m_readData.size();
    const std::uint8_t flag = last ? 3 : (m_readIndex == 0 ? 1 : 2);
    int checksumMode = 0;
    if (m_faults.Take(CameraFault::Kind::BadChecksum, "read", m_activityNumber)) {
        checksumMode = 2;
        m_record->faults.push_back("badChecksum");
    } else if (m_faults.Take(CameraFault::Kind::ChecksumFFFF, "read", m_activityNumber)) {
        checksumMode = 1;
        m_record->faults.push_back("checksumFFFF");
    }
    Queue(DataPacket(flag, m_readIndex, std::span<const std::uint8_t>(m_readData.data() + m_readOffset, length),
                     checksumMode),
          "data", false, "read", m_activityNumber);
    m_readOffset += length;
    ++m_readIndex;
    m_readLastSent = last;
    m_record->blocks += 1;
    m_record->length += static_cast<std::uint32_t>(length);
    // A block with the checksum 0xFFFF still wants an ACK from the host; one with a wrong checksum
    // does not.
    m_expectAck = checksumMode != 2;
}

// Applies the faults that concern the delivery of a packet: NoAnswer drops it, Delay holds up the
// C4 that announces it. A code dropped here is still in the record's answers, because QueueAnswer
// writes it there first.
void SimulatedCamera::Queue(std::vector<std::uint8_t> packet, const std::string& name, bool final,
                            const std::string& op, int number)
{
    if (m_faults.Take(CameraFault::Kind::NoAnswer, op, number)) {
        if (m_record)
            m_record->faults.push_back("noAnswer");
        return;
    }
    OutPacket out{std::move(packet), name, final, 0, 0};
    if (auto fault = m_faults.Take(CameraFault::Kind::Delay, op, number)) {
        out.delayMs = fault->delayMs;
        if (m_record)
            m_record->faults.push_back("delay " + std::to_string(fault->delayMs) + " ms");
    }
    m_outbox.push_back(std::move(out));
}

void SimulatedCamera::QueueAnswer(std::uint8_t code, bool final, const std::string& op, int number)
{
    if (m_record)
        m_record->answers.push_back(ControlName(code));
    Queue(AnswerPacket(code), ControlName(code), final, op, number);
}

std::vector<std::uint8_t> SimulatedCamera::AnswerPacket(std::uint8_t code) const
{
    std::vector<std::uint8_t> p(65, 0);
    Wr32(p, 0, 65);
    Wr16(p, 4, 2);
    Wr16(p, 6, 0x09FF);
    p[64] = code;
    return p;
}

// The checksum covers the four value bytes at 68 to 71. The value 600 is 58 02 00 00 in hex and
// gives 0x5A; corrupt makes it 0x5B.
std::vector<std::uint8_t> SimulatedCamera::ValuePacket(std::int32_t value, bool corrupt) const
{
    std::vector<std::uint8_t> p(74, 0);
    Wr32(p, 0, 74);
    Wr16(p, 4, 2);
    Wr16(p, 6, 0x9FFF);
    p[64] = 0x1B;
    p[65] = 0x43;
    Wr16(p, 66, 6);
    Wr32(p, 68, static_cast<std::uint32_t>(value));
    std::uint16_t checksum = Sum(p.data() + 68, 4);
    if (corrupt)
        checksum = static_cast<std::uint16_t>(checksum + 1);
    Wr16(p, 72, checksum);
    return p;
}

std::vector<std::uint8_t> SimulatedCamera::DataPacket(std::uint8_t flag, std::uint8_t index,
                                                      std::span<const std::uint8_t> bytes, int checksumMode) const
{
    std::vector<std::uint8_t> p(70 + bytes.size(), 0);
    Wr32(p, 0, static_cast<std::uint32_t>(p.size()));
    Wr16(p, 4, 2);
    Wr16(p, 6, 0x9FFF);
    p[64] = flag;
    p[65] = index;
    Wr16(p, 66, static_cast<std::uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), p.begin() + 68);
    std::uint16_t checksum = Sum(bytes.data(), bytes.size());
    // Mode 1 sends 0xFFFF whatever the data. Mode 2 sends a wrong sum that is never 0xFFFF, so the
    // two faults stay distinct: a sum of 0xFFFE becomes 1.
    if (checksumMode == 1)
        checksum = 0xFFFF;
    else if (checksumMode == 2)
        checksum = static_cast<std::uint16_t>(checksum == 0xFFFE ? 1 : checksum + 1);
    Wr16(p, 68 + bytes.size(), checksum);
    return p;
}

// Answers C4 with the size of the next packet in bytes 12 to 15, or 0 when none waits; the packet
// stays queued until C2. After a capture the first C4 announces the ACK. Once that is fetched, the
// next C4 finds the outbox empty, brings in the deferred completion and takes on its delay.
SimReply SimulatedCamera::OnPending()
{
    SimReply reply;
    reply.data.assign(16, 0);
    if (m_outbox.empty() && m_deferred) {
        m_outbox.push_back(std::move(*m_deferred));
        m_deferred.reset();
    }
    if (m_outbox.empty())
        return reply;
    OutPacket& next = m_outbox.front();
    Wr32(reply.data, 12, static_cast<std::uint32_t>(next.bytes.size()));
    reply.delay = std::chrono::milliseconds(next.delayMs);
    // A repeated C4 for the same packet is not delayed again.
    next.delayMs = 0;
    return reply;
}

// Hands over the front packet and removes it, even if the host asked for fewer bytes than it has;
// the rest is then lost. A final packet lets the record close at the next C3, and if it is ENQ or
// ACK the operation counts as complete.
SimReply SimulatedCamera::OnReceive(std::uint32_t length)
{
    SimReply reply;
    if (m_outbox.empty()) {
        if (length > 0)
            Note("C2 of " + std::to_string(length) + " bytes with nothing pending");
        return reply;
    }
    OutPacket packet = std::move(m_outbox.front());
    m_outbox.pop_front();
    if (length != packet.bytes.size())
        Note("C2 of " + std::to_string(length) + " bytes for a packet of " + std::to_string(packet.bytes.size()));
    reply.data.assign(packet.bytes.begin(), packet.bytes.begin() + std::min<std::size_t>(length, packet.bytes.size()));
    const std::string op = m_record ? m_record->op : "";
    // The extra bytes go behind the packet, so a host that asked for the announced size gets more
    // than that.
    if (auto fault = m_faults.Take(CameraFault::Kind::ExtraBytes, "any", m_activityNumber)) {
        reply.data.insert(reply.data.end(), static_cast<std::size_t>(std::max(0, fault->extra)), 0xEE);
        if (m_record)
            m_record->faults.push_back("extraBytes " + std::to_string(fault->extra));
    }
    if (packet.final) {
        m_closeAfterStatus = true;
        if (m_record && (packet.name == "ENQ" || packet.name == "ACK"))
            m_record->complete = true;
    }
    return reply;
}

SimReply SimulatedCamera::OnStatus()
{
    SimReply reply;
    reply.data.assign(14, 0);
    reply.data[1] = static_cast<std::uint8_t>(std::min<std::size_t>(m_outbox.size(), 255));
    // Closing waits until here so that the C3 of the exchange is still part of its record.
    if (m_closeAfterStatus) {
        m_closeAfterStatus = false;
        m_activity = Activity::None;
        CloseRecord();
    }
    return reply;
}

// ---------------------------------------------------------------- camera

std::int64_t SimulatedCamera::CameraTime() const { return m_timeBase + (m_options.clock() - m_clockBase); }

// Capture mode 2 works on the buffer, other modes on the card. Picture numbers and counts refer to
// the active list, so they change meaning with the mode.
std::vector<SimPicture>& SimulatedCamera::Pictures() { return m_captureProp[0] == 2 ? m_buffer : m_card; }
const std::vector<SimPicture>& SimulatedCamera::Pictures() const { return m_captureProp[0] == 2 ? m_buffer : m_card; }

// Number 0 is the preview, others count from 1. Returns null when nothing matches, and the pointer
// holds only until the list changes.
const SimPicture* SimulatedCamera::CurrentPicture() const
{
    if (m_currentPicture == 0)
        return m_preview ? &*m_preview : nullptr;
    const auto& pictures = Pictures();
    if (m_currentPicture < 1 || m_currentPicture > static_cast<std::int32_t>(pictures.size()))
        return nullptr;
    return &pictures[static_cast<std::size_t>(m_currentPicture - 1)];
}

int SimulatedCamera::Remaining() const
{
    return std::max(0, m_options.cardCapacity - static_cast<int>(m_card.size()));
}

std::string SimulatedCamera::NextFileName(const std::string& extension)
{
    char name[32];
    std::snprintf(name, sizeof name, "KVR_%04d.%s", m_nextFileNumber % 10000, extension.c_str());
    ++m_nextFileNumber;
    return name;
}

CaptureSettings SimulatedCamera::CurrentSettings() const
{
    std::lock_guard lock(m_mutex);
    CaptureSettings s;
    s.quality = m_registers.at(1);
    s.isoCode = m_registers.at(85);
    s.isoSpeed = m_profile.IsoSpeed(s.isoCode);
    s.metering = m_registers.at(70);
    s.whiteBalance = m_registers.at(20);
    s.flash = m_registers.at(7);
    s.programMode = m_exposureProp[0];
    // Aperture in tenths: 28 over 10 gives 28, that is f/2.8. With a zero denominator the
    // numerator is taken as it is, to avoid the division.
    s.aperture = m_exposureProp[2] != 0 ? m_exposureProp[1] * 10 / m_exposureProp[2] : m_exposureProp[1];
    s.shutterUs = m_exposureProp[3];
    s.biasTenths = m_biasTenths;
    s.zoom = m_zoom;
    s.focusPosition = m_registers.at(103);
    s.takeMode = m_captureProp[0];
    s.cameraTime = CameraTime();
    s.cameraName = m_profile.cameraName;
    return s;
}

// Takes a picture with the present settings and returns its number in the list it went to, 0 for a
// preview. Encoding happens before a picture is added, so an exception from PictureMaker leaves no
// half-made entry. The preview uses up neither a file number nor the picture set by
// SetNextPicture.
int SimulatedCamera::TakePicture(bool preview)
{
    CaptureSettings settings = CurrentSettings();
    const PictureMaker::Format format = PictureMaker::FormatOf(settings.quality);
    const std::string extension =
        format.kind == PictureMaker::Kind::Jpeg ? "JPG" : (format.kind == PictureMaker::Kind::Tiff ? "TIF" : "KRF");
    if (preview) {
        SimPicture picture;
        picture.settings = settings;
        picture.bytes = PictureMaker::Make(settings, 0, m_options.fast, true);
        picture.fileName = "PREVIEW.JPG";
        m_preview = std::move(picture);
        return 0;
    }
    auto take = [&](std::vector<SimPicture>& into) {
        SimPicture picture;
        picture.settings = settings;
        // A picture set in advance is used once; in a burst it is the first shot, and the rest are
        // drawn.
        if (m_nextPicture) {
            picture.bytes = std::move(m_nextPicture->bytes);
            picture.fileName = NextFileName(m_nextPicture->extension);
            m_nextPicture.reset();
        } else {
            const int number = static_cast<int>(into.size()) + 1;
            picture.bytes = PictureMaker::Make(settings, number, m_options.fast);
            picture.fileName = NextFileName(extension);
        }
        into.push_back(std::move(picture));
    };
    switch (settings.takeMode) {
    case 2:
        m_buffer.clear();
        take(m_buffer);
        return 1;
    case 1: {
        // The burst is cut to the free places but takes at least one: 5 asked with 3 left gives 3.
        const int shots = std::max(1, std::min(m_captureProp[1], std::max(1, Remaining())));
        for (int i = 0; i < shots; ++i)
            take(m_card);
        return static_cast<int>(m_card.size());
    }
    default:
        take(m_card);
        return static_cast<int>(m_card.size());
    }
}

// Cases that break share the store at the end; those that return have dealt with the value
// themselves. A value out of range gets NAK and the register stays as it was, except that register
// 1 answers ACK to a value it ignores.
std::uint8_t SimulatedCamera::SetRegister(int reg, std::int32_t value)
{
    auto inRange = [&](std::int32_t low, std::int32_t high) { return value >= low && value <= high; };
    switch (reg) {
    case 1:
        // A quality the model does not have is ignored; the host reads back what it got.
        if (m_profile.AcceptsQuality(value))
            m_registers[1] = value;
        return ACK;
    case 2:
        // Both bases move together: CameraTime is the time set here plus the seconds the clock has
        // advanced since.
        m_timeBase = value;
        m_clockBase = m_options.clock();
        return ACK;
    case 4:
        if (!inRange(0, static_cast<std::int32_t>(Pictures().size())))
            return NAK;
        m_currentPicture = value;
        return ACK;
    case 7:
        if (!inRange(0, 4))
            return NAK;
        break;
    case 20:
        if (!m_profile.AcceptsWhiteBalance(value))
            return NAK;
        break;
    case 23:
    case 24:
    case 38:
        if (!inRange(0, 65535))
            return NAK;
        break;
    case 30:
    case 72:
    case 103:
        break;
    case 33:
        if (!inRange(1, 3))
            return NAK;
        break;
    case 35:
        if (!inRange(1, 7))
            return NAK;
        break;
    case 41:
        if (!inRange(0, 2))
            return NAK;
        break;
    case 70:
        if (!m_profile.AcceptsMetering(value))
            return NAK;
        break;
    case 83:
        // Accepts 1 up to the stored value and stores nothing; with the initial 1, that leaves 1
        // alone.
        if (!inRange(1, m_registers[83]))
            return NAK;
        return ACK;
    case 85:
        if (!m_profile.AcceptsIso(value))
            return NAK;
        break;
    default:
        return NAK;  // read-only or unknown
    }
    m_registers[reg] = value;
    return ACK;
}

// Some registers are worked out from the present state; the rest come from m_registers, and an
// unknown number reads as 0.
std::int32_t SimulatedCamera::GetRegister(int reg) const
{
    const SimPicture* current = CurrentPicture();
    switch (reg) {
    case 2: return static_cast<std::int32_t>(CameraTime());
    case 4: return m_currentPicture;
    case 10: return static_cast<std::int32_t>(Pictures().size());
    case 11: return Remaining();
    case 12: return current != nullptr ? static_cast<std::int32_t>(current->bytes.size()) : 0;
    case 13: return static_cast<std::int32_t>(Pictures().size() * 32);
    case 39: return current != nullptr && current->protect ? 1 : 0;
    default: {
        const auto it = m_registers.find(reg);
        return it != m_registers.end() ? it->second : 0;
    }
    }
}

// Carries out a command and returns the answer: NAK for a missing picture, a bad parameter or an
// unknown command, DC1 when the state forbids it, such as a protected picture or a full card.
// holdMs is set by capture and preview and delays the completion.
std::uint8_t SimulatedCamera::RunCommand(int command, std::uint8_t parameter, int& holdMs)
{
    auto& pictures = Pictures();
    switch (command) {
    case 0:  // erase the last picture
        if (pictures.empty())
            return NAK;
        if (pictures.back().protect)
            return DC1;
        pictures.pop_back();
        // Keeps the selection inside the shorter list: with 5 pictures and the fifth selected, it
        // becomes 4, and an emptied list gives 0.
        m_currentPicture = std::min<std::int32_t>(m_currentPicture, static_cast<std::int32_t>(pictures.size()));
        return ACK;
    case 1:  // erase every unprotected picture
        pictures.erase(std::remove_if(pictures.begin(), pictures.end(), [](const SimPicture& p) { return !p.protect; }),
                       pictures.end());
        m_currentPicture = std::min<std::int32_t>(m_currentPicture, static_cast<std::int32_t>(pictures.size()));
        return ACK;
    case 2:  // capture
        if (m_captureProp[0] != 2 && Remaining() == 0)
            return DC1;
        // Encoder failures are turned into an answer and a note here, so they do not leave Handle
        // as exceptions.
        try {
            TakePicture(false);
        } catch (const std::exception& e) {
            Note(std::string("the camera could not make its picture: ") + e.what());
            return DC1;
        }
        holdMs = m_options.captureMs * (m_captureProp[0] == 1 ? std::max(1, m_captureProp[1]) : 1);
        return ACK;
    case 5:  // preview: picture 0
        try {
            TakePicture(true);
        } catch (const std::exception& e) {
            Note(std::string("the camera could not make its preview: ") + e.what());
            return DC1;
        }
        holdMs = m_options.captureMs / 4;
        return ACK;
    case 7: {  // erase the current picture
        if (m_currentPicture < 1 || m_currentPicture > static_cast<std::int32_t>(pictures.size()))
            return NAK;
        auto it = pictures.begin() + (m_currentPicture - 1);
        if (it->protect)
            return DC1;
        pictures.erase(it);
        m_currentPicture = std::min<std::int32_t>(m_currentPicture, static_cast<std::int32_t>(pictures.size()));
        return ACK;
    }
    case 8:  // LCD mode
        if (parameter > 2)
            return NAK;
        m_lcdMode = parameter;
        return ACK;
    case 9: {  // protect the current picture
        if (m_currentPicture < 1 || m_currentPicture > static_cast<std::int32_t>(pictures.size()) || parameter > 1)
            return NAK;
        pictures[static_cast<std::size_t>(m_currentPicture - 1)].protect = parameter == 1;
        return ACK;
    }
    case 11:
        return ACK;
    default:
        return NAK;
    }
}

// Builds the content of a data register as the host reads it, with numbers as little-endian words.
// The text lambda adds a closing zero byte. Unknown registers give no bytes, which the host
// receives as one empty last block.
std::vector<std::uint8_t> SimulatedCamera::ReadData(int reg) const
{
    std::vector<std::uint8_t> d;
    const SimPicture* current = CurrentPicture();
    auto text = [&](const std::string& t) {
        d.assign(t.begin(), t.end());
        d.push_back(0);
    };
    switch (reg) {
    case 14:
        if (current != nullptr)
            d = current->bytes;
        break;
    case 15: {
        const auto& pictures = Pictures();
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const SimPicture& p = pictures[i];
            Put32(d, static_cast<std::int32_t>(p.bytes.size()));
            Put32(d, 0);
            Put32(d, 0);
            Put32(d, p.settings.quality);
            Put32(d, p.protect ? 1 : 0);
            Put32(d, static_cast<std::int32_t>(p.settings.cameraTime));
            // Position in the list, counted from 1. Register 47 has the same layout for the
            // current picture but carries the picture count in this word.
            Put32(d, static_cast<std::int32_t>(i + 1));
            Put32(d, p.settings.takeMode);
        }
        break;
    }
    case 22: text(m_cameraId); break;
    case 46: {
        const auto count = static_cast<std::int32_t>(Pictures().size());
        Put32(d, m_registers.at(1));
        Put32(d, m_registers.at(7));
        Put32(d, count);
        Put32(d, Remaining());
        const auto battery = static_cast<std::uint16_t>(static_cast<std::int16_t>(m_options.battery));
        d.push_back(static_cast<std::uint8_t>(battery));
        d.push_back(static_cast<std::uint8_t>(battery >> 8));
        d.push_back(0);
        d.push_back(0);
        // The external counts are the card's, whatever memory captures go to (in buffer mode
        // the fields above count the buffer).
        Put32(d, static_cast<std::int32_t>(m_card.size()));
        Put32(d, Remaining());
        Put32(d, 1);
        break;
    }
    case 47: {
        Put32(d, current ? static_cast<std::int32_t>(current->bytes.size()) : 0);
        Put32(d, 0);
        Put32(d, 0);
        Put32(d, current ? current->settings.quality : 0);
        Put32(d, current && current->protect ? 1 : 0);
        Put32(d, current ? static_cast<std::int32_t>(current->settings.cameraTime) : 0);
        Put32(d, static_cast<std::int32_t>(Pictures().size()));
        Put32(d, current ? current->settings.takeMode : 0);
        break;
    }
    case 67: {
        Put32(d, 16);
        PutText(d, "KORVATH", 32);
        PutText(d, "CompactFlash", 32);
        Put32(d, m_options.cardCapacity * 1048576);
        Put32(d, Remaining() * 1048576);
        Put32(d, 0);
        Put32(d, 0);
        Put32(d, 0);
        break;
    }
    case 69:
        Put32(d, m_biasTenths);
        Put32(d, 10);
        break;
    case 71:
        Put32(d, m_zoom);
        Put32(d, 10);
        break;
    case 74: {
        // Without a current picture the defaults of CaptureSettings are sent and the date field is
        // 20 zeros, so the record keeps its 76 bytes.
        const CaptureSettings s = current ? current->settings : CaptureSettings{};
        Put32(d, 1);
        Put32(d, s.shutterUs);
        Put32(d, 1000000);
        Put32(d, s.aperture);
        Put32(d, 10);
        PutText(d, current ? ExifWriter::DateText(s.cameraTime) : std::string(), 20);
        Put32(d, s.biasTenths);
        Put32(d, 10);
        Put32(d, s.focusPosition);
        Put32(d, 100);
        Put32(d, s.metering);
        Put32(d, s.whiteBalance);
        Put32(d, (s.flash == 1 || s.flash == 3 || s.flash == 4) ? 1 : 0);
        Put32(d, s.zoom);
        Put32(d, 10);
        break;
    }
    case 79: text(current ? current->fileName : std::string()); break;
    case 84: text(m_folderName); break;
    case 87:
        for (std::int32_t v : m_captureProp)
            Put32(d, v);
        break;
    case 91:
        PutText(d, m_folderName, 8);
        Put32(d, 0x10);
        Put32(d, static_cast<std::int32_t>(m_clockBase));
        break;
    case 102:
        for (std::int32_t v : m_exposureProp)
            Put32(d, v);
        break;
    case 124: d = m_customValue; break;
    default: break;
    }
    return d;
}

// Applies data written to a register and returns ACK or NAK. value(i) reads without a bounds
// check, so each case that uses it tests the size first. Bias, zoom, aperture and shutter are
// clamped to their limits, not refused, and the host can learn the result by reading back.
std::uint8_t SimulatedCamera::WriteData(int reg, const std::vector<std::uint8_t>& bytes)
{
    auto value = [&](std::size_t i) { return static_cast<std::int32_t>(Rd32(bytes.data() + 4 * i)); };
    auto tenths = [&](std::int32_t& out) {
        if (bytes.size() != 8 || value(1) == 0)
            return false;
        // 64 bits keep the product from overflowing: 3 over 2 becomes 30 / 2 = 15 tenths.
        out = static_cast<std::int32_t>(static_cast<std::int64_t>(value(0)) * 10 / value(1));
        return true;
    };
    switch (reg) {
    case 14:  // a picture sent to the camera
        if (bytes.empty())
            return NAK;
        AddPicture(bytes, "JPG");
        return ACK;
    case 22: {
        if (bytes.size() > 31)
            return NAK;
        const auto end = std::find(bytes.begin(), bytes.end(), 0);
        m_cameraId.assign(bytes.begin(), end);
        return ACK;
    }
    case 69: {
        std::int32_t bias = 0;
        if (!tenths(bias))
            return NAK;
        m_biasTenths = std::clamp(bias, -20, 20);
        return ACK;
    }
    case 71: {
        std::int32_t zoom = 0;
        if (!tenths(zoom))
            return NAK;
        zoom = std::clamp(zoom, m_profile.zoomMin, m_profile.zoomMax);
        const std::int32_t step = std::max(1, m_profile.zoomStep);
        // Rounds down to a step counted from the minimum: with minimum 80 and step 5, 93 becomes
        // 80 + 13 / 5 * 5 = 90.
        m_zoom = m_profile.zoomMin + (zoom - m_profile.zoomMin) / step * step;
        return ACK;
    }
    case 84:
        if (bytes.empty() || bytes.size() > 8)
            return NAK;
        m_folderName.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
        return ACK;
    case 87: {
        if (bytes.size() != 32 || value(0) < 0 || value(0) > 2 || value(3) < 0 || value(3) > 1)
            return NAK;
        // Words 6 and 7 are not taken from the host; they keep the burst limits of the profile.
        m_captureProp[0] = value(0);
        m_captureProp[1] = std::clamp(value(1), 1, m_profile.burstMax);
        m_captureProp[2] = std::max(value(2), m_profile.burstMinTime);
        m_captureProp[3] = value(3);
        m_captureProp[4] = value(4);
        m_captureProp[5] = value(5);
        // The new mode may have switched to a shorter list.
        if (m_currentPicture > static_cast<std::int32_t>(Pictures().size()))
            m_currentPicture = static_cast<std::int32_t>(Pictures().size());
        return ACK;
    }
    case 102: {
        if (bytes.size() != 20 || value(0) < 1 || value(0) > 4 || value(2) <= 0)
            return NAK;
        const auto aperture = static_cast<std::int32_t>(static_cast<std::int64_t>(value(1)) * 10 / value(2));
        m_exposureProp = {value(0), std::clamp(aperture, m_profile.apertureMin, m_profile.apertureMax), 10,
                          std::clamp(value(3), m_profile.shutterMin, m_profile.shutterMax), value(4)};
        return ACK;
    }
    case 124:
        if (bytes.size() != 64)
            return NAK;
        m_customValue = bytes;
        return ACK;
    default:
        return NAK;
    }
}

std::vector<std::uint8_t> SimulatedCamera::InquiryData() const
{
    std::vector<std::uint8_t> d(36, 0);
    d[0] = 0x00;  // direct-access device
    d[1] = 0x80;  // removable medium
    d[2] = 0x02;
    d[3] = 0x02;
    // Additional length, the number of bytes after this one: 36 - 5 = 31.
    d[4] = 31;
    for (std::size_t i = 0; i < 8; ++i)
        d[8 + i] = i < m_profile.vendorId.size() ? static_cast<std::uint8_t>(m_profile.vendorId[i]) : ' ';
    for (std::size_t i = 0; i < 16; ++i)
        d[16 + i] = i < m_profile.productId.size() ? static_cast<std::uint8_t>(m_profile.productId[i]) : ' ';
    std::memcpy(d.data() + 32, "3.40", 4);
    return d;
}

// ---------------------------------------------------------------- control

void SimulatedCamera::AddFault(const CameraFault& fault)
{
    std::lock_guard lock(m_mutex);
    // An unplug is a countdown of commands, run by Handle, and not part of the fault queue; a
    // later one replaces it.
    if (fault.kind == CameraFault::Kind::Unplug) {
        m_unplugAfter = std::max(0, fault.after) + 1;
        return;
    }
    m_faults.Add(fault);
}

void SimulatedCamera::ClearFaults()
{
    std::lock_guard lock(m_mutex);
    m_faults.Clear();
    m_unplugAfter = 0;
}

std::vector<ExchangeRecord> SimulatedCamera::Log() const
{
    std::lock_guard lock(m_mutex);
    std::vector<ExchangeRecord> log = m_log;
    if (m_record)
        log.push_back(*m_record);
    return log;
}

void SimulatedCamera::ClearLog()
{
    std::lock_guard lock(m_mutex);
    m_log.clear();
    m_record.reset();
    m_pendingCdbs.clear();
    m_violations.clear();
}

std::vector<std::string> SimulatedCamera::Violations() const
{
    std::lock_guard lock(m_mutex);
    return m_violations;
}

// Erases from the active list by number, protected or not, unlike the host's commands. Returns
// false if there is no such picture.
bool SimulatedCamera::ErasePicture(int number)
{
    std::lock_guard lock(m_mutex);
    auto& pictures = Pictures();
    if (number < 1 || number > static_cast<int>(pictures.size()))
        return false;
    pictures.erase(pictures.begin() + (number - 1));
    m_currentPicture = std::min<std::int32_t>(m_currentPicture, static_cast<std::int32_t>(pictures.size()));
    return true;
}

// Leaves the camera as a host would that stopped after its send: the phase is Sent and an answer
// waits. The next C0 then runs the restart in CheckOrder. Handle locks again under the lock held
// here.
void SimulatedCamera::AbandonAfterSend()
{
    std::lock_guard lock(m_mutex);
    // The host's frames as it would send them: C0 with its 16 zero bytes, then C1 with the
    // 72-byte request for register 10.
    std::vector<std::uint8_t> start(12, 0);
    start[0] = 0xC0;
    start[9] = 16;
    Handle(start, std::vector<std::uint8_t>(16, 0), 0);
    std::vector<std::uint8_t> frame(72, 0);
    Wr32(frame, 0, 72);
    Wr16(frame, 4, 2);
    Wr16(frame, 6, 0x9FFF);
    frame[64] = 0x1B;
    frame[65] = 0x43;
    Wr16(frame, 66, 2);
    frame[68] = 1;
    frame[69] = 10;
    Wr16(frame, 70, Sum(frame.data() + 68, 2));
    std::vector<std::uint8_t> send(12, 0);
    send[0] = 0xC1;
    send[9] = 72;
    Handle(send, frame, 0);
}

void SimulatedCamera::Unplug()
{
    std::lock_guard lock(m_mutex);
    m_plugged = false;
    m_unplugAfter = 0;
    ResetExchange();
}

void SimulatedCamera::Replug()
{
    std::lock_guard lock(m_mutex);
    m_plugged = true;
    ResetExchange();
}

bool SimulatedCamera::Plugged() const
{
    std::lock_guard lock(m_mutex);
    return m_plugged;
}

// When off, the camera answers a command packet with the unusable frame in OnFrame; the phases and
// the SCSI replies go on as before.
void SimulatedCamera::SetPcControlMode(bool on)
{
    std::lock_guard lock(m_mutex);
    m_pcControl = on;
}

bool SimulatedCamera::PcControlMode() const
{
    std::lock_guard lock(m_mutex);
    return m_pcControl;
}

void SimulatedCamera::SetStrict(bool on)
{
    std::lock_guard lock(m_mutex);
    m_options.strict = on;
}

void SimulatedCamera::SetReadBlock(std::uint32_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_options.readBlock = std::clamp<std::uint32_t>(bytes, 1, 0xFFFF);
}

void SimulatedCamera::SetCardCapacity(int pictures)
{
    std::lock_guard lock(m_mutex);
    m_options.cardCapacity = std::max(0, pictures);
}

void SimulatedCamera::SetBattery(int level)
{
    std::lock_guard lock(m_mutex);
    m_options.battery = level;
}

void SimulatedCamera::SetCaptureMs(int ms)
{
    std::lock_guard lock(m_mutex);
    m_options.captureMs = std::max(0, ms);
}

void SimulatedCamera::SetFast(bool on)
{
    std::lock_guard lock(m_mutex);
    m_options.fast = on;
}

int SimulatedCamera::PictureCount() const
{
    std::lock_guard lock(m_mutex);
    // A picture of exactly 32767 bytes may still wait for the next packet. It is stored now so
    // that the count includes it, which needs the const_cast in this const method.
    const_cast<SimulatedCamera*>(this)->CommitPendingWrite();
    return static_cast<int>(Pictures().size());
}

int SimulatedCamera::AddPicture()
{
    std::lock_guard lock(m_mutex);
    CommitPendingWrite();
    const std::int32_t mode = m_captureProp[0];
    // Mode 0 sends the picture to the card whatever mode the host has set; the host's mode is put
    // back afterwards.
    m_captureProp[0] = 0;
    TakePicture(false);
    m_captureProp[0] = mode;
    return static_cast<int>(m_card.size());
}

// Puts the given bytes on the card unchanged, with the present settings beside them. A picture the
// host writes to register 14 takes this path too.
int SimulatedCamera::AddPicture(std::vector<std::uint8_t> bytes, const std::string& extension)
{
    std::lock_guard lock(m_mutex);
    SimPicture picture;
    picture.settings = CurrentSettings();
    picture.bytes = std::move(bytes);
    picture.fileName = NextFileName(extension);
    m_card.push_back(std::move(picture));
    return static_cast<int>(m_card.size());
}

// Used by the next picture taken that is not a preview; a second call before that replaces the
// first.
void SimulatedCamera::SetNextPicture(std::vector<std::uint8_t> bytes, const std::string& extension)
{
    std::lock_guard lock(m_mutex);
    m_nextPicture = NextPicture{std::move(bytes), extension};
}

// Returns a copy, so the result stays valid when the picture is erased. Number 0 is the preview,
// and a number without a picture gives an empty vector.
std::vector<std::uint8_t> SimulatedCamera::PictureBytes(int number) const
{
    std::lock_guard lock(m_mutex);
    const_cast<SimulatedCamera*>(this)->CommitPendingWrite();
    if (number == 0)
        return m_preview ? m_preview->bytes : std::vector<std::uint8_t>{};
    const auto& pictures = Pictures();
    if (number < 1 || number > static_cast<int>(pictures.size()))
        return {};
    return pictures[static_cast<std::size_t>(number - 1)].bytes;
}

std::int32_t SimulatedCamera::RegisterValue(int reg) const
{
    std::lock_guard lock(m_mutex);
    return GetRegister(reg);
}

// Sets a register without the checks of SetRegister, so values that a host would be refused are
// possible. A current picture outside the list then reads as no picture.
void SimulatedCamera::SetRegisterValue(int reg, std::int32_t value)
{
    std::lock_guard lock(m_mutex);
    switch (reg) {
    case 2:
        m_timeBase = value;
        m_clockBase = m_options.clock();
        break;
    case 4: m_currentPicture = value; break;
    default: m_registers[reg] = value; break;
    }
}

int SimulatedCamera::LcdMode() const
{
    std::lock_guard lock(m_mutex);
    return m_lcdMode;
}

std::string SimulatedCamera::CameraId() const
{
    std::lock_guard lock(m_mutex);
    return m_cameraId;
}

}  // namespace korvath::sim
