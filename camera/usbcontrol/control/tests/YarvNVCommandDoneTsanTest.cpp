// The asynchronous capture under ThreadSanitizer: the worker thread runs the capture
// command and hands the completion to the owner's thread, whose event loop (or next call
// into the control) fires CommandDone there, once per capture. Built with -fsanitize=thread
// together with the camera layer, the control and the simulated camera.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "CYarvNVControl.h"
#include "YarvControlHarness.h"
#include "YarvFakeDevices.h"
#include "registry/RegKey.h"

using zel::DispatchKind;
using zel::Variant;

// Runs 24 captures and alternates between the two ways a completion can reach the owner's thread.
// Captures with an even index wait in the event loop, those with an odd index poll the control.
// After each capture the count must be exactly one higher, so a lost event and a doubled one both
// fail at the capture that caused them.
TEST(YarvNVCommandDone, FiresOnceOnTheOwnersThreadForEveryCapture)
{
    const std::string registry =
        (std::filesystem::temp_directory_path() / ("yarvnv-tsan-" + std::to_string(::getpid()) + ".db")).string();
    ::setenv("ZEL_REGISTRY", registry.c_str(), 1);
    {
        zel::RegKey key;
        key.Create(zel::HKEY_CURRENT_USER, "Software\\Korvath\\Yarv\\SupportedCamera");
        // The control connects only cameras named in this list, so the entry has to be stored
        // before the control counts its cameras, or the connect below is refused.
        key.SetString("Type_S", "YARV DSC");
    }
    auto devices = std::make_shared<yarvtest::FakeDevices>();
    devices->driverCount = 1;
    // The callback stands in for the camera's waits. An empty one returns at once, so the 24
    // captures don't spend the test's time sleeping.
    auto camera = devices->AddCamera("drv/yarv0", "generic", 0, [](std::chrono::milliseconds) {});
    camera->SetCaptureMs(1);

    zel::ComPtr<zel::IDispatch> control = CYarvNVControl::create(devices, nullptr).as<zel::IDispatch>();
    int status = -1;
    int cam = 0;
    ASSERT_EQ(yarvtest::Invoke(control.get(), 1, DispatchKind::Method, {Variant::byRef(&status)}).hr, zel::S_OK);
    ASSERT_EQ(yarvtest::Invoke(control.get(), 2, DispatchKind::Get, {}).result.toI4(), 1);
    ASSERT_EQ(yarvtest::Invoke(control.get(), 32, DispatchKind::Method, {Variant::byRef(&cam)}).hr, zel::S_OK);

    yarvtest::EventLog events(control.get());
    QEventLoop loop;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] { loop.exit(1); });
    constexpr int kCaptures = 24;
    int throughLoop = 0;
    for (int i = 0; i < kCaptures; ++i) {
        ASSERT_EQ(yarvtest::Invoke(control.get(), 42, DispatchKind::Method, {Variant::byRef(&cam), Variant(1)}).hr,
                  zel::S_OK);
        // With an odd index, polling member 57 is itself the call into the control that delivers
        // the event. No event loop runs in this branch.
        if (i % 2 == 1) {
            // Ask while the worker may still run: the owner reads the busy flag the worker
            // clears, and a finished capture is announced before the answer.
            while (yarvtest::Invoke(control.get(), 57, DispatchKind::Get, {Variant::byRef(&cam)}).result.toI4() == 0) {
            }
            EXPECT_EQ(events.done.size(), static_cast<std::size_t>(i + 1));
        }
        // For i = 0 the list is still empty, 0 < 1, and the loop is entered. For i = 1 the polling
        // has already brought the count to 2, so the loop is skipped; entering it would wait for
        // an event that has already fired.
        if (events.done.size() < static_cast<std::size_t>(i + 1)) {
            // Nothing else runs before the loop: the event can only come through it.
            events.onDone = [&] { loop.exit(0); };
            watchdog.start(30000);
            const int result = loop.exec();
            watchdog.stop();
            // The handler would otherwise also run for the next capture, whose event arrives while
            // polling and not inside the loop.
            events.onDone = nullptr;
            ASSERT_EQ(result, 0) << "CommandDone never came";
            ++throughLoop;
        }
        ASSERT_EQ(events.done.size(), static_cast<std::size_t>(i + 1)) << "capture " << i;
    }
    EXPECT_GT(throughLoop, 0) << "no completion came through the event loop";
    for (std::thread::id id : events.doneThreads)
        EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(events.done, std::vector<std::int32_t>(kCaptures, 0));
    EXPECT_EQ(camera->PictureCount(), kCaptures);
    EXPECT_TRUE(camera->Violations().empty());

    // The sink is detached first, then the control is released, and the registry file goes last,
    // when the control no longer exists.
    events.Disconnect();
    control = nullptr;
    ::unsetenv("ZEL_REGISTRY");
    zel::Registry::RemoveWithJournals(registry);
}

