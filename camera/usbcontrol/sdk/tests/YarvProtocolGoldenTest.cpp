// The packet protocol against the simulated camera: the exact frames the host puts on the
// wire for every primitive, the protocol's edge cases, and the order of SCSI commands per
// operation as the camera's strict mode checks it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "CYarvScsiTransport.h"
#include "SimulatedCamera.h"
#include "SimulatedCameraDevice.h"
#include "YarvError.h"
#include "YarvTestDevices.h"

using korvath::sim::CameraFault;
using korvath::sim::SimulatedCamera;
using korvath::sim::SimulatedCameraDevice;
using yarvtest::AckFrame;
using yarvtest::Hex;
using yarvtest::HostFrame;

namespace {

// Sending a packet takes C0, C1 with the frame, then C3 for status. Receiving one takes C0, C4 for
// the pending length, C2 for the packet itself, then C3.
constexpr const char* kSend = "C0 C1 C3";
constexpr const char* kReceive = "C0 C4 C2 C3";

// Joins with single spaces, the form CdbSequence() is compared in, so two exchanges within one
// operation read as one flat list.
std::string Seq(std::initializer_list<const char*> parts)
{
    std::string text;
    for (const char* p : parts) {
        if (!text.empty())
            text += ' ';
        text += p;
    }
    return text;
}

// The values run 3, 10, 17 and so on, modulo 256. Since 7 is odd they repeat only after 256 bytes,
// so a byte lost or shifted at a block border shows up in the comparison.
std::vector<std::uint8_t> Pattern(std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

// Builds the expected frame independently of the transport. The length field 6 counts the type,
// the register and the four value bytes, the value going out low byte first. Register 1 set to 3
// gives 06 00, 00, 01, 03 00 00 00 and the checksum 04 00.
std::vector<std::uint8_t> SetRegisterFrame(std::uint8_t reg, std::uint32_t value)
{
    std::vector<std::uint8_t> body = {0x1B, 0x43, 0x06, 0x00, 0x00, reg};
    for (int i = 0; i < 4; ++i)
        body.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    std::uint32_t sum = 0;
    // The sum starts at the type byte: the 1B 43 prefix and the two length bytes are not part of
    // it.
    for (std::size_t i = 4; i < body.size(); ++i)
        sum += body[i];
    body.push_back(static_cast<std::uint8_t>(sum));
    body.push_back(static_cast<std::uint8_t>(sum >> 8));
    return HostFrame(0x9FFF, body);
}

// First packet of a write, type 5. The checksum covers the type, the register and the data, but
// not the prefix or the length. For 'A', 'B' to register 22 the sum is 5 + 22 + 65 + 66 = 158,
// sent as 9E 00.
std::vector<std::uint8_t> DataWriteFirst(std::uint8_t reg, const std::vector<std::uint8_t>& block)
{
    // The two extra bytes are the type and the register, so an empty block still has length 2, and
    // 32,767 bytes give 32,769, which fits the 16-bit field.
    const std::uint32_t n = static_cast<std::uint32_t>(block.size()) + 2;
    std::vector<std::uint8_t> body = {0x1B, 0x43, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 0x05,
                                      reg};
    body.insert(body.end(), block.begin(), block.end());
    std::uint32_t sum = 5 + reg;
    for (std::uint8_t b : block)
        sum += b;
    // Only the low 16 bits of the sum are sent; for a full block the sum runs far past 65,535 and
    // wraps.
    body.push_back(static_cast<std::uint8_t>(sum));
    body.push_back(static_cast<std::uint8_t>(sum >> 8));
    return HostFrame(0x9FFF, body);
}

// Later packets of a write carry no prefix, type or register. Here the length counts data bytes
// alone and the checksum covers the data alone, unlike in the first packet. The one byte left over
// from 32,768 is 0xFC, so its body is 03 01 01 00 FC FC 00.
std::vector<std::uint8_t> DataWriteFollowing(std::uint8_t flag, std::uint8_t index, const std::vector<std::uint8_t>& block)
{
    const auto n = static_cast<std::uint32_t>(block.size());
    std::vector<std::uint8_t> body = {flag, index, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)};
    body.insert(body.end(), block.begin(), block.end());
    std::uint32_t sum = 0;
    for (std::uint8_t b : block)
        sum += b;
    body.push_back(static_cast<std::uint8_t>(sum));
    body.push_back(static_cast<std::uint8_t>(sum >> 8));
    return HostFrame(0x9FFF, body);
}

// A strict camera, a recorder in front of it and a transport, wired together for one case. Both
// sleepers capture this, so a Link must stay where it was built and must not be moved.
struct Link {
    std::shared_ptr<SimulatedCamera> camera;
    // Declared before the recorder that is built on it, and so destroyed after it.
    std::unique_ptr<SimulatedCameraDevice> simulated;
    std::shared_ptr<yarvtest::RecordingDevice> recorder;
    CYarvScsiTransport transport;
    CYarvCameraNode node;
    // Pauses asked for by the device and by the transport both land here instead of being waited
    // out.
    std::vector<std::chrono::milliseconds> sleeps;

