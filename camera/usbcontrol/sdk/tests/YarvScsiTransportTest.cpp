// The SCSI transport's command blocks and the checks it makes on every device outcome, and
// the protocol's packet tests and read bookkeeping.

#include <gtest/gtest.h>

#include <memory>

#include "CYarvScsiTransport.h"
#include "SimulatedCamera.h"
#include "SimulatedCameraDevice.h"
#include "YarvError.h"
#include "YarvTestDevices.h"

using korvath::sim::CameraFault;
using korvath::sim::SimulatedCamera;
using korvath::sim::SimulatedCameraDevice;
using yarvtest::Hex;

namespace {

// Gives the number of the YarvError that the action raises, or 0 if it returns normally. Another
// exception type is not caught and fails the test by itself.
int ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const YarvError& e) {
        return e.Number();
    }
    return 0;
}

// The camera is strict, so tests can ask it for Violations() afterwards. A small readBlock splits
// replies into several packets.
std::shared_ptr<SimulatedCamera> MakeCamera(int pictures = 1, std::uint32_t readBlock = 0x8000)
{
    SimulatedCamera::Options options;
    options.pictures = pictures;
    options.readBlock = readBlock;
    options.strict = true;
    return std::make_shared<SimulatedCamera>(options);
}

// One register write produces seven commands: three to send the frame and four to fetch the
// one-byte answer. The strings pin both their order and the length each of them carries.
TEST(YarvScsiTransport, VendorCommandBlocksCarryTheLengthBigEndian)
{
    std::vector<yarvtest::SentCommand> sent;
    auto camera = MakeCamera();
    SimulatedCameraDevice simulated(camera);
    auto recorder = std::make_shared<yarvtest::RecordingDevice>(simulated);
    CYarvScsiTransport transport;
    CYarvCameraNode node;
    node.device = recorder;
    transport.SetRegister(0, node, 1, 3);

    std::vector<std::string> cdbs;
    for (const auto& c : recorder->commands)
        cdbs.push_back(Hex(c.cdb));
    // The length sits in bytes 6 to 9 of the 12-byte block, high byte first. Lengths inside the
    // packets run the other way, low byte first.
    EXPECT_EQ(cdbs, (std::vector<std::string>{
                        "C0 00 00 00 00 00 00 00 00 10 00 00",  // 16 zero bytes out
                        "C1 00 00 00 00 00 00 00 00 4C 00 00",  // the 76-byte frame
                        "C3 00 00 00 00 00 00 00 00 0E 00 00",  // 14 bytes of status in
                        "C0 00 00 00 00 00 00 00 00 10 00 00",
                        "C4 00 00 00 00 00 00 00 00 10 00 00",  // 16 bytes, pending length in 12..15
                        "C2 00 00 00 00 00 00 00 00 41 00 00",  // the 65-byte answer
                        "C3 00 00 00 00 00 00 00 00 0E 00 00"}));
    EXPECT_EQ(recorder->commands[0].dataOut, std::vector<std::uint8_t>(16, 0));
    // Four different bytes show the position and order of the whole field, which the small lengths
    // above cannot: they fill just the last byte.
    const auto cdb = CYarvScsiTransport::VendorCdb(0xC2, 0x01020304);
    EXPECT_EQ(Hex(std::vector<std::uint8_t>(cdb.begin(), cdb.end())), "C2 00 00 00 00 00 01 02 03 04 00 00");
}

// Byte order matters here because this length decides how much the next command reads: 34 12 00 00
// is 0x1234, or 4660 bytes.
TEST(YarvScsiTransport, PendingLengthIsBytes12To15LittleEndian)
{
    auto device = std::make_shared<yarvtest::ScriptedDevice>(
        [](const zel::scsi::ScsiCommand&, std::vector<std::uint8_t>& data) {
            data = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0, 0};
            return zel::scsi::ScsiOutcome{};
        });
    CYarvScsiTransport transport;
    CYarvCameraNode node;
    node.device = device;
    EXPECT_EQ(transport.PendingLength(node), 0x1234u);
}

