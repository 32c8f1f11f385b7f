// The protocol against the simulated serial camera on a real pseudo-terminal, through the
// loader's own port (found as COM1 in a private serial folder). Virtual time (ManualClock)
// moves only once the camera has said it is idle and nothing has come; one short run on real
// time checks the pacing of what leaves the port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include "Camera/CCamException.h"
#include "Camera/CCamProtocol.h"
#include "Comm/CSerialPortWin32.h"
#include "Image/CMemoryFile.h"
#include "Image/MemBlock.h"
#include "SerialCameraLine.h"
#include "SerialPort.h"
#include "CamTestCodes.h"
#include "SimulatedSerialCamera.h"
#include "automation/ManualClock.h"

namespace fs = std::filesystem;
using korvath::serialsim::SerialCameraFault;
using korvath::serialsim::SerialCameraLine;
using korvath::serialsim::SimulatedSerialCamera;
using Bytes = std::vector<uint8_t>;

namespace {

using camtest::CodeOf;

class SimulatorLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/lumbra-camlink-XXXXXX";
        folder = ::mkdtemp(tmpl);
        ::setenv("KORVATH_SERIAL", folder.c_str(), 1);
        SimulatedSerialCamera::Options options;
        options.pictures = 2;
        options.strict = true;
        camera = std::make_shared<SimulatedSerialCamera>(options);
        line = std::make_unique<SerialCameraLine>(camera, folder, "COM1");
    }
    void TearDown() override
    {
        proto.reset();
        line.reset();
        ::unsetenv("KORVATH_SERIAL");
        fs::remove_all(folder);
    }

    // A protocol on COM1 with its session open (the quiet time passed on the manual clock).
    void OpenSession(zel::ManualClock& clock)
    {
        proto = std::make_unique<CCamProtocol>();
        proto->OpenPort("COM1");
        clock.advance(3000);
        proto->Start(4);
    }

    long Get(int code)
    {
        proto->MakeCommandBlock(1, static_cast<BYTE>(code), nullptr, 0);
        return proto->ReceiveValue(2000, 4);
    }

    void Set(int code, uint32_t value)
    {
        proto->MakeCommandBlock(0, static_cast<BYTE>(code), &value, 4);
        proto->SendAndWait(TRUE, 2000, 4);
    }

    std::vector<std::string> Violations()
    {
        return line->WithCamera([](SimulatedSerialCamera& c) { return c.Violations(); });
    }

    std::string folder;
    std::shared_ptr<SimulatedSerialCamera> camera;
    std::unique_ptr<SerialCameraLine> line;
    std::unique_ptr<CCamProtocol> proto;
};

TEST_F(SimulatorLink, SessionValuesSpeedChangeAndFinish)
{
    zel::ManualClock clock;
    zel::Clock::Scoped use(clock);
    OpenSession(clock);
    EXPECT_TRUE(line->WithCamera([](SimulatedSerialCamera& c) { return c.InSession(); }));
    EXPECT_EQ(Get(0x0A), 2);
    EXPECT_EQ(Get(0x10), 80);

    // A reply with a bad sum is answered with NAK and read again.
    line->WithCamera([](SimulatedSerialCamera& c) {
        c.TakeWire();
        c.AddFault({SerialCameraFault::Kind::BadChecksum, 1});
    });
    EXPECT_EQ(Get(0x0A), 2);
    const auto wire = line->WithCamera([](SimulatedSerialCamera& c) { return c.TakeWire(); });
    EXPECT_NE(std::find(wire.begin(), wire.end(), "> 15"), wire.end());
    EXPECT_EQ(proto->receiveFailures, 1u);

    proto->SetSpeed(22);
    EXPECT_EQ(line->WithCamera([](SimulatedSerialCamera& c) { return c.LineSpeedCode(); }), 6);
    auto* port = dynamic_cast<CSerialPortWin32*>(proto->port);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->Port()->GetLine().bitsPerSecond, 230400);
    EXPECT_EQ(proto->bytesPerSecond, 28800u);
    EXPECT_EQ(Get(0x0A), 2);

    proto->Finish();
    EXPECT_EQ(line->WithCamera([](SimulatedSerialCamera& c) { return c.LineSpeedCode(); }), 0);
    EXPECT_EQ(port->Port()->GetLine().bitsPerSecond, 19200);
    EXPECT_EQ(proto->sessionOpen, 0);
    EXPECT_TRUE(Violations().empty()) << Violations().front();
}