    explicit Link(int pictures = 2, std::uint32_t readBlock = 0x8000)
    {
        SimulatedCamera::Options options;
        options.pictures = pictures;
        // In strict mode the camera notes exchanges that are out of order; the test reads them
        // back through Violations().
        options.strict = true;
        options.readBlock = readBlock;
        // A fixed clock keeps the camera's time the same from run to run.
        options.clock = [] { return std::int64_t{1700000000}; };
        camera = std::make_shared<SimulatedCamera>(options);
        simulated = std::make_unique<SimulatedCameraDevice>(
            camera, [this](std::chrono::milliseconds ms) { sleeps.push_back(ms); });
        recorder = std::make_shared<yarvtest::RecordingDevice>(*simulated);
        // The node points at the recorder, not at the camera device, so the commands the transport
        // sends are seen before the camera answers them.
        node.device = recorder;
        transport.SetSleeper([this](std::chrono::milliseconds ms) { sleeps.push_back(ms); });
    }
};

struct GoldenCase {
    const char* name;
    // Runs before the action and straight on the camera, so registers set or faults added here
    // leave no frame or log entry to account for.
    std::function<void(SimulatedCamera&)> setup;
    std::function<void(Link&)> action;
    std::vector<std::vector<std::uint8_t>> frames;  // every 0xC1 data, in order
    int error;                                      // expected YarvError number, 0 for success
    std::vector<std::string> sequences;             // SCSI commands of each logged operation
};

// The table shows where retries happen. A refused register write or a bad data packet repeats the
// whole request, so its frame appears again and a new operation is logged. A refused command is
// sent once and its answer read three times, so it has one frame and one long sequence.
std::vector<GoldenCase> GoldenCases()
{
    const auto empty = [](SimulatedCamera&) {};
    // 32,767 bytes is the most that one write block takes; one byte more needs a second packet.
    // The cases below capture these vectors by value because they run after this function has
    // returned.
    const std::vector<std::uint8_t> w32767 = Pattern(32767);
    const std::vector<std::uint8_t> w32768 = Pattern(32768);
    // A register write is one packet out and one answer in. The answer is a lone control frame, so
    // the host does not acknowledge it, whereas a reply with a value or data is followed by
    // another send.
    const std::string setSeq = Seq({kSend, kReceive});
    return {
        {"set register 1 to 3", empty,
         [](Link& l) { l.transport.SetRegister(0, l.node, 1, 3); },
         {HostFrame(0x9FFF, {0x1B, 0x43, 0x06, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00})},
         0,
         {setSeq}},
        {"get register 10", empty,
         [](Link& l) { EXPECT_EQ(l.transport.GetRegister(0, l.node, 10), 2); },
         {HostFrame(0x9FFF, {0x1B, 0x43, 0x02, 0x00, 0x01, 0x0A, 0x0B, 0x00}), AckFrame()},
         0,
         {Seq({kSend, kReceive, kSend})}},
        {"command 7 with parameter 0", [](SimulatedCamera& c) { c.SetRegisterValue(4, 1); },
         [](Link& l) { l.transport.SendCommand(0, l.node, 7, 0); },
         {HostFrame(0x9FFF, {0x1B, 0x43, 0x03, 0x00, 0x02, 0x07, 0x00, 0x09, 0x00})},
         0,
         {Seq({kSend, kReceive, kReceive})}},
        {"data request for register 14, one block", [](SimulatedCamera& c) { c.SetRegisterValue(4, 1); },
         [](Link& l) {
             // Deliberately larger than the picture; the returned count trims it, so the
             // comparison also catches a wrong length.
             std::vector<std::uint8_t> into(0x40000);
             const std::size_t n = l.transport.GetData(0, l.node, 14, into.data(), into.size(), 1);
             into.resize(n);
             // Register 4 was set to 1 in the setup, and it selects the picture that register 14
             // delivers.
             EXPECT_EQ(into, l.camera->PictureBytes(1));
         },
         {HostFrame(0x9FFF, {0x1B, 0x43, 0x00, 0x00, 0x06, 0x0E, 0x14, 0x00}), AckFrame()},
         0,
         {Seq({kSend, kReceive, kSend})}},
        {"two-block read", [](SimulatedCamera& c) { c.SetReadBlock(6); },
         [](Link& l) {
             std::vector<std::uint8_t> id(32, 0);
             // With 6-byte read blocks the ten bytes come as 6 and 4. The host acknowledges both
             // packets, hence the two acknowledgement frames after a single request.
             EXPECT_EQ(l.transport.GetData(0, l.node, 22, id.data(), id.size(), 0), 10u);
             EXPECT_STREQ(reinterpret_cast<const char*>(id.data()), "KORVATH-0");
         },
         {HostFrame(0x9FFF, {0x1B, 0x43, 0x00, 0x00, 0x06, 0x16, 0x1C, 0x00}), AckFrame(), AckFrame()},
         0,
         {Seq({kSend, kReceive, kSend, kReceive, kSend})}},
        {"three NAKs give error 14",
         [](SimulatedCamera& c) { c.AddFault({CameraFault::Kind::Answer, 3, "set", -1, 0x15}); },
         [](Link& l) { l.transport.SetRegister(0, l.node, 1, 3); },
         {SetRegisterFrame(1, 3), SetRegisterFrame(1, 3), SetRegisterFrame(1, 3)},
         YARV_NAK1_RESPONSE,
         {setSeq, setSeq, setSeq}},
        {"DC1 then ACK succeeds",
         [](SimulatedCamera& c) { c.AddFault({CameraFault::Kind::Answer, 1, "set", -1, 0x11}); },
         [](Link& l) {
             l.transport.SetRegister(0, l.node, 7, 2);
             // The camera holds the new value, so the repeated frame was carried out and not
             // merely accepted.
             EXPECT_EQ(l.camera->RegisterValue(7), 2);
         },
         {SetRegisterFrame(7, 2), SetRegisterFrame(7, 2)},
         0,
         {setSeq, setSeq}},
        {"three DC1s give error 15",
         [](SimulatedCamera& c) { c.AddFault({CameraFault::Kind::Answer, 3, "set", -1, 0x11}); },
         [](Link& l) { l.transport.SetRegister(0, l.node, 7, 2); },
         {SetRegisterFrame(7, 2), SetRegisterFrame(7, 2), SetRegisterFrame(7, 2)},
         YARV_DC1_RESPONSE,
         {setSeq, setSeq, setSeq}},
        {"ACK then 0x06 gives 13",
         [](SimulatedCamera& c) { c.AddFault({CameraFault::Kind::Completion, 1, "command", 5, 0x06}); },
         [](Link& l) { l.transport.SendCommand(0, l.node, 5, 0); },
         {HostFrame(0x9FFF, {0x1B, 0x43, 0x03, 0x00, 0x02, 0x05, 0x00, 0x07, 0x00})},
         YARV_CAMERA_BAD_RESPONSE,
         {Seq({kSend, kReceive, kReceive})}},
        {"a command refused three times gives error 14", empty,
         [](Link& l) { l.transport.SendCommand(0, l.node, 99, 0); },
         {HostFrame(0x9FFF, {0x1B, 0x43, 0x03, 0x00, 0x02, 0x63, 0x00, 0x65, 0x00})},
         YARV_NAK1_RESPONSE,
         {Seq({kSend, kReceive, kReceive, kReceive})}},
        {"a 0xFFFF checksum is accepted",
         [](SimulatedCamera& c) { c.AddFault({CameraFault::Kind::ChecksumFFFF, 1, "read"}); },
         [](Link& l) {
             std::vector<std::uint8_t> id(32, 0);
             // The count is complete after a single request: a checksum of 0xFFFF passes whatever
             // the data adds up to.
             EXPECT_EQ(l.transport.GetData(0, l.node, 22, id.data(), id.size(), 0), 10u);
         },
         {HostFrame(0x9FFF, {0x1B, 0x43, 0x00, 0x00, 0x06, 0x16, 0x1C, 0x00}), AckFrame()},
         0,
         {Seq({kSend, kReceive, kSend})}},
        {"a bad data checksum is asked for again",
         [](SimulatedCamera& c) { c.AddFault({CameraFault::Kind::BadChecksum, 1, "read"}); },
         [](Link& l) {
             std::vector<std::uint8_t> id(32, 0);
             // The rejected packet gets no acknowledgement: the frames are request, request, then
             // one acknowledgement for the good packet. The first logged operation therefore stops
             // at C2.
             EXPECT_EQ(l.transport.GetData(0, l.node, 22, id.data(), id.size(), 0), 10u);
         },
         {HostFrame(0x9FFF, {0x1B, 0x43, 0x00, 0x00, 0x06, 0x16, 0x1C, 0x00}),
          HostFrame(0x9FFF, {0x1B, 0x43, 0x00, 0x00, 0x06, 0x16, 0x1C, 0x00}), AckFrame()},
         0,
         {Seq({kSend, "C0 C4 C2"}), Seq({kSend, kReceive, kSend})}},
        {"three bad data checksums give 16",
         [](SimulatedCamera& c) { c.AddFault({CameraFault::Kind::BadChecksum, 3, "read"}); },
         [](Link& l) {
             std::vector<std::uint8_t> id(32, 0);
             // A read has three tries. The third failure raises the error, so no acknowledgement
             // frame follows the three requests.
             l.transport.GetData(0, l.node, 22, id.data(), id.size(), 0);
         },
         {HostFrame(0x9FFF, {0x1B, 0x43, 0x00, 0x00, 0x06, 0x16, 0x1C, 0x00}),
          HostFrame(0x9FFF, {0x1B, 0x43, 0x00, 0x00, 0x06, 0x16, 0x1C, 0x00}),
          HostFrame(0x9FFF, {0x1B, 0x43, 0x00, 0x00, 0x06, 0x16, 0x1C, 0x00})},
         YARV_BAD_CHECKSUM,
         {Seq({kSend, "C0 C4 C2"}), Seq({kSend, "C0 C4 C2"}), Seq({kSend, "C0 C4 C2"})}},
        {"a bad register checksum gives 16",
         [](SimulatedCamera& c) { c.AddFault({CameraFault::Kind::BadChecksum, 1, "get"}); },
         [](Link& l) { l.transport.GetRegister(0, l.node, 10); },
         {HostFrame(0x9FFF, {0x1B, 0x43, 0x02, 0x00, 0x01, 0x0A, 0x0B, 0x00})},
         YARV_BAD_CHECKSUM,
         {Seq({kSend, "C0 C4 C2"})}},
        {"CAN gives 31",
         [](SimulatedCamera& c) { c.AddFault({CameraFault::Kind::Answer, 1, "write", -1, 0x18}); },
         [](Link& l) {
             const std::vector<std::uint8_t> id = {'A', 'B'};
             // CAN ends the write at once. NAK and DC1 lead to three attempts before their error,
             // but here a single frame is expected.
             l.transport.SetData(0, l.node, 22, 2, id.data());
         },
         {DataWriteFirst(22, {'A', 'B'})},
         YARV_CAN_RESPONSE,
         {setSeq}},
        {"an empty write is one type-5 packet", empty,
         [](Link& l) {
             // With size 0 the null pointer is allowed. The length field is 2 and the checksum 5 +
             // 22 = 27, or 1B 00.
             l.transport.SetData(0, l.node, 22, 0, nullptr);
             EXPECT_EQ(l.camera->CameraId(), "");
         },
         {HostFrame(0x9FFF, {0x1B, 0x43, 0x02, 0x00, 0x05, 0x16, 0x1B, 0x00})},
         0,
         {setSeq}},
        {"a write of 32,767 bytes is one block", empty,
         [w32767](Link& l) {
             l.transport.SetData(0, l.node, 14, static_cast<std::uint32_t>(w32767.size()), w32767.data());
             // The link starts with two pictures, so the upload becomes number 3.
             EXPECT_EQ(l.camera->PictureBytes(3), w32767);
         },
         {DataWriteFirst(14, w32767)},
         0,
         {setSeq}},
        {"a write of 32,768 bytes is two blocks", empty,
         [w32768](Link& l) {
             l.transport.SetData(0, l.node, 14, static_cast<std::uint32_t>(w32768.size()), w32768.data());
             EXPECT_EQ(l.camera->PictureBytes(3), w32768);
             // A count of 3 rather than 4 shows that both blocks went into one picture. The second
             // packet is sent after the first has been answered.
             EXPECT_EQ(l.camera->PictureCount(), 3);
         },
         {DataWriteFirst(14, std::vector<std::uint8_t>(w32768.begin(), w32768.begin() + 32767)),
          DataWriteFollowing(3, 1, {w32768.back()})},
         0,
         {Seq({kSend, kReceive, kSend, kReceive})}},
    };
}

class GoldenFrames : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenFrames, HostFramesAnswersAndCommandOrder)
{
    const GoldenCase& c = GetParam();
    // Each case gets its own camera, so faults left over from one case cannot reach the next.
    Link link;
    c.setup(*link.camera);
    // Stays 0 when nothing is thrown, which matches the success value in the table.
    int error = 0;
    try {
        c.action(link);
    } catch (const YarvError& e) {
        error = e.Number();
    }
    EXPECT_EQ(error, c.error);

