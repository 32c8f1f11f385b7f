// The control over simulated cameras in this process, called only by dispatch id: discovery
// and the camera id, the picture road (capture, tag record, picture with its progress, erase),
// the mapped members, dates and the error numbers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "YarvCtl.h"
#include "YarvFakeDevices.h"
#include "automation/LateBinding.h"
#include "automation/SafeArray.h"
#include "com/ConnectionPoint.h"
#include "com/DispatchEventSink.h"
#include "registry/RegKey.h"

using namespace YARVCTLLib;
using korvath::sim::CameraFault;
using zel::DispatchKind;
using zel::LateBinding;
using zel::Variant;

namespace {

constexpr auto M = DispatchKind::Method;
constexpr auto G = DispatchKind::Get;
constexpr auto L = DispatchKind::Let;

// Each test gets its own registry file, simulated devices and control. The control is held twice:
// object for calls on the class itself, such as FindConnectionPoint, and control for calls by
// dispatch id.
class YarvCtlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_registryPath = (std::filesystem::temp_directory_path() /
                          ("yarvctl-" + std::to_string(::getpid()) + ".db")).string();
        // The name carries only the process id, so a file left by an earlier process with the same
        // id is removed first.
        std::filesystem::remove(m_registryPath);
        ::setenv("ZEL_REGISTRY", m_registryPath.c_str(), 1);
        // Written after ZEL_REGISTRY names this test's file and before the control is created. The
        // camera id test expects this same Type_S text back.
        zel::RegKey key;
        key.Create(zel::HKEY_CURRENT_USER, "Software\\Korvath\\Yarv\\SupportedCamera");
        key.SetString("Type_S", "GorwinUZ");
        devices = std::make_shared<yarvtest::FakeDevices>();
        cameras = devices->AddDriverCameras({"gorwin"});
        object = YarvCtl::create(devices, nullptr);
        control = object.as<zel::IDispatch>();
    }
    void TearDown() override
    {
        // Both references are dropped before the variable is unset and the file removed, so this
        // fixture no longer holds the control when its registry goes.
        control = nullptr;
        object = nullptr;
        ::unsetenv("ZEL_REGISTRY");
        zel::Registry::RemoveWithJournals(m_registryPath);
    }
    // A failing member surfaces here as a thrown ErrorRecord, which the error test catches.
    Variant Call(zel::DispId id, DispatchKind kind, std::vector<Variant> args = {})
    {
        return LateBinding::invoke(control.get(), id, kind, args);
    }
    // Set up, counted and connected to camera 0.
    void Ready()
    {
        // The steps run in this order: set up, count, connect. The count is 1 because SetUp added
        // a single driver camera. A failed ASSERT leaves only this helper, not the test that
        // called it.
        ASSERT_EQ(Call(DISPID_InitControl, M).toI4(), 0);
        ASSERT_EQ(Call(DISPID_PropCameraCount, G).toI4(), 1);
        ASSERT_EQ(Call(DISPID_Connect, M, {Variant(0)}).toI4(), 0);
    }

    std::string m_registryPath;
    std::shared_ptr<yarvtest::FakeDevices> devices;
    std::vector<std::shared_ptr<korvath::sim::SimulatedCamera>> cameras;
    zel::ComPtr<YarvCtl> object;
    zel::ComPtr<zel::IDispatch> control;
};

TEST_F(YarvCtlTest, CameraIdIsTheFirstWordOfTheProductId)
{
    Ready();
    EXPECT_EQ(Call(DISPID_PropConnectCamera, G, {Variant(0)}).toString(), "GorwinUZ");
    EXPECT_EQ(Call(DISPID_Disconnect, M, {Variant(0)}).toI4(), 0);
    EXPECT_NE(Call(DISPID_Connect, M, {Variant(5)}).toI4(), 0);  // no such camera: a status, no error
}