TEST_F(SimulatorLink, RefusalsRetriesAndDataBothWays)
{
    zel::ManualClock clock;
    zel::Clock::Scoped use(clock);
    OpenSession(clock);

    // DC1 three times, then the answer; four times is a refusal.
    line->WithCamera([](SimulatedSerialCamera& c) { c.AddFault({SerialCameraFault::Kind::Dc1, 3, 0, 0x0A}); });
    EXPECT_EQ(Get(0x0A), 2);
    line->WithCamera([](SimulatedSerialCamera& c) { c.AddFault({SerialCameraFault::Kind::Dc1, 4, 0, 0x0A}); });
    EXPECT_EQ(CodeOf([&] { Get(0x0A); }), 8);
    line->WithCamera([](SimulatedSerialCamera& c) { c.AddFault({SerialCameraFault::Kind::Nak, 4, 0, 0x0B}); });
    EXPECT_EQ(CodeOf([&] { Get(0x0B); }), 7);

    // 5000 bytes to the camera: 2046 in the command, then 2048 and 906 in data blocks.
    Bytes id(5000, 'k');
    line->WithCamera([](SimulatedSerialCamera& c) {
        c.TakeWire();
        c.TakeLog();
    });
    proto->SendData(0x16, id.data(), static_cast<unsigned long>(id.size()));
    const auto wire = line->WithCamera([](SimulatedSerialCamera& c) { return c.TakeWire(); });
    std::vector<size_t> hostFrames;
    for (const std::string& w : wire) {
        if (w.rfind("> ", 0) == 0)
            hostFrames.push_back((w.size() - 2 + 1) / 3);
    }
    EXPECT_EQ(hostFrames, (std::vector<size_t>{2046 + 2 + 6, 2048 + 6, 906 + 6}));
    const auto log = line->WithCamera([](SimulatedSerialCamera& c) { return c.TakeLog(); });
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().op, "SendData");
    EXPECT_EQ(log.back().value, 5000);

    // A picture of more than 256 blocks comes back whole.
    Bytes picture(600000);
    std::mt19937 random(7);
    for (uint8_t& b : picture)
        b = static_cast<uint8_t>(random());
    const int number = line->WithCamera([&](SimulatedSerialCamera& c) {
        c.AddPicture(picture);
        return static_cast<int>(c.PictureCount()) - 1;
    });
    Set(0x04, static_cast<uint32_t>(number));
    EXPECT_EQ(Get(0x0C), static_cast<long>(picture.size()));
    CMemoryFile stream(1);
    proto->MakeCommandBlock(4, 0x0E, nullptr, 0);
    ASSERT_EQ(proto->ReceiveData(stream, FALSE, 4), picture.size());
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(stream.GetBuffer()), static_cast<uint8_t*>(stream.GetBuffer()) + picture.size()),
              picture);
    proto->Finish();
    EXPECT_TRUE(Violations().empty()) << Violations().front();
}

TEST_F(SimulatorLink, CameraFaultsGiveTheirCodesOrAreRecovered)
{
    zel::ManualClock clock;
    zel::Clock::Scoped use(clock);
    OpenSession(clock);
    using Kind = SerialCameraFault::Kind;
    struct Case {
        const char* what;
        Kind kind;
        int code;            // of the get that meets the fault
        unsigned rejected;   // blocks the host rejected
    } cases[] = {
        {"noise before the reply is read past", Kind::Noise, 0, 0},
        {"a wrong block number is NAKed and read again", Kind::BadBlockNumber, 0, 1},
        {"an oversize block is NAKed and read again", Kind::Oversize, 0, 1},
        {"lost bytes time out, then the block is read again", Kind::DropBytes, 0, 1},
        {"CAN from the camera", Kind::Cancel, 6, 0},
        {"0xFF ends the session", Kind::Disconnect, 16, 0},
    };
    for (const Case& c : cases) {
        const unsigned long before = proto->receiveFailures;
        line->WithCamera([&](SimulatedSerialCamera& cam) { cam.AddFault({c.kind, 1, 0, 0x0A}); });
        long value = -1;
        EXPECT_EQ(CodeOf([&] { value = Get(0x0A); }), c.code) << c.what;
        if (c.code == 0) {
            EXPECT_EQ(value, 2) << c.what;
        }
        EXPECT_EQ(proto->receiveFailures - before, c.rejected) << c.what;
    }
    EXPECT_EQ(proto->lineLost, 1);
    EXPECT_EQ(proto->sessionOpen, 0);
}