    const auto frames = link.recorder->Frames();
    // Must be fatal: the loop below indexes both lists with the same i.
    ASSERT_EQ(frames.size(), c.frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Long frames are compared as a whole so that a mismatch does not print tens of thousands
        // of hex digits.
        if (frames[i].size() > 200 || c.frames[i].size() > 200)
            EXPECT_TRUE(frames[i] == c.frames[i]) << "frame " << i << " differs (" << frames[i].size() << " bytes)";
        else
            EXPECT_EQ(Hex(frames[i]), Hex(c.frames[i])) << "frame " << i;
    }

    const auto log = link.camera->Log();
    std::vector<std::string> sequences;
    for (const auto& record : log)
        sequences.push_back(record.CdbSequence());
    EXPECT_EQ(sequences, c.sequences);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(link.camera->Violations().empty()) << link.camera->Violations().front();
}

INSTANTIATE_TEST_SUITE_P(Protocol, GoldenFrames, testing::ValuesIn(GoldenCases()),
                         [](const testing::TestParamInfo<GoldenCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name and requires the names to be unique. "set register 1
                             // to 3" becomes "setregister1to3"; two case names that differ only in
                             // spaces or punctuation would collide.
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

// The table's expectations use AckFrame() itself, so its bytes are pinned here against literals.
// Otherwise an error in the helper could go unseen.
TEST(GoldenFrames, AckControlFrameBytes)
{
    const std::vector<std::uint8_t> ack = AckFrame();
    // 64 header bytes and one control byte. The header's first field repeats this total, 65 or
    // 0x41, with the low byte first.
    ASSERT_EQ(ack.size(), 65u);
    EXPECT_EQ(Hex({ack.begin(), ack.begin() + 8}), "41 00 00 00 02 00 FF 09");
    EXPECT_TRUE(std::all_of(ack.begin() + 8, ack.begin() + 64, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(ack[64], 0x06);
}

TEST(GoldenFrames, SetRegisterFrameHeaderIsLengthTwoAndKind)
{
    const auto frame = SetRegisterFrame(1, 3);
    // 64 header bytes plus a 12-byte body: prefix 2, length 2, type, register, value 4 and
    // checksum 2. That makes 76, or 0x4C.
    ASSERT_EQ(frame.size(), 76u);
    // The last two bytes are the kind 0x9FFF given to HostFrame, low byte first; the
    // acknowledgement has 0x09FF in the same place.
    EXPECT_EQ(Hex({frame.begin(), frame.begin() + 8}), "4C 00 00 00 02 00 FF 9F");
}

}  // namespace