TEST(YarvScsiTransport, InquiryReadsTheProductAndLeavesZerosWhenRefused)
{
    auto camera = MakeCamera();
    SimulatedCameraDevice simulated(camera);
    CYarvScsiTransport transport;
    std::array<std::uint8_t, 36> data{};
    ASSERT_TRUE(transport.Inquiry(simulated, data));
    // INQUIRY text fields have a fixed width and are padded with blanks: 8 bytes of vendor from
    // offset 8, then 16 bytes of product from offset 16. There is no terminating zero.
    EXPECT_EQ(std::string(data.begin() + 8, data.begin() + 16), "KORVATH ");
    EXPECT_EQ(std::string(data.begin() + 16, data.begin() + 32), "YARV DSC V3     ");

    yarvtest::ScriptedDevice refusing([](const zel::scsi::ScsiCommand&, std::vector<std::uint8_t>& d) {
        // The device fills in data and still reports failure, so the transport has to go by the
        // status and not by the presence of bytes.
        d.assign(36, 'X');
        zel::scsi::ScsiOutcome outcome;
        outcome.status = zel::scsi::ScsiOutcome::kCheckCondition;
        return outcome;
    });
    // Filled with a value that is neither zero nor 'X', so the zeros checked below must have been
    // written by Inquiry. Neither old contents nor the refused reply may remain.
    data.fill(0x55);
    EXPECT_FALSE(transport.Inquiry(refusing, data));
    EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0; }));
}

// Every failed pass-through raises instead of letting the exchange run on with an empty
// reply: 32 for check condition, host errors and a camera that is not open; 2 (no camera of
// that number) for a camera that is gone.
TEST(YarvScsiTransport, FailedDeviceCommandsRaise32)
{
    // The three outcomes fail in different fields: SCSI status, host status and driver status.
    // Each of them alone has to be enough to raise the error, since the other two stay at their
    // defaults.
    struct Case {
        const char* name;
        zel::scsi::ScsiOutcome outcome;
    };
    zel::scsi::ScsiOutcome check;
    check.status = zel::scsi::ScsiOutcome::kCheckCondition;
    check.sense = {0x70, 0, 0x05};
    zel::scsi::ScsiOutcome host;
    host.hostStatus = zel::scsi::ScsiOutcome::kHostTimeOut;
    zel::scsi::ScsiOutcome driver;
    driver.driverStatus = 0x08;
    for (const Case& c : {Case{"check condition", check}, Case{"host time-out", host}, Case{"driver", driver}}) {
        // The lambda refers to the loop's case, so the device must not be used beyond this
        // iteration.
        auto device = std::make_shared<yarvtest::ScriptedDevice>(
            [&](const zel::scsi::ScsiCommand&, std::vector<std::uint8_t>&) { return c.outcome; });
        CYarvScsiTransport transport;
        CYarvCameraNode node;
        node.device = device;
        EXPECT_EQ(ErrorOf([&] { transport.SetRegister(0, node, 1, 3); }), YARV_ASPI_REQUEST_FAILED) << c.name;
    }

    auto camera = MakeCamera();
    auto simulated = std::make_shared<SimulatedCameraDevice>(camera);
    CYarvScsiTransport transport;
    CYarvCameraNode node;
    node.device = simulated;
    // A camera that is gone is reported by its own number, so a caller can tell it from a command
    // that failed.
    camera->Unplug();
    EXPECT_EQ(ErrorOf([&] { transport.GetRegister(0, node, 10); }), YARV_BAD_CAMERA_NUMBER);
    camera->Replug();
    // Register 10 gives the number of pictures, 1 for this camera. The same transport and node
    // work again after the replug without being set up anew.
    EXPECT_EQ(transport.GetRegister(0, node, 10), 1);

    // No device is set on this node; the protocol has to notice that before it sends anything.
    CYarvCameraNode closed;
    EXPECT_EQ(ErrorOf([&] { transport.SendCommand(0, closed, 5, 0); }), YARV_ASPI_REQUEST_FAILED);
}