TEST_F(YarvCtlTest, PictureRoadWithProgressOnTheCallersThread)
{
    cameras[0]->SetReadBlock(4096);
    Ready();
    auto sink = zel::DispatchEventSink::create(DIID__DYarvCtlEvents);
    std::vector<std::pair<int, int>> progress;
    // The handler keeps a reference to the local vector, so Unadvise must come before the test
    // ends.
    sink->On(DISPID_Progress, [&](std::span<Variant> a) {
        EXPECT_EQ(a[1].valueType(), zel::VT_I2);
        progress.push_back({a[0].toI4(), a[1].toI4()});
    });
    zel::IConnectionPoint* point = nullptr;
    ASSERT_EQ(object->FindConnectionPoint(DIID__DYarvCtlEvents, &point), zel::S_OK);
    std::uint32_t cookie = 0;
    point->Advise(sink->identity(), &cookie);

    Call(DISPID_Capture, M, {Variant(0)});
    const int count = Call(DISPID_PropPicCount, G, {Variant(0)}).toI4();
    ASSERT_EQ(count, cameras[0]->PictureCount());
    // The indexed property takes the camera first and the new value last. The count itself serves
    // as the picture number, which selects the last picture.
    Call(DISPID_PropCurrentPicture, L, {Variant(0), Variant(count)});
    Variant tag;
    Call(DISPID_GetPicTagProp, M, {Variant(0), Variant::byRef(&tag)});
    ASSERT_EQ(tag.toArray().bytes().size(), 76u);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(tag.toArray().bytes().data()) + 20, 4), std::string(4, '\0'));
    const int size = Call(DISPID_PropPicSize, G, {Variant(0)}).toI4();
    // The caller allocates the array at the size the control reported, then passes it by reference
    // to be filled.
    Variant buffer(zel::SafeArray::fromBytes(std::vector<std::uint8_t>(size)));
    Call(DISPID_GetPicture, M, {Variant(0), Variant(size), Variant::byRef(&buffer)});
    EXPECT_EQ(buffer.toArray().bytes(), cameras[0]->PictureBytes(count));
    ASSERT_FALSE(progress.empty());
    // The last event must report camera 0 at 100 percent. The ASSERT above keeps back() off an
    // empty vector.
    EXPECT_EQ(progress.back(), std::make_pair(0, 100));
    // Strictly rising, so a percentage reported twice fails as well.
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_LT(progress[i - 1].second, progress[i].second);
    Call(DISPID_EraseLast, M, {Variant(0)});
    EXPECT_EQ(cameras[0]->PictureCount(), count - 1);
    point->Unadvise(cookie);
    point->Release();
}

TEST_F(YarvCtlTest, MembersReachTheCameraRegisters)
{
    Ready();
    struct Case {
        zel::DispId id;
        int reg;
        int value;
    } cases[] = {{DISPID_PropFlash, 7, 2},       {DISPID_PropResolution, 1, 4},  {DISPID_PropFocusMode, 33, 1},
                 {DISPID_PropElectricZoom, 72, 0}, {DISPID_PropLCDBrightness, 35, 3}};
    // Looking at the simulated register between write and read catches a member that uses the same
    // wrong register both ways.
    for (const Case& c : cases) {
        Call(c.id, L, {Variant(0), Variant(c.value)});
        EXPECT_EQ(cameras[0]->RegisterValue(c.reg), c.value) << c.id;
        EXPECT_EQ(Call(c.id, G, {Variant(0)}).toI4(), c.value) << c.id;
    }
    Call(DISPID_PropWhiteBalance, L, {Variant(0), Variant(1)});
    EXPECT_EQ(cameras[0]->RegisterValue(20), 1);
    Call(DISPID_PropMetering, L, {Variant(0), Variant(5)});
    EXPECT_EQ(cameras[0]->RegisterValue(70), 5);
    cameras[0]->SetBattery(64);
    EXPECT_EQ(Call(DISPID_PropBattery, G, {Variant(0)}).toI4(), 64);
}

TEST_F(YarvCtlTest, DatesAreTheCameraSecondsUnshifted)
{
    EXPECT_DOUBLE_EQ(YarvCtl::DateOfSeconds(0), 25569.0);
    // One and a half days after the epoch: 86400 + 43200 seconds give 25569 + 1.5.
    EXPECT_DOUBLE_EQ(YarvCtl::DateOfSeconds(86400 + 43200), 25570.5);
    std::int32_t s = 0;
    ASSERT_TRUE(YarvCtl::SecondsOfDate(25570.5, s));
    EXPECT_EQ(s, 86400 + 43200);
    EXPECT_FALSE(YarvCtl::SecondsOfDate(100.0, s));     // before 1970
    // 64431 days after 1970 are 5566838400 seconds, while a signed 32-bit count ends at
    // 2147483647.
    EXPECT_FALSE(YarvCtl::SecondsOfDate(90000.0, s));   // beyond 32 bits
    Ready();
    // A quarter of a day is 21600 whole seconds, so the date survives the trip through the
    // camera's seconds exactly.
    Call(DISPID_PropCameraTime, L, {Variant(0), Variant::date(45000.25)});
    EXPECT_DOUBLE_EQ(Call(DISPID_PropCameraTime, G, {Variant(0)}).toDouble(), 45000.25);
}

TEST_F(YarvCtlTest, CameraLayerErrorsAreTheirOwnNumbers)
{
    Ready();
    CameraFault nak;
    nak.kind = CameraFault::Kind::Answer;
    nak.byte = 0x15;
    nak.count = 100;
    cameras[0]->AddFault(nak);
    try {
        Call(DISPID_Capture, M, {Variant(0)});
        // Without this, a call that raised nothing would pass the test.
        FAIL() << "no error";
    } catch (const zel::ErrorRecord& e) {
        EXPECT_EQ(e.number(), 14);
        EXPECT_EQ(e.source(), kProgId);
    }
    // Cleared so that the next error comes from the camera number and not from the injected
    // answer.
    cameras[0]->ClearFaults();
    try {
        // Only camera 0 exists. Unlike Connect, which answers a bad number with a status, this
        // property raises an error.
        Call(DISPID_PropPicCount, G, {Variant(3)});
        FAIL() << "no error";
    } catch (const zel::ErrorRecord& e) {
        EXPECT_EQ(e.number(), 2);
    }
}

}  // namespace