// The handler drops the last reference while the control is still in the middle of firing the
// event. The control must survive until that call returns, then let go of its sink by itself,
// since nobody calls Unadvise here.
TEST(YarvNVCommandDone, ASinkMayReleaseTheControlFromItsHandler)
{
    const std::string registry =
        (std::filesystem::temp_directory_path() / ("yarvnv-tsan2-" + std::to_string(::getpid()) + ".db")).string();
    ::setenv("ZEL_REGISTRY", registry.c_str(), 1);
    {
        zel::RegKey key;
        key.Create(zel::HKEY_CURRENT_USER, "Software\\Korvath\\Yarv\\SupportedCamera");
        key.SetString("Type_S", "YARV DSC");
    }
    auto devices = std::make_shared<yarvtest::FakeDevices>();
    devices->driverCount = 1;
    auto camera = devices->AddCamera("drv/yarv0", "generic", 0, [](std::chrono::milliseconds) {});

    zel::ComPtr<zel::IDispatch> control = CYarvNVControl::create(devices, nullptr).as<zel::IDispatch>();
    int status = -1;
    int cam = 0;
    ASSERT_EQ(yarvtest::Invoke(control.get(), 1, DispatchKind::Method, {Variant::byRef(&status)}).hr, zel::S_OK);
    ASSERT_EQ(yarvtest::Invoke(control.get(), 2, DispatchKind::Get, {}).result.toI4(), 1);
    ASSERT_EQ(yarvtest::Invoke(control.get(), 32, DispatchKind::Method, {Variant::byRef(&cam)}).hr, zel::S_OK);

    QEventLoop loop;
    int calls = 0;
    auto sink = zel::DispatchEventSink::create(YARVNVLib::DIID__IYarvNVControlEvents);
    sink->On(YARVNVLib::DISPID_CommandDone, [&](std::span<Variant>) {
        ++calls;
        control = nullptr;  // the last reference
        loop.exit(0);
    });
    {
        // The inner scope matters: the container pointer is one more reference to the control.
        // Were it still alive when the handler runs, clearing `control` would not release the last
        // one.
        auto container = control.as<zel::IConnectionPointContainer>();
        zel::IConnectionPoint* point = nullptr;
        ASSERT_EQ(container->FindConnectionPoint(YARVNVLib::DIID__IYarvNVControlEvents, &point), zel::S_OK);
        std::uint32_t cookie = 0;
        EXPECT_EQ(point->Advise(sink->identity(), &cookie), zel::S_OK);
        point->Release();
    }
    ASSERT_EQ(yarvtest::Invoke(control.get(), 42, DispatchKind::Method, {Variant::byRef(&cam), Variant(1)}).hr,
              zel::S_OK);
    // The loop is the timer's context object, so the timer needs no stopping: it can't fire once
    // the loop is gone.
    QTimer::singleShot(30000, &loop, [&] { loop.exit(1); });
    EXPECT_EQ(loop.exec(), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(control);
    // AddRef returns the new count: one reference held by `sink` plus the one just added makes 2.
    // A control still holding the sink would make it 3. The Release below takes the extra one
    // back.
    EXPECT_EQ(sink->AddRef(), 2u) << "the control let go of its sink";
    sink->Release();
    EXPECT_EQ(camera->PictureCount(), 1);

    ::unsetenv("ZEL_REGISTRY");
    zel::Registry::RemoveWithJournals(registry);
}

int main(int argc, char** argv)
{
    // Event loops and timers need the application object, so it is created before any test and
    // outlives them all.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