// A transport whose buffers can run out.
class StarvedTransport : public CYarvScsiTransport {
public:
    // Overrides the allocation hook of the transport. A null result stands for memory that has run
    // out, and the protocol must turn it into YARV_INIT_FAILED.
    std::uint8_t* Alloc(std::size_t size) override
    {
        // A limit of 0 switches the failures off. Otherwise requests larger than the limit fail
        // and a request of exactly that size succeeds, so a limit of 1 still grants a single byte.
        if (failAbove > 0 && size > failAbove)
            return nullptr;
        return CYarvScsiTransport::Alloc(size);
    }
    std::size_t failAbove = 0;
};

TEST(YarvScsiTransport, FailedAllocationRaisesInsteadOfUsingAMissingBuffer)
{
    auto camera = MakeCamera();
    auto simulated = std::make_shared<SimulatedCameraDevice>(camera);
    StarvedTransport transport;
    CYarvCameraNode node;
    node.device = simulated;

    transport.failAbove = 100;  // no data block buffer
    const std::vector<std::uint8_t> id = {'A', 'B', 'C'};
    EXPECT_EQ(ErrorOf([&] { transport.SetData(0, node, 22, 3, id.data()); }), YARV_INIT_FAILED);

    transport.failAbove = 1;  // no receive buffer
    // Starts as a non-null address that must not be used, so the null check below proves that
    // ReceivePacket overwrote it. A caller that looks at the pointer then cannot take a stale one
    // for a packet.
    std::uint8_t* packet = reinterpret_cast<std::uint8_t*>(1);
    // Called directly, ReceivePacket reports the failure as length 0 and does not throw.
    // GetRegister below turns the same situation into an error number.
    EXPECT_EQ(transport.ReceivePacket(node, 10, &packet), 0);
    EXPECT_EQ(packet, nullptr);
    camera->Replug();  // start the camera's exchange afresh
    EXPECT_EQ(ErrorOf([&] { transport.GetRegister(0, node, 10); }), YARV_INIT_FAILED);

    transport.failAbove = 0;
    camera->Replug();
    // With memory back, the same transport reads normally, so the failed attempts left nothing
    // behind in it.
    EXPECT_EQ(transport.GetRegister(0, node, 10), 1);
}

TEST(YarvScsiTransport, AnnouncedPacketBeyondAnyCameraPacketIsABadResponse)
{
    int pendingCalls = 0;
    // Other commands succeed without data. The exchange therefore gets as far as asking for the
    // pending length, and that answer alone decides the result.
    auto device = std::make_shared<yarvtest::ScriptedDevice>(
        [&](const zel::scsi::ScsiCommand& command, std::vector<std::uint8_t>& data) {
            if (command.cdb[0] == 0xC4) {
                ++pendingCalls;
                // Announces 0xFFFFFFFF bytes, close to 4 GiB. The length must be refused before a
                // buffer of that size is requested.
                data = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
            }
            return zel::scsi::ScsiOutcome{};
        });
    CYarvScsiTransport transport;
    CYarvCameraNode node;
    node.device = device;
    EXPECT_EQ(ErrorOf([&] { transport.GetRegister(0, node, 10); }), YARV_CAMERA_BAD_RESPONSE);
    // One request for the length means that the impossible announcement was not retried.
    EXPECT_EQ(pendingCalls, 1);
}

