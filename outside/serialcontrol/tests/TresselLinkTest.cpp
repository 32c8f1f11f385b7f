// The control's side of the block protocol against the simulated camera in strict mode:
// the exact bytes it writes, and the failure codes of refusals, bad blocks and silence
// (on a manual clock, so waiting out the time-outs costs nothing).
#include <gtest/gtest.h>

#include <functional>

#include "LineFixture.h"
#include "SerialPort.h"
#include "SerialPortTable.h"
#include "TresselError.h"
#include "TresselLink.h"
#include "automation/ManualClock.h"

using korvath::serialsim::SerialCameraFault;
using TRESSELLib::TresselError;
using TRESSELLib::TresselLink;
using tresseltest::CameraOnLine;

namespace {

int CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const TresselError& e) {
        return e.code();
    }
    return 0;
}

std::unique_ptr<TresselLink> Awake(CameraOnLine& line)
{
    auto link = std::make_unique<TresselLink>(zel::serial::SerialPort::Open(zel::serial::SerialPortTable::PathOf(1)));
    link->SendWake();
    EXPECT_EQ(link->ReadWakeAnswer(), 0x15);
    line.Wire();
    return link;
}

TEST(TresselLinkTest, GoldenBytesOfValuesExecuteAndATwoBlockRead)
{
    CameraOnLine line;
    std::vector<std::uint8_t> picture(3000);
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>(i % 251);
    line.Camera([&](auto& c) { c.AddPicture(picture, 1); });
    auto link = std::make_unique<TresselLink>(zel::serial::SerialPort::Open(zel::serial::SerialPortTable::PathOf(1)));
    link->SendWake();
    EXPECT_EQ(link->ReadWakeAnswer(), 0x15);
    EXPECT_EQ(line.Wire(2), (std::vector<std::string>{"> 00", "< 15"}));

    EXPECT_EQ(link->GetValue(0x0A), 3u);
    EXPECT_EQ(line.Wire(3), (std::vector<std::string>{"> 1B 43 02 00 01 0A 0B 00", "< 03 00 04 00 03 00 00 00 03 00",
                                                     "> 06"}));
    link->SetValue(0x04, 3);
    EXPECT_EQ(line.Wire(2), (std::vector<std::string>{"> 1B 43 06 00 00 04 03 00 00 00 07 00", "< 06"}));
    link->SetValue(0x50, 258);
    EXPECT_EQ(line.Wire(2), (std::vector<std::string>{"> 1B 43 06 00 00 50 02 01 00 00 53 00", "< 06"}));
    link->SetSpeedCode(3);
    EXPECT_EQ(line.Wire(2), (std::vector<std::string>{"> 1B 53 06 00 00 11 03 00 00 00 14 00", "< 06"}));
    link->SetSpeedCode(0);
    line.Wire(2);

    const std::vector<std::uint8_t> data = link->ReceiveData(0x0E, 1 << 20);
    EXPECT_EQ(data, picture);
    const std::vector<std::string> wire = line.Wire(5);
    ASSERT_EQ(wire.size(), 5u);
    EXPECT_EQ(wire[0], "> 1B 43 02 00 04 0E 12 00");
    EXPECT_EQ(wire[1].substr(0, 13), "< 02 00 00 08");
    EXPECT_EQ(wire[2], "> 06");
    EXPECT_EQ(wire[3].substr(0, 13), "< 03 01 B8 03");
    EXPECT_EQ(wire[4], "> 06");

    link->Execute(0x02);
    EXPECT_EQ(line.Wire(3), (std::vector<std::string>{"> 1B 43 03 00 02 02 00 04 00", "< 06", "< 05"}));
    link->SendData(0x16, {'I', 'D', '7'});
    EXPECT_EQ(line.Wire(2), (std::vector<std::string>{"> 1B 43 05 00 03 16 49 44 37 DD 00", "< 06"}));
    EXPECT_EQ(link->ReceiveText(0x16), "ID7");
    EXPECT_TRUE(line.Violations().empty()) << line.Violations().front();
}