// A camera whose answer comes long after any real grace (as a simulator the machine leaves
// waiting would): the read waits for it, since the camera has not said it is idle, and the
// virtual clock shows no time out. A camera that does not answer at all is idle at once.
TEST_F(SimulatorLink, TheClockWaitsForTheCameraToSayItIsIdle)
{
    zel::ManualClock clock;
    zel::Clock::Scoped use(clock);
    OpenSession(clock);
    // A real grace far shorter than the camera's lateness.
    struct Grace {
        const int kept = zel::serial::SerialPort::QuietGraceMs();
        Grace() { zel::serial::SerialPort::SetQuietGraceMs(1); }
        ~Grace() { zel::serial::SerialPort::SetQuietGraceMs(kept); }
    } grace;
    line->WithCamera([](SimulatedSerialCamera& c) { c.AddFault({SerialCameraFault::Kind::Delay, 1, 0, 0x0A, 300}); });
    const std::int64_t before = clock.monotonicMs();
    long value = -1;
    EXPECT_EQ(CodeOf([&] { value = Get(0x0A); }), 0);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(proto->receiveFailures, 0u);
    EXPECT_LT(clock.monotonicMs() - before, 2000) << "no read timed out";

    line->WithCamera([](SimulatedSerialCamera& c) { c.AddFault({SerialCameraFault::Kind::NoAnswer, 4, 0, 0x0A}); });
    EXPECT_EQ(CodeOf([&] { Get(0x0A); }), CCamException::cause_Timeout);
    proto->Finish();
}

TEST_F(SimulatorLink, CommandsReadPicturesThumbnailsAndTexts)
{
    zel::ManualClock clock;
    zel::Clock::Scoped use(clock);
    OpenSession(clock);
    std::string text;
    proto->Get_MAKER(text);
    EXPECT_EQ(text, "KORVATH DIGITAL");
    proto->Set_ID("LUMBRA");
    proto->Get_ID(text);
    EXPECT_EQ(text, "LUMBRA");
    EXPECT_EQ(proto->Get_PICTURE_COUNT(), 2);

    proto->Set_PIC_NUM(1);
    CMemoryFile picture(1);
    const unsigned long n = proto->Get_PICTURE_BUFFER(picture);
    const Bytes expected = line->WithCamera([](SimulatedSerialCamera& c) { return c.Picture(1)->bytes; });
    ASSERT_EQ(n, expected.size());
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(picture.GetBuffer()), static_cast<uint8_t*>(picture.GetBuffer()) + n),
              expected);

    CMemoryFile thumb(1);
    const unsigned long t = proto->Get_THUMB_BUFFER(thumb);
    ASSERT_GT(t, 2u);
    EXPECT_LT(t, expected.size());
    const auto* b = static_cast<uint8_t*>(thumb.GetBuffer());
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1], 0xD8);

    // Nothing at the addressed number: no data, without the class 4 command.
    proto->Set_PIC_NUM(0);  // no preview taken yet
    EXPECT_EQ(CodeOf([&] { proto->Get_PICTURE_BUFFER(picture); }), 23);
    proto->Finish();
    EXPECT_TRUE(Violations().empty()) << Violations().front();
}

TEST_F(SimulatorLink, RecordsOfFunctionsSettingsPictureAndMemory)
{
    zel::ManualClock clock;
    zel::Clock::Scoped use(clock);
    line->WithCamera([](SimulatedSerialCamera& c) {
        c.SetType("WQ1 ");  // no LCD, no compression setting
        c.AddPanorama(2, 2);  // pictures 3 and 4
        c.SetCardType(2);
    });
    OpenSession(clock);
    int32_t record[8];
    std::fill(std::begin(record), std::end(record), 77);
    proto->Get_FUCTION_AVAILABLE(record);
    EXPECT_EQ(std::vector<int32_t>(record, record + 5), (std::vector<int32_t>{1, 0, 0, 1, 5}));
    proto->Set_FLASH_MODE(1);
    proto->Get_CURRENT_SETTING(record);
    EXPECT_EQ(std::vector<int32_t>(record, record + 7), (std::vector<int32_t>{1, 0, 1, 0, 0, 1, 1}));
    proto->Set_PIC_NUM(4);
    proto->Get_PICTURE_INFO(record);
    const int32_t taken = line->WithCamera([](SimulatedSerialCamera& c) { return c.Picture(4)->tags[16]; });
    EXPECT_EQ(std::vector<int32_t>(record, record + 6), (std::vector<int32_t>{1, 0, 0, 1, 2 * 256 + 2, taken}));
    // Nothing at the addressed number: the camera refuses, the command gives its stand-ins.
    proto->Set_PIC_NUM(0);
    proto->Get_PICTURE_INFO(record);
    EXPECT_EQ(std::vector<int32_t>(record, record + 6), (std::vector<int32_t>{0, 0, 0, 0, 0, -1}));
    CamMemoryInfo info{};
    proto->Get_MEMORY_INFO(&info);
    EXPECT_EQ(info.value0, 2);
    proto->Finish();
}