TEST(YarvPacketTest, RegisterValueAndDataPacketChecks)
{
    // A register reply is 74 bytes: a 64-byte header, four bytes, the value at 68 to 71 and the
    // checksum at 72 and 73. The vector is longer on purpose; the count passed to CheckPacket is
    // the limit, not the size of the memory.
    std::vector<std::uint8_t> value(74 + 70, 0);
    value[4] = 2;
    value[6] = 0xFF;
    value[7] = 0x9F;
    // The value is 0x2710, or 10000, with its low byte first. The checksum is the sum of the
    // bytes, 0x10 + 0x27 = 0x37.
    value[68] = 0x10;
    value[69] = 0x27;
    value[72] = 0x37;
    // The last argument selects the kind of packet expected: 0 for a register value, 1 for data.
    EXPECT_TRUE(CYarvTransport::CheckPacket(value.data(), 74, 0));
    EXPECT_EQ(CYarvTransport::PacketValue(value.data()), 10000);
    value[72] = 0x38;
    EXPECT_FALSE(CYarvTransport::CheckPacket(value.data(), 74, 0));
    value[72] = 0x37;
    EXPECT_FALSE(CYarvTransport::CheckPacket(value.data(), 73, 0)) << "checksum beyond the bytes received";
    // Now the header has the kind of a control frame, 0x09FF. It is refused although the value and
    // its checksum are still right.
    value[6] = 0xFF;
    value[7] = 0x09;
    EXPECT_FALSE(CYarvTransport::CheckPacket(value.data(), 74, 0));
    EXPECT_FALSE(CYarvTransport::CheckPacket(value.data(), 74, 2));

    struct Data {
        std::uint16_t checksum;
        bool valid;
    };
    // An empty data packet is 70 bytes: 64 of header, 4 of flag, index and length, and 2 of
    // checksum. No data sums to 0, so 0 is right and 1 is wrong, while 0xFFFF is accepted in place
    // of a real sum.
    for (const Data& d : {Data{0, true}, Data{0xFFFF, true}, Data{1, false}}) {
        std::vector<std::uint8_t> empty(70 + 70, 0);
        empty[4] = 2;
        empty[6] = 0xFF;
        empty[7] = 0x9F;
        empty[64] = 3;
        empty[68] = static_cast<std::uint8_t>(d.checksum);
        empty[69] = static_cast<std::uint8_t>(d.checksum >> 8);
        EXPECT_EQ(CYarvTransport::CheckPacket(empty.data(), 70, 1), d.valid) << d.checksum;
    }

    // A length field that reaches past the bytes received is refused, not followed.
    std::vector<std::uint8_t> lying(80 + 70, 0);
    lying[4] = 2;
    lying[6] = 0xFF;
    lying[7] = 0x9F;
    lying[66] = 0x00;
    // Of the 80 bytes received, 70 are header, packet fields and checksum, which leaves room for
    // 10 data bytes at most.
    lying[67] = 0x10;  // 4096 bytes claimed
    EXPECT_FALSE(CYarvTransport::CheckPacket(lying.data(), 80, 1));
}

// Copies the node's counters at each callback, because they are back at zero by the time the read
// returns.
struct ProgressLog {
    std::vector<std::uint32_t> totals;
    std::vector<std::uint32_t> blocks;
};

// The user value is the address of a ProgressLog, which has to stay alive as long as the callback
// may run.
void OnProgress(std::int32_t camera, CYarvCameraNode* node, std::uintptr_t user)
{
    auto* log = reinterpret_cast<ProgressLog*>(user);
    // Tests that install this callback must pass 7 as the camera number, or this check fails.
    EXPECT_EQ(camera, 7);
    log->totals.push_back(node->byteTotal);
    log->blocks.push_back(node->lastBlockLength);
}