TEST(TresselLinkTest, RefusalsBadBlocksAndSilenceGiveTheControlsFailureCodes)
{
    zel::ManualClock clock;
    zel::Clock::Scoped useClock(clock);
    CameraOnLine line;
    auto link = Awake(line);
    using K = SerialCameraFault::Kind;

    // DC1 on every attempt: four sends, then 15.
    line.Fault({K::Dc1, 4, 0, 0x12});
    EXPECT_EQ(CodeOf([&] { link->GetValue(0x12); }), 15);
    auto count = [](const std::vector<std::string>& wire, const std::string& text) {
        return std::count(wire.begin(), wire.end(), text);
    };
    std::vector<std::string> wire = line.Wire();
    EXPECT_EQ(count(wire, "> 1B 43 02 00 01 12 13 00"), 4);
    // DC1 three times and then an answer: the value.
    line.Fault({K::Dc1, 3, 0, 0x12});
    EXPECT_EQ(link->GetValue(0x12), 1u);
    line.Wire(9);

    // NAK to the end: 14; a bad checksum on every block: NAK each time, then 16.
    line.Fault({K::Nak, 4, 0, -1});
    EXPECT_EQ(CodeOf([&] { link->SetValue(0x50, 1); }), 14);
    line.Fault({K::BadChecksum, 4, 0, -1});
    EXPECT_EQ(CodeOf([&] { link->GetValue(0x0A); }), 16);
    wire = line.Wire();
    EXPECT_EQ(count(wire, "> 15"), 3);
    // One bad block is asked for again and then taken.
    line.Fault({K::BadChecksum, 1, 0, -1});
    EXPECT_EQ(link->GetValue(0x0A), 2u);

    // No answer at all: 12 after four attempts of 2000 ms on the clock, none of it waited.
    line.Fault({K::NoAnswer, 4, 0, -1});
    const std::int64_t before = clock.monotonicMs();
    EXPECT_EQ(CodeOf([&] { link->GetValue(0x0A); }), 12);
    EXPECT_EQ(clock.monotonicMs() - before, 4 * TresselLink::kReplyMs);

    // A refused execute waits no completion; a refused data reply is 15 as well.
    EXPECT_EQ(CodeOf([&] { link->Execute(0x7E); }), 15);
    line.Camera([](auto& c) { c.SetValue(0x04, 0); });  // no preview taken: nothing to send
    EXPECT_EQ(CodeOf([&] { link->ReceiveData(0x0E, 1000); }), 15);
    // More data than the caller allows: 101, and the camera is told with CAN.
    line.Camera([](auto& c) { c.SetValue(0x04, 1); });
    EXPECT_EQ(CodeOf([&] { link->ReceiveData(0x0E, 10); }), 101);
    EXPECT_EQ(line.Camera([](auto& c) { return c.TakeLog().back().op; }), "Cancel");
    EXPECT_EQ(link->GetValue(0x0A), 2u);
}

TEST(TresselLinkTest, CheckBlockRefusesEveryMalformedBlock)
{
    const std::uint8_t data[] = {1, 2, 3};
    const std::vector<std::uint8_t> good = TresselLink::DataBlock(true, 4, data, 3);
    TresselLink::BlockView view;
    EXPECT_EQ(TresselLink::CheckBlock(good.data(), good.size(), 4, view), 0);
    EXPECT_EQ(view.length, 3u);
    struct Case {
        std::size_t index;
        std::uint8_t value;
        int code;
    } cases[] = {{0, 0x06, 13}, {1, 5, 13}, {2, 4, 18}, {3, 1, 18}, {7, 0, 16}, {8, 1, 16}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bad = good;
        bad[c.index] = c.value;
        EXPECT_EQ(TresselLink::CheckBlock(bad.data(), bad.size(), 4, view), c.code) << c.index;
    }
    EXPECT_EQ(TresselLink::CheckBlock(good.data(), 3, 4, view), 18);
    EXPECT_EQ(TresselLink::CommandBlock(1, 0x0A, nullptr, 0),
              (std::vector<std::uint8_t>{0x1B, 0x43, 0x02, 0x00, 0x01, 0x0A, 0x0B, 0x00}));
}

}  // namespace
