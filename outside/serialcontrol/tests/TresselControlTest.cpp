// The control object in this process against the simulated camera on a pseudo-terminal:
// the connection one step per call, the members through the control's own member table,
// what a failed connection leaves behind, and never writing past a caller's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "LineFixture.h"
#include "SerialPort.h"
#include "SerialPortTable.h"
#include "Tressel.h"
#include "automation/LateBinding.h"
#include "automation/ManualClock.h"
#include "automation/SafeArray.h"
#include "testing/Skip.h"

using korvath::serialsim::SerialCameraFault;
using TRESSELLib::Tressel;
using tresseltest::CameraOnLine;
using zel::LateBinding;
using zel::Variant;
using K = SerialCameraFault::Kind;

namespace {

std::vector<int> ConnectAnswers(Tressel& control, int limit = 20)
{
    std::vector<int> answers;
    do {
        answers.push_back(control.Connect());
    } while (answers.back() == 255 && static_cast<int>(answers.size()) < limit);
    return answers;
}

zel::ErrorRecord ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const zel::ErrorRecord& e) {
        return e;
    }
    return zel::ErrorRecord();
}

bool PortFree(const std::string& path)
{
    try {
        zel::serial::SerialPort::Open(path);
        return true;
    } catch (const zel::serial::SerialError&) {
        return false;
    }
}

TEST(TresselControlTest, ConnectsInStepsAndServesItsMembersLateBound)
{
    CameraOnLine line;
    auto control = Tressel::create();
    LateBinding::let(control, "PropPort", Variant(1));
    LateBinding::let(control, "PropSpeed", Variant(0));
    EXPECT_EQ(ConnectAnswers(*control), (std::vector<int>{255, 255, 255, 0}));
    EXPECT_EQ(control->Connect(), 0);
    EXPECT_EQ(LateBinding::get(control, "PropPort").toI4(), 1);
    EXPECT_EQ(LateBinding::get(control, "PropSpeed").toI4(), 6);  // the fastest the camera takes
    EXPECT_TRUE(LateBinding::get(control, "CameraReady").toBool());
    EXPECT_EQ(LateBinding::get(control, "PropCameraName").toString(), "WT2NA");
    EXPECT_EQ(LateBinding::get(control, "PropCameraID").toString(), "KORVATH-S1");
    LateBinding::let(control, "PropCameraID", Variant("Field cam 2"));
    EXPECT_EQ(LateBinding::get(control, "PropCameraID").toString(), "Field cam 2");
    for (const char* name : {"PropIsoSpeed", "PropMetering", "PropWhiteBalance", "PropExpoBias", "PropFocusMode",
                             "PropOpticalZoom", "PropFlash", "PropResolution"}) {
        LateBinding::let(control, name, Variant(3));
        EXPECT_EQ(LateBinding::get(control, name).toI4(), 3) << name;
    }
    LateBinding::let(control, "PropExpoBias", Variant(-7));
    EXPECT_EQ(LateBinding::get(control, "PropExpoBias").toI4(), -7);
    int program = 0, aperture = 0, shutter = 0;
    LateBinding::call(control, "GetExposure", {Variant::byRef(&program), Variant::byRef(&aperture), Variant::byRef(&shutter)});
    EXPECT_EQ(program, 2);
    EXPECT_EQ(aperture, 28);
    EXPECT_EQ(shutter, 8000);
    EXPECT_EQ(LateBinding::get(control, "PropPicCount").toI4(), 2);
    int s1 = 0, s2 = 0, s3 = 0, remaining = 0, battery = 0;
    LateBinding::call(control, "GetCameraStatus", {Variant::byRef(&s1), Variant::byRef(&s2), Variant::byRef(&s3),
                                                  Variant::byRef(&remaining), Variant::byRef(&battery)});
    EXPECT_EQ(remaining, 198);
    EXPECT_EQ(battery, 80);

    // The picture: never more than the size given, into the caller's buffer.
    LateBinding::let(control, "PropCurrentPicture", Variant(1));
    const int full = LateBinding::get(control, "PropPicSize").toI4();
    const std::vector<std::uint8_t> expected =
        line.Camera([](auto& c) { return c.Picture(1)->bytes; });
    ASSERT_EQ(full, static_cast<int>(expected.size()));
    EXPECT_EQ(LateBinding::get(control, "PropFileName").toString(), "PICT0001.JPG");
    zel::SafeArray small = zel::SafeArray::fromBytes(std::vector<std::uint8_t>(120, 0xEE));
    int size = 100;
    LateBinding::call(control, "GetPicture", {Variant::byRef(&size), Variant::byRef(&small)});
    EXPECT_EQ(size, 100);
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 100, small.bytes().begin()));
    EXPECT_EQ(small.bytes()[100], 0xEE);
    EXPECT_EQ(small.bytes()[119], 0xEE);
    Variant whole;
    size = full;
    LateBinding::call(control, "GetPicture", {Variant::byRef(&size), Variant::byRef(&whole)});
    EXPECT_EQ(whole.toArray().bytes(), expected);
    // A buffer smaller than the size claimed is refused before anything is read.
    size = 500;
    EXPECT_EQ(ErrorOf([&] { LateBinding::call(control, "GetPicture", {Variant::byRef(&size), Variant::byRef(&small)}); }).number(), 1);

    zel::SafeArray tags(zel::VT_I4, 0, 19);
    LateBinding::call(control, "GetPicTagProp", {Variant::byRef(&tags)});
    EXPECT_EQ(tags.get(1).toI4(), 8000);     // exposure time numerator (microseconds)
    EXPECT_EQ(tags.get(2).toI4(), 1000000);  // and denominator
    EXPECT_EQ(tags.get(3).toI4(), 28);       // f-number in tenths
    zel::SafeArray record = zel::SafeArray::fromBytes(std::vector<std::uint8_t>(76, 0));
    LateBinding::call(control, "GetPicTagProp", {Variant::byRef(&record)});
    EXPECT_EQ(record.bytes()[4], 0x40);  // 8000 = 0x1F40
    EXPECT_EQ(record.bytes()[5], 0x1F);

    LateBinding::call(control, "Capture");
    EXPECT_EQ(LateBinding::get(control, "PropPicCount").toI4(), 3);
    // A refused request comes back as the control's error: number and text.
    line.Fault({K::Dc1, 4, 0, 0x50});
    const zel::ErrorRecord refused = ErrorOf([&] { LateBinding::get(control, "PropIsoSpeed"); });
    EXPECT_EQ(refused.number(), 15);
    EXPECT_EQ(refused.description(), "DC1 response.");

    line.Camera([](auto& c) { c.TakeLog(); });
    EXPECT_EQ(LateBinding::call(control, "DisConnect").toI4(), 0);
    const auto log = line.Camera([](auto& c) { return c.TakeLog(); });
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].op, "Speed");
    EXPECT_EQ(log[0].value, 0);
    EXPECT_TRUE(PortFree(line.Folder() + "/COM1"));
    EXPECT_EQ(ErrorOf([&] { LateBinding::get(control, "CameraReady"); }).number(), 4);
    EXPECT_TRUE(line.Violations().empty()) << line.Violations().front();
}