TEST(YarvDataRead, TwoBlocksReportProgressThenResetTheCounters)
{
    auto camera = MakeCamera(1);
    const std::vector<std::uint8_t> picture = camera->PictureBytes(1);
    // Half the size plus one makes exactly two unequal blocks. A picture of 1000 bytes would come
    // as 501 and 499, so mixing up the two lengths would show.
    camera->SetReadBlock(static_cast<std::uint32_t>(picture.size() / 2 + 1));
    auto simulated = std::make_shared<SimulatedCameraDevice>(camera);
    CYarvScsiTransport transport;
    ProgressLog log;
    // Slot 1 is the progress callback. It is called after a block has been counted, so the first
    // call already sees the first block in byteTotal.
    transport.SetCallback(1, OnProgress, reinterpret_cast<std::uintptr_t>(&log));
    transport.SetCallback(2, nullptr, 0);  // ignored
    CYarvCameraNode node;
    node.device = simulated;
    // Register 4 selects the picture that the read of register 14 returns.
    transport.SetRegister(7, node, 4, 1);

    std::vector<std::uint8_t> into(picture.size());
    EXPECT_EQ(transport.GetData(7, node, 14, into.data(), into.size(), 1), picture.size());
    EXPECT_EQ(into, picture);
    const auto first = static_cast<std::uint32_t>(picture.size() / 2 + 1);
    // The totals add up, ending at the picture's size, while lastBlockLength holds the newest
    // block alone.
    EXPECT_EQ(log.totals, (std::vector<std::uint32_t>{first, static_cast<std::uint32_t>(picture.size())}));
    EXPECT_EQ(log.blocks, (std::vector<std::uint32_t>{first, static_cast<std::uint32_t>(picture.size()) - first}));
    // Both counters return to zero after a complete read, so the next one starts its progress from
    // nothing.
    EXPECT_EQ(node.byteTotal, 0u);
    EXPECT_EQ(node.lastBlockLength, 0u);
    EXPECT_TRUE(camera->Violations().empty());

    // Without the progress flag the callback stays silent.
    log.totals.clear();
    transport.GetData(7, node, 14, into.data(), into.size(), 0);
    EXPECT_TRUE(log.totals.empty());
}

TEST(YarvDataRead, CancelFlagStopsAfterOneAcknowledgedBlock)
{
    // With 100-byte blocks the picture takes several packets, so there is something left to cancel
    // after the first.
    auto camera = MakeCamera(1, 100);
    auto simulated = std::make_shared<SimulatedCameraDevice>(camera);
    CYarvScsiTransport transport;
    CYarvCameraNode node;
    node.device = simulated;
    transport.SetRegister(0, node, 4, 1);
    // Set after the register write and before the read. The flag takes effect once a block has
    // been acknowledged, so even a request to cancel made in advance lets one block through.
    node.cancel = 1;
    std::vector<std::uint8_t> into(camera->PictureBytes(1).size());
    EXPECT_EQ(transport.GetData(0, node, 14, into.data(), into.size(), 1), 100u);
    const auto log = camera->Log();
    ASSERT_EQ(log.back().op, "GetData");
    // Three exchanges: the request goes out, one packet comes in, its acknowledgement goes out.
    // Stopping before the acknowledgement would leave the camera in the middle of a packet.
    EXPECT_EQ(log.back().CdbSequence(), "C0 C1 C3 C0 C4 C2 C3 C0 C1 C3");
    EXPECT_FALSE(log.back().complete);
    EXPECT_EQ(node.cancel.load(), 1) << "the read leaves the flag to the manager";
    EXPECT_TRUE(camera->Violations().empty());
}