// A camera that announces 2 GB for a picture: the download is refused with code 14 before
// any memory is taken for it and before the data are asked for; the same session then reads
// the picture once the camera tells its real size. A picture larger than the memory the
// camera reported in this session is refused the same way.
TEST_F(SimulatorLink, AnAnnouncedSizeNoPictureCanHaveIsRefusedAndTheSessionGoesOn)
{
    zel::ManualClock clock;
    zel::Clock::Scoped use(clock);
    OpenSession(clock);
    proto->Set_PIC_NUM(1);
    const Bytes expected = line->WithCamera([](SimulatedSerialCamera& c) {
        c.AnnounceSize(0x0C, 0x7FFFFFFF);
        c.AnnounceSize(0x0D, 0x7FFFFFFF);
        c.TakeLog();
        return c.Picture(1)->bytes;
    });
    size_t largest = 0;
    MemSetFailureHook([&](size_t n) {
        largest = std::max(largest, n);
        return false;
    });
    CMemoryFile picture(1);
    EXPECT_EQ(CodeOf([&] { proto->Get_PICTURE_BUFFER(picture); }), CCamException::cause_InvalidLength);
    EXPECT_EQ(CodeOf([&] { proto->Get_THUMB_BUFFER(picture); }), CCamException::cause_InvalidLength);
    MemSetFailureHook(nullptr);
    EXPECT_EQ(largest, 0u) << "nothing was allocated for the announced size";
    EXPECT_EQ(picture.GetFileSize(), 1);
    const auto log = line->WithCamera([](SimulatedSerialCamera& c) { return c.TakeLog(); });
    ASSERT_EQ(log.size(), 2u) << "the two sizes only: no data asked for";
    EXPECT_EQ(log[0].value, 0x7FFFFFFF);

    // The session goes on: the camera tells the real size, and the picture comes whole.
    line->WithCamera([](SimulatedSerialCamera& c) {
        c.ForgetAnnouncedSize(0x0C);
        c.ForgetAnnouncedSize(0x0D);
    });
    EXPECT_TRUE(line->WithCamera([](SimulatedSerialCamera& c) { return c.InSession(); }));
    const unsigned long n = proto->Get_PICTURE_BUFFER(picture);
    ASSERT_EQ(n, expected.size());
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(picture.GetBuffer()), static_cast<uint8_t*>(picture.GetBuffer()) + n),
              expected);

    // The memory record read in the session bounds what a picture can be.
    line->WithCamera([&](SimulatedSerialCamera& c) { c.SetCapacity(static_cast<int32_t>(expected.size() - 1)); });
    CamMemoryInfo info{};
    proto->Get_MEMORY_INFO(&info);
    EXPECT_EQ(info.value1, static_cast<int32_t>(expected.size() - 1));
    CMemoryFile again(1);
    EXPECT_EQ(CodeOf([&] { proto->Get_PICTURE_BUFFER(again); }), CCamException::cause_InvalidLength);
    EXPECT_EQ(proto->Get_PICTURE_COUNT(), 2);
    proto->Finish();
    EXPECT_TRUE(Violations().empty()) << Violations().front();
}

int PullTheCable(unsigned long done, unsigned long, long data)
{
    if (done >= 2048)
        reinterpret_cast<SerialCameraLine*>(data)->Unplug();
    return 1;
}