TEST(TresselControlTest, AFailedConnectionAnswersItsCodeAndLetsThePortGo)
{
    zel::ManualClock clock;
    zel::Clock::Scoped useClock(clock);
    CameraOnLine line;
    auto control = Tressel::create();
    control->put_PropPort(1);
    const std::string port = line.Folder() + "/COM1";

    line.Fault({K::RefuseConnect, 1, 0, -1});
    EXPECT_EQ(ConnectAnswers(*control), (std::vector<int>{255, 20}));
    EXPECT_TRUE(PortFree(port));

    // Silence: four wake-ups of a second each, then 12; no real waiting.
    line.Fault({K::NoAnswer, 4, 0, -1});
    const std::int64_t start = clock.monotonicMs();
    EXPECT_EQ(ConnectAnswers(*control), (std::vector<int>{255, 255, 255, 255, 12}));
    EXPECT_EQ(clock.monotonicMs() - start, 4000);
    EXPECT_TRUE(PortFree(port));

    // A camera that keeps asking for more time keeps the answer at 255, without using time.
    line.Fault({K::SlowConnect, 30, 0, -1});
    const std::vector<int> slow = ConnectAnswers(*control, 25);
    EXPECT_EQ(slow, std::vector<int>(25, 255));
    EXPECT_EQ(clock.monotonicMs() - start, 4000);
    line.Camera([](auto& c) { c.ClearFaults(); });
    EXPECT_EQ(ConnectAnswers(*control).back(), 0);
    control->DisConnect();

    // A speed the camera refuses: 15, and the port is free again.
    line.Fault({K::Dc1, 4, 0, 0x11});
    control->put_PropSpeed(4);
    EXPECT_EQ(ConnectAnswers(*control), (std::vector<int>{255, 15}));
    EXPECT_TRUE(PortFree(port));

    // Codes outside the table are refused.
    EXPECT_EQ(ErrorOf([&] { control->put_PropPort(7); }).number(), 2);
    EXPECT_EQ(ErrorOf([&] { control->put_PropSpeed(9); }).number(), 2);
}

TEST(TresselControlTest, AMissingPortIsFailureThree)
{
    if (std::filesystem::exists("/dev/ttyUSB0"))
        ZEL_SKIP_FOR_HARDWARE(zel::testing::Hardware::SerialAdapter) << "a missing port cannot be shown";
    CameraOnLine line;  // on COM1; nothing linked as USB
    auto control = Tressel::create();
    control->put_PropPort(160);
    EXPECT_EQ(ConnectAnswers(*control), (std::vector<int>{3}));
    // Automatic: USB is missing, COM1 answers.
    control->put_PropPort(0);
    EXPECT_EQ(ConnectAnswers(*control), (std::vector<int>{255, 255, 255, 0}));
    EXPECT_EQ(control->get_PropPort(), 1);
    control->DisConnect();
}

// A byte buffer receives the tag record in the USB control's layout, built from the camera's
// 19 numbers: the fields a client reads at their offsets, the camera clock as date text.
TEST(TresselTagRecord, NumbersBecomeTheUsbLayout)
{
    const std::int32_t numbers[19] = {1, 8000, 1000000, 28, 10, 2, -7, 10, 5, 1, 1, 63, 10, 640, 480, 4,
                                      1772719629 /* 2026-03-05 14:07:09 */, 2, 3};
    std::vector<std::uint8_t> raw(76);
    std::memcpy(raw.data(), numbers, sizeof numbers);
    const std::vector<std::uint8_t> tag = TRESSELLib::Tressel::TagRecordBytes(raw);
    ASSERT_EQ(tag.size(), 76u);
    auto at = [&](std::size_t offset) {
        std::int32_t v;
        std::memcpy(&v, tag.data() + offset, 4);
        return v;
    };
    const std::pair<std::size_t, std::int32_t> fields[] = {{0, 1},  {4, 8000}, {8, 1000000}, {12, 28}, {16, 10},
                                                           {40, -7}, {44, 10}, {56, 5},       {60, 1},  {64, 1},
                                                           {68, 63}, {72, 10}};
    for (auto [offset, value] : fields)
        EXPECT_EQ(at(offset), value) << offset;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tag.data() + 20)), "2026:03:05 14:07:09");
}

}  // namespace