// A reply longer than the caller's area never writes past it; the rest is read, acknowledged
// and dropped, and the caller learns how much the camera sent.
TEST(YarvDataRead, ReplyLongerThanTheDestinationNeverWritesPastIt)
{
    // With 64-byte packets the 100-byte destination ends inside the second one: 64 bytes fit
    // whole, then 36 of the next. The cut therefore falls within a packet and not between two.
    auto camera = MakeCamera(1, 64);
    auto simulated = std::make_shared<SimulatedCameraDevice>(camera);
    CYarvScsiTransport transport;
    CYarvCameraNode node;
    node.device = simulated;
    transport.SetRegister(0, node, 4, 1);
    const std::vector<std::uint8_t> picture = camera->PictureBytes(1);

    // The 16 bytes behind the destination hold a known value; a write past the end changes one of
    // them.
    std::vector<std::uint8_t> guarded(100 + 16, 0xA5);
    // The result is the size of the picture, not the 100 bytes stored. A caller that passes a
    // short area must not use it as the number of valid bytes.
    EXPECT_EQ(transport.GetData(0, node, 14, guarded.data(), 100, 1), picture.size());
    EXPECT_TRUE(std::equal(picture.begin(), picture.begin() + 100, guarded.begin()));
    EXPECT_TRUE(std::all_of(guarded.begin() + 100, guarded.end(), [](std::uint8_t b) { return b == 0xA5; }));
    // The camera counts the read as complete, so the packets that no longer fit were still fetched
    // and acknowledged.
    EXPECT_TRUE(camera->Log().back().complete);
    EXPECT_EQ(transport.GetRegister(0, node, 10), 1) << "the camera is ready for the next operation";
}

TEST(YarvDataRead, ExtraBytesFromTheDeviceStayOutOfTheBuffer)
{
    auto camera = MakeCamera(1);
    auto simulated = std::make_shared<SimulatedCameraDevice>(camera);
    CYarvScsiTransport transport;
    CYarvCameraNode node;
    node.device = simulated;
    // The device now returns 4096 bytes more than it was asked for, and the fault applies to any
    // operation.
    camera->AddFault({CameraFault::Kind::ExtraBytes, 5, "any", -1, 0, 0, 4096});
    std::vector<std::uint8_t> id(32, 0);
    // The count and the text come from the packet itself, so the surplus is neither counted nor
    // copied.
    EXPECT_EQ(transport.GetData(0, node, 22, id.data(), id.size(), 0), 10u);
    EXPECT_STREQ(reinterpret_cast<const char*>(id.data()), "KORVATH-0");
    // A write and a read back show that the surplus bytes were not taken for the start of a later
    // reply.
    transport.SetRegister(0, node, 7, 1);
    EXPECT_EQ(transport.GetRegister(0, node, 7), 1);
}

TEST(YarvDataRead, BrokenReadLeavesNoRunningTotalForTheNext)
{
    auto camera = MakeCamera(1, 50);
    auto simulated = std::make_shared<SimulatedCameraDevice>(camera);
    CYarvScsiTransport transport;
    ProgressLog log;
    transport.SetCallback(1, OnProgress, reinterpret_cast<std::uintptr_t>(&log));
    CYarvCameraNode node;
    node.device = simulated;
    transport.SetRegister(7, node, 4, 1);
    // Every try of the read meets a block with a bad checksum.
    camera->AddFault({CameraFault::Kind::ChecksumFFFF, 1, "read"});
    // Each of these costs one try, and a read has three, so the read fails for good. The 0xFFFF
    // checksum armed before them is accepted and by itself causes no retry.
    camera->AddFault({CameraFault::Kind::BadChecksum, 3, "read"});
    std::vector<std::uint8_t> into(camera->PictureBytes(1).size());
    EXPECT_EQ(ErrorOf([&] { transport.GetData(7, node, 14, into.data(), into.size(), 1); }), YARV_BAD_CHECKSUM);
    // The total is cleared on the error path too. A remainder here would be added to the progress
    // of the next read.
    EXPECT_EQ(node.byteTotal, 0u);
}

TEST(YarvCommand, NoAnswerIsRetriedBySetRegisterAndCommand11EndsAfterItsPause)
{
    auto camera = MakeCamera(1);
    auto simulated = std::make_shared<SimulatedCameraDevice>(camera);
    CYarvScsiTransport transport;
    std::vector<std::chrono::milliseconds> pauses;
    // Records the pauses instead of waiting; otherwise command 11 would hold the test up for ten
    // seconds.
    transport.SetSleeper([&](std::chrono::milliseconds ms) { pauses.push_back(ms); });
    CYarvCameraNode node;
    node.device = simulated;

    camera->AddFault({CameraFault::Kind::NoAnswer, 1, "set"});
    // The first try gets no answer and the second succeeds, so the caller sees no error at all.
    transport.SetRegister(0, node, 70, 3);
    EXPECT_EQ(camera->RegisterValue(70), 3);

    transport.SendCommand(0, node, 11, 0);
    // The list was started before the register write, so a single entry also shows that the retry
    // above did not pause.
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(10)}));
    EXPECT_TRUE(camera->Violations().empty());
}

