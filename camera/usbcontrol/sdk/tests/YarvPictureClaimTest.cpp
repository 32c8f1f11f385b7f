// The claim on a camera's current picture between programs: two claim objects on one record
// file stand for two programs (their own process ids), on a clock the test moves.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <unistd.h>

#include "CYarvScsiTransport.h"
#include "SimulatedCamera.h"
#include "SimulatedCameraDevice.h"
#include "YarvError.h"
#include "YarvPictureClaim.h"

using korvath::sim::SimulatedCamera;
using korvath::sim::SimulatedCameraDevice;

namespace {

constexpr std::uint32_t kLapse = 45000;

struct World {
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("yarv-claim-" + std::to_string(::getpid()) + ".claim");
    long long now = 1000000;
    std::set<int> running = {101, 202};

    World() { std::filesystem::remove(file); }
    ~World() { std::filesystem::remove(file); }

    std::unique_ptr<YarvPictureClaim> Program(int pid, std::uint32_t lapse = kLapse)
    {
        YarvPictureClaim::System system;
        system.nowMs = [this] { return now; };
        system.pid = [pid] { return pid; };
        system.alive = [this](int p) { return running.count(p) != 0; };
        return std::make_unique<YarvPictureClaim>(file.string(), lapse, system);
    }
};

TEST(YarvPictureClaim, ASelectKeepsEveryOtherProgramOutUntilTheSequenceEnds)
{
    World world;
    auto a = world.Program(101);
    auto b = world.Program(202);
    ASSERT_TRUE(a->Admit(7, true));
    a->Take(7);
    EXPECT_TRUE(a->Selected());
    // The other program waits for any operation, a select or not.
    EXPECT_FALSE(b->Admit(-1, true));
    EXPECT_FALSE(b->Admit(3, true));
    // The holder goes on: the same picture again, its operations, and not lost.
    world.now += 100;
    EXPECT_TRUE(a->Admit(-1, true));
    EXPECT_TRUE(a->Admit(7, true)) << "a select of the same picture continues the sequence";
    EXPECT_FALSE(a->Lost());
    a->Touch();
    // Erased: the sequence is over and the other program comes in.
    a->End();
    EXPECT_FALSE(a->Selected());
    EXPECT_TRUE(b->Admit(3, true));
}

TEST(YarvPictureClaim, AClaimLapsesAfterTheTimeOutOrWithItsProgram)
{
    struct Case {
        const char* name;
        std::function<void(World&)> meanwhile;
    };
    const Case cases[] = {
        {"unused for the time-out", [](World& w) { w.now += kLapse; }},
        {"its program ended", [](World& w) { w.running.erase(101); }},
    };
    for (const Case& c : cases) {
        World world;
        auto a = world.Program(101);
        auto b = world.Program(202);
        ASSERT_TRUE(a->Admit(5, true));
        a->Take(5);
        world.now += kLapse - 1;
        a->Touch();  // using the picture keeps the claim for another whole time-out
        world.now += kLapse - 1;
        EXPECT_FALSE(b->Admit(-1, true)) << c.name;
        c.meanwhile(world);
        EXPECT_TRUE(b->Admit(-1, true)) << c.name;
        // The first program's selection is gone: it must not act on whatever is current now.
        EXPECT_TRUE(a->Lost()) << c.name;
        EXPECT_FALSE(a->Selected()) << c.name;
        EXPECT_FALSE(a->Lost()) << c.name << ": reported once";
    }
}

TEST(YarvPictureClaim, ALapsedClaimNobodyTookIsStillTheHolders)
{
    World world;
    auto a = world.Program(101);
    ASSERT_TRUE(a->Admit(5, true));
    a->Take(5);
    world.now += 10 * kLapse;
    EXPECT_TRUE(a->Admit(-1, true));
    EXPECT_FALSE(a->Lost());
}

TEST(YarvPictureClaim, WithinOneProgramTheClaimIsReentrant)
{
    World world;
    auto first = world.Program(101);   // two camera objects of one program
    auto second = world.Program(101);
    ASSERT_TRUE(first->Admit(4, true));
    first->Take(4);
    EXPECT_TRUE(second->Admit(-1, true));
    EXPECT_TRUE(second->Admit(6, true));
    second->Take(6);
    second->End();
    // What the program's other object did is the program's own business, not a lost claim.
    EXPECT_TRUE(first->Admit(-1, true));
    EXPECT_FALSE(first->Lost());
    // Another program still waits while the first object goes on.
    first->Take(4);
    auto other = world.Program(202);
    EXPECT_FALSE(other->Admit(-1, true));
}

TEST(YarvPictureClaim, ANewSequenceLetsAWaitingProgramGoFirst)
{
    World world;
    auto a = world.Program(101);
    auto b = world.Program(202);
    ASSERT_TRUE(a->Admit(1, true));
    a->Take(1);
    EXPECT_FALSE(b->Admit(-1, true));  // b waits and says so
    world.now += 10;
    EXPECT_TRUE(a->Admit(1, true)) << "the same picture: a's sequence goes on";
    EXPECT_FALSE(a->Admit(2, true)) << "another picture: a new sequence, b first";
    EXPECT_FALSE(a->Selected());
    EXPECT_TRUE(b->Admit(-1, true));
    // b went in: a's next look finds nobody waiting.
    EXPECT_TRUE(a->Admit(2, true));
    a->Take(2);

    // A waiter that has not looked again for a while, or that has ended, is not waited for;
    // nor is one once the select has given way long enough.
    EXPECT_FALSE(b->Admit(-1, true));
    world.now += YarvPictureClaim::kWaiterFreshMs;
    EXPECT_TRUE(a->Admit(3, true));
    a->Take(3);
    EXPECT_FALSE(b->Admit(-1, true));
    world.running.erase(202);
    EXPECT_TRUE(a->Admit(4, true));
    a->Take(4);
    world.running.insert(202);
    EXPECT_FALSE(b->Admit(-1, true));
    EXPECT_TRUE(a->Admit(5, false));
}

TEST(YarvPictureClaim, ARecordFileThatCannotBeUsedLeavesThePerOperationLockAlone)
{
    World world;
    std::filesystem::create_directory(world.file);  // a folder where the record belongs
    auto a = world.Program(101);
    EXPECT_TRUE(a->Admit(1, true));
    a->Take(1);
    EXPECT_FALSE(a->Selected());
    EXPECT_FALSE(a->Lost());
    std::filesystem::remove(world.file);
}

// Through the packet protocol: two programs' nodes on one simulated camera, each with its
// claim on the same record.
TEST(YarvPictureClaim, TheProtocolWaitsForAnotherProgramsSequenceAndRefusesALostSelection)
{
    World world;
    SimulatedCamera::Options options;
    options.pictures = 3;
    options.strict = true;
    auto camera = std::make_shared<SimulatedCamera>(options);
    auto device = std::make_shared<SimulatedCameraDevice>(camera);
    CYarvScsiTransport transport;
    long long waited = 0;
    transport.SetClaimTiming([&] { return world.now; },
                             [&](int ms) {
                                 world.now += ms;
                                 waited += ms;
                             });
    CYarvCameraNode a, b;
    a.device = b.device = device;
    // Claims that stand longer than a wait lasts, so that the wait ends first.
    a.claim = world.Program(101, 2 * kLapse);
    b.claim = world.Program(202, 2 * kLapse);
    const auto errorOf = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const YarvError& e) {
            return e.Number();
        }
        return 0;
    };

    transport.SetRegister(0, a, 4, 2);
    EXPECT_EQ(transport.GetRegister(0, a, 12), static_cast<std::int32_t>(camera->PictureBytes(2).size()));
    // b's operations wait for a's claim, and give up with 30 at the time-out.
    EXPECT_EQ(errorOf([&] { transport.GetRegister(0, b, 10); }), YARV_CAMERA_BUSY);
    EXPECT_GE(waited, static_cast<long long>(CYarvTransport::kExclusiveTimeoutMs));
    // Meanwhile a's claim lapses; b comes in, selects another picture and erases it.
    world.now += 2 * kLapse;
    waited = 0;
    transport.SetRegister(0, b, 4, 3);
    transport.SendCommand(0, b, 7, 0);
    EXPECT_EQ(camera->PictureCount(), 2);
    EXPECT_EQ(waited, 0);
    // a's sequence cannot go on: its picture is no longer the camera's current one.
    EXPECT_EQ(errorOf([&] { transport.SendCommand(0, a, 7, 0); }), YARV_CAMERA_BUSY);
    EXPECT_EQ(camera->PictureCount(), 2) << "nothing more was erased";
    // a starts again and is served.
    transport.SetRegister(0, a, 4, 1);
    EXPECT_EQ(transport.GetRegister(0, a, 10), 2);
    EXPECT_TRUE(camera->Violations().empty());
}

}  // namespace