TEST_F(SimulatorLink, UnplugMidTransferIsAClearErrorAndAReplugWorksAgain)
{
    zel::ManualClock clock;
    zel::Clock::Scoped use(clock);
    OpenSession(clock);
    const int number = line->WithCamera([&](SimulatedSerialCamera& c) {
        c.AddPicture(Bytes(40000, 0x33));
        return static_cast<int>(c.PictureCount()) - 1;
    });
    Set(0x04, static_cast<uint32_t>(number));
    proto->SetProgressCallback(PullTheCable, reinterpret_cast<long>(line.get()));
    CMemoryFile stream(1);
    proto->MakeCommandBlock(4, 0x0E, nullptr, 0);
    EXPECT_EQ(CodeOf([&] { proto->ReceiveData(stream, TRUE, 4); }), 10);
    EXPECT_TRUE(line->Unplugged());
    proto->SetProgressCallback(nullptr, 0);
    proto->Finish();  // raises nothing, though the camera is gone
    proto->ClosePort();
    std::error_code ec;
    EXPECT_FALSE(fs::exists(folder + "/COM1", ec));

    line->Replug();
    proto->OpenPort("COM1");
    proto->Start(4);
    EXPECT_EQ(Get(0x0A), 3);
    proto->Finish();
}

TEST_F(SimulatorLink, RealTimeTranscriptShowsPacingAndPieces)
{
    // The one run on real time: a session, two values and 5000 bytes to the camera, with the
    // session's quiet time taken as already passed.
    proto = std::make_unique<CCamProtocol>();
    proto->OpenPort("COM1");
    auto* port = dynamic_cast<CSerialPortWin32*>(proto->port);
    ASSERT_NE(port, nullptr);
    proto->sessionTimer.m_start = CamTickCount() - 3000;
    line->RecordTranscript(true);
    port->RecordWrites(true);
    proto->Start(4);
    EXPECT_EQ(Get(0x0A), 2);
    EXPECT_EQ(Get(0x0B), 198);
    Bytes id(5000, 'q');
    proto->SendData(0x16, id.data(), static_cast<unsigned long>(id.size()));
    proto->transferAborted = 1;  // so that Finish tells the camera with CAN
    proto->Finish();

    const auto& writes = port->Writes();
    // Group the pieces into blocks: a block starts with a piece whose first byte is a frame
    // start (ESC, STX, ETX) and goes on with the two pieces after it.
    struct Block {
        std::vector<size_t> pieces;
    };
    int64_t lastBlockEnd = -1;
    std::string hostBytes;
    int blocks = 0;
    for (size_t i = 0; i < writes.size(); ++i) {
        hostBytes += writes[i].bytes;
        const auto first = static_cast<uint8_t>(writes[i].bytes[0]);
        const bool single = writes[i].bytes.size() == 1;
        if (single && (first == 0x00 || first == 0x18)) {
            // Wake-up and CAN: one piece, paced like every block.
            if (lastBlockEnd >= 0) {
                EXPECT_GE(writes[i].startMs - lastBlockEnd, 35) << "control block " << i;
            }
            lastBlockEnd = writes[i].doneMs;
            continue;
        }
        if (single && (first == 0x06 || first == 0x15))
            continue;  // the host's ACK/NAK after a received block: not paced
        ASSERT_TRUE(first == 0x1B || first == 0x02 || first == 0x03) << i;
        ASSERT_LT(i + 2, writes.size());
        EXPECT_EQ(writes[i].bytes.size(), 1u);
        EXPECT_EQ(writes[i + 1].bytes.size(), 3u);
        EXPECT_GE(writes[i + 1].startMs - writes[i].doneMs, 1);
        EXPECT_GE(writes[i + 2].startMs - writes[i + 1].doneMs, 1);
        if (lastBlockEnd >= 0) {
            EXPECT_GE(writes[i].startMs - lastBlockEnd, 35) << "block at piece " << i;
        }
        hostBytes += writes[i + 1].bytes + writes[i + 2].bytes;
        lastBlockEnd = writes[i + 2].doneMs;
        i += 2;
        ++blocks;
    }
    EXPECT_EQ(blocks, 2 + 3 + 1);  // two gets, three blocks of data, the speed command

    // The camera's transcript has every byte the host wrote, in order, on the clock.
    std::string heard;
    int64_t previous = 0;
    for (const auto& r : line->TakeTranscript()) {
        EXPECT_GE(r.ms, previous);
        previous = r.ms;
        if (r.direction == '>')
            heard.append(r.bytes.begin(), r.bytes.end());
    }
    EXPECT_EQ(heard, hostBytes);
}

}  // namespace