// A camera that stops answering (nothing pending where a register value or a data packet
// should be) gives 13, the number for no answer, not 16 as if a packet had failed its test.
TEST(YarvNoAnswer, RegisterValueAndDataReadWithoutAnswerGive13)
{
    struct Case {
        const char* name;
        const char* op;
        std::function<void(CYarvScsiTransport&, CYarvCameraNode&)> call;
    };
    const Case cases[] = {
        {"register value", "get", [](CYarvScsiTransport& t, CYarvCameraNode& n) { t.GetRegister(0, n, 10); }},
        {"picture read", "read",
         [](CYarvScsiTransport& t, CYarvCameraNode& n) {
             // One MiB, so that the size of the destination plays no part in the result.
             std::vector<std::uint8_t> into(1 << 20);
             t.GetData(0, n, 14, into.data(), into.size(), 1);
         }},
    };
    for (const Case& c : cases) {
        // A new camera for each case: the register read is not repeated and leaves two of its
        // three faults unused.
        auto camera = MakeCamera(1);
        auto simulated = std::make_shared<SimulatedCameraDevice>(camera);
        CYarvScsiTransport transport;
        CYarvCameraNode node;
        node.device = simulated;
        // A read is tried three times.
        camera->AddFault({CameraFault::Kind::NoAnswer, 3, c.op});
        EXPECT_EQ(ErrorOf([&] { c.call(transport, node); }), YARV_CAMERA_BAD_RESPONSE) << c.name;
    }
}

// One data packet with a bad checksum, or one that does not come, costs a try of the read,
// not the read: it is asked for again and comes complete. A missed packet is acknowledged
// all the same (the camera counts it as sent) and the rest of that try read and dropped,
// so the strict camera sees every exchange closed before the next begins.
TEST(YarvRetry, OneBadOrMissedDataPacketIsReadAgain)
{
    struct Case {
        const char* name;
        std::vector<CameraFault> faults;
        int requests;  // data requests the camera saw
    };
    const Case cases[] = {
        {"bad checksum", {{CameraFault::Kind::BadChecksum, 1, "read"}}, 2},
        {"missed first packet", {{CameraFault::Kind::NoAnswer, 1, "read"}}, 2},
        {"two bad packets", {{CameraFault::Kind::BadChecksum, 2, "read"}}, 3},
    };
    for (const Case& c : cases) {
        // Packets of 700 bytes make the picture span several of them, so a failed try has packets
        // left to read and drop.
        auto camera = MakeCamera(2, 700);
        auto simulated = std::make_shared<SimulatedCameraDevice>(camera);
        CYarvScsiTransport transport;
        ProgressLog log;
        transport.SetCallback(1, OnProgress, reinterpret_cast<std::uintptr_t>(&log));
        CYarvCameraNode node;
        node.device = simulated;
        transport.SetRegister(7, node, 4, 2);
        for (const CameraFault& fault : c.faults)
            camera->AddFault(fault);
        // Forgets the register write above, so the log starts with the read under test.
        camera->ClearLog();
        const std::vector<std::uint8_t> expected = camera->PictureBytes(2);
        // More than two full packets means at least three.
        ASSERT_GT(expected.size(), 700u * 2) << "a picture of several packets";
        std::vector<std::uint8_t> into(expected.size());
        // The size is that of one picture. Bytes taken in during a failed try must not be counted
        // a second time when the read starts over.
        EXPECT_EQ(transport.GetData(7, node, 14, into.data(), into.size(), 1), expected.size()) << c.name;
        EXPECT_TRUE(into == expected) << c.name;
        EXPECT_EQ(node.byteTotal, 0u) << c.name;
        int requests = 0;
        for (const auto& record : camera->Log())
            requests += record.op == "GetData" ? 1 : 0;
        // One request for each failed try plus the one that succeeds, so two bad packets make
        // three.
        EXPECT_EQ(requests, c.requests) << c.name;
        EXPECT_TRUE(camera->Violations().empty()) << c.name << ": " << camera->Violations().front();
        // The camera is idle again: the next operation is served as usual.
        EXPECT_EQ(transport.GetRegister(7, node, 10), 2) << c.name;
        EXPECT_TRUE(camera->Violations().empty()) << c.name << ": " << camera->Violations().front();
    }
}

// A register value that does not come gives 13 (a register is read once), but its
// acknowledgement goes out first: the next command finds the camera idle.
TEST(YarvRetry, AMissedRegisterValueIsAcknowledgedBeforeTheNextCommand)
{
    auto camera = MakeCamera(1);
    auto simulated = std::make_shared<SimulatedCameraDevice>(camera);
    CYarvScsiTransport transport;
    CYarvCameraNode node;
    node.device = simulated;
    camera->AddFault({CameraFault::Kind::NoAnswer, 1, "get"});
    // One missing value is enough for the error, whereas a data read would have asked again.
    EXPECT_EQ(ErrorOf([&] { transport.GetRegister(0, node, 10); }), YARV_CAMERA_BAD_RESPONSE);
    transport.SetRegister(0, node, 7, 1);
    EXPECT_EQ(transport.GetRegister(0, node, 7), 1);
    EXPECT_TRUE(camera->Violations().empty()) << camera->Violations().front();
}

// Every protocol operation holds its device exclusively from its first command to its
// completion, nested acquisitions included, and a device held elsewhere gives 30.
TEST(YarvExclusive, EveryCommandOfAnOperationRunsInsideTheDeviceLock)
{
    // With 50-byte packets the picture read alone consists of many commands, so a lock released
    // between packets would be noticed.
    auto camera = MakeCamera(2, 50);
    auto device = std::make_shared<yarvtest::LockingDevice>(std::make_shared<SimulatedCameraDevice>(camera));
    CYarvScsiTransport transport;
    CYarvCameraNode node;
    node.device = device;
    transport.SetRegister(0, node, 4, 2);
    EXPECT_EQ(transport.GetRegister(0, node, 4), 2);
    std::vector<std::uint8_t> into(camera->PictureBytes(2).size());
    EXPECT_EQ(transport.GetData(0, node, 14, into.data(), into.size(), 1), into.size());
    const std::vector<std::uint8_t> id = {'A', 'B'};
    transport.SetData(0, node, 22, 2, id.data());
    transport.SendCommand(0, node, 2, 0);
    // Counts the commands that reached the device while the lock was not held.
    EXPECT_EQ(device->commandsOutside, 0);
    // Depth is back at zero, so each acquisition, nested ones included, was matched by a release.
    EXPECT_EQ(device->depth, 0);
    // Five operations ran: two register accesses, a read, a write and a command. Five timeouts
    // mean that an operation waits for the lock once, however many packets it exchanges.
    EXPECT_EQ(device->timeouts.size(), 5u);
    EXPECT_EQ(device->timeouts.front(), CYarvTransport::kExclusiveTimeoutMs);

    // From here on the device refuses the lock, as when another user holds it.
    device->refuse = true;
    EXPECT_EQ(ErrorOf([&] { transport.GetRegister(0, node, 10); }), YARV_CAMERA_BUSY);
    EXPECT_EQ(device->commandsOutside, 0) << "nothing is sent without the lock";
    EXPECT_TRUE(camera->Violations().empty());
}

}  // namespace
