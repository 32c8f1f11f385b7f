// The claim on a camera's current picture between programs: claim objects on one record file
// stand for programs (their own process ids, clocks and process spaces), on a clock the test
// moves.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CYarvScsiTransport.h"
#include "SimulatedCamera.h"
#include "SimulatedCameraDevice.h"
#include "YarvError.h"
#include "YarvPictureClaim.h"
#include "YarvTestDevices.h"

using korvath::sim::SimulatedCamera;
using korvath::sim::SimulatedCameraDevice;

namespace {

constexpr std::uint32_t kLapse = 45000;
constexpr const char* kClock = "0f6c2a4e-1b7d-4c55-9a0e-3d2b8e6f7a10:4026531834";
constexpr long long kSpace = 4026531836;

std::string ReadText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void WriteText(const std::filesystem::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Who a program is beyond its process id: its clock, its pid namespace, its user. A program
// in a time namespace of its own reads the monotonic clock shifted by `monotonicOffsetMs`
// and every process's start time shifted by `startOffsetTicks` (its boot-time offset).
struct Identity {
    std::string clock = kClock;
    long long space = kSpace;
    uid_t user = ::getuid();
    long long monotonicOffsetMs = 0;
    long long startOffsetTicks = 0;
};

// A time namespace of this boot whose clocks run 5000 s ahead.
Identity Sandboxed()
{
    Identity as;
    as.clock = "0f6c2a4e-1b7d-4c55-9a0e-3d2b8e6f7a10:4026532999";
    as.monotonicOffsetMs = 5000000;
    as.startOffsetTicks = 500000;
    return as;
}

struct World {
    std::filesystem::path dir;
    std::filesystem::path file;
    long long now = 1000000;
    // The wall clock, the same in every time namespace: it runs with `now` unless stepped.
    long long wallStep = 0;
    long long Wall() const { return 1700000000000 + (now - 1000000) + wallStep; }
    std::set<int> running = {101, 202};
    std::map<int, long long> starts = {{101, 777}, {202, 888}};

    World()
    {
        static int made = 0;
        dir = std::filesystem::temp_directory_path() /
              ("yarv-claim-test-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        file = dir / "yarv0.claim";
    }
    ~World() { std::filesystem::remove_all(dir); }

    std::unique_ptr<YarvPictureClaim> Program(int pid, std::uint32_t lapse = kLapse, Identity as = Identity())
    {
        YarvPictureClaim::System system;
        system.nowMs = [this, as] { return now + as.monotonicOffsetMs; };
        system.wallMs = [this] { return Wall(); };
        system.pid = [pid] { return pid; };
        system.alive = [this](int p) { return running.count(p) != 0; };
        system.startTime = [this, as](int p) { return starts.count(p) != 0 ? starts.at(p) + as.startOffsetTicks : 0; };
        system.clock = [as] { return as.clock; };
        system.pidSpace = [as] { return as.space; };
        system.user = [as] { return as.user; };
        return std::make_unique<YarvPictureClaim>(file.string(), lapse, system);
    }
};

// The number and text of the camera layer's error an action raises (0: none).
std::pair<int, std::string> Failure(const std::function<void()>& action)
{
    try {
        action();
    } catch (const YarvError& e) {
        return {e.Number(), e.Detail()};
    }
    return {0, {}};
}

// What `body` says when it runs in a child process of its own (a limit set there stays there);
// empty when the child did not end normally.
std::string InChild(const std::function<std::string()>& body)
{
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        const std::string report = body();
        (void)!::write(out[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string report;
    char chunk[512];
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return report;
}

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
    EXPECT_EQ(b->StandsUntilMs(), world.now + kLapse);
    // The holder goes on: the same picture again, its operations, and not lost.
    world.now += 100;
    EXPECT_TRUE(a->Admit(-1, true));
    EXPECT_TRUE(a->Admit(7, true)) << "a select of the same picture continues the sequence";
    EXPECT_FALSE(a->Lost());
    a->Touch();
    // Erased: the sequence is over and the other program comes in.
    a->End(true);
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
        {"its number given to a newer process", [](World& w) { w.starts[101] = 999; }},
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

// The record's line, field by field: every number at the end of its range is read, one past
// it is no record; so is every line that breaks the format.
TEST(YarvClaimRecord, EveryNumberIsReadWithinItsRangeOnly)
{
    const std::string full =
        "101 5 999000 202 999500 101 " + std::string(kClock) + " 777 4026531836 1700000000123 1700000000456 4026532100 654\n";
    const auto record = YarvClaimRecord::Parse(full);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pid, 101);
    EXPECT_EQ(record->generation, 5);
    EXPECT_EQ(record->lastUse, 999000);
    EXPECT_EQ(record->waiter, 202);
    EXPECT_EQ(record->waiterMs, 999500);
    EXPECT_EQ(record->changer, 101);
    EXPECT_EQ(record->clock, kClock);
    EXPECT_EQ(record->holderStart, 777);
    EXPECT_EQ(record->pidSpace, kSpace);
    EXPECT_EQ(record->wallMs, 1700000000123);
    EXPECT_EQ(record->waiterWallMs, 1700000000456);
    EXPECT_EQ(record->waiterSpace, 4026532100);
    EXPECT_EQ(record->waiterStart, 654);
    EXPECT_EQ(record->Format(), full);

    const std::string pidLimit = std::to_string(YarvClaimRecord::kMaxPid);
    const std::string pidPast = std::to_string(YarvClaimRecord::kMaxPid + 1);
    const std::string numberLimit = std::to_string(YarvClaimRecord::kMaxNumber);
    const std::string numberPast = std::to_string(YarvClaimRecord::kMaxNumber + 1);
    const std::vector<std::string> fields = {"101", "5", "999000", "202", "999500", "101", kClock, "777", "4026531836",
                                             "1700000000123", "1700000000456", "4026532100", "654"};
    const bool isPid[] = {true, false, false, true, false, true, false, false, false, false, false, false, false};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i == 6)
            continue;
        auto with = [&](const std::string& value) {
            std::vector<std::string> f = fields;
            f[i] = value;
            std::string line;
            for (const std::string& x : f)
                line += (line.empty() ? "" : " ") + x;
            return YarvClaimRecord::Parse(line + "\n");
        };
        EXPECT_TRUE(with(isPid[i] ? pidLimit : numberLimit)) << "field " << i << " at its limit";
        EXPECT_TRUE(with("0")) << "field " << i << " at 0";
        for (const std::string& bad : {isPid[i] ? pidPast : numberPast, std::string("9223372036854775807"),
                                      std::string("99999999999999999999"), std::string("-1"), std::string("+1"),
                                      std::string("0x10"), std::string(""), std::string("1e3")})
            EXPECT_FALSE(with(bad)) << "field " << i << " = '" << bad << "'";
    }
    EXPECT_FALSE(YarvClaimRecord::Parse("101 5 999000 0 0 101 " + std::string(101, 'a') + " 0 0\n")) << "clock too long";
    EXPECT_FALSE(YarvClaimRecord::Parse("101 5 999000 0 0 101 a/b 0 0\n")) << "clock with a slash";

    struct Line {
        const char* name;
        std::string text;
        bool read;
    };
    const Line lines[] = {
        {"six fields of an earlier release", "101 5 999000 0 0 101\n", true},
        {"nine fields of the release before", "101 5 999000 0 0 101 c 1 2\n", true},
        {"ten fields", "101 5 999000 0 0 101 c 1 2 3\n", true},
        {"eleven fields of the release before", "101 5 999000 0 0 101 c 1 2 3 4\n", true},
        {"twelve fields", "101 5 999000 0 0 101 c 1 2 3 4 5\n", true},
        {"fields of a later release after ours", "101 5 999000 0 0 101 c 1 2 3 4 5 6 more\n", true},
        {"a waiter's pid namespace that is no number", "101 5 999000 0 0 101 c 1 2 3 4 x 6\n", false},
        {"a wall time that is no number", "101 5 999000 0 0 101 c 1 2 x 4\n", false},
        {"an empty field after ours", "101 5 999000 0 0 101 c 1 2 3 4 \n", false},
        {"seven fields", "101 5 999000 0 0 101 c\n", false},
        {"eight fields", "101 5 999000 0 0 101 c 1\n", false},
        {"five fields", "101 5 999000 0 0\n", false},
        {"two blanks", "101  5 999000 0 0 101\n", false},
        {"a blank at the end", "101 5 999000 0 0 101 \n", false},
        {"a tab", "101\t5 999000 0 0 101\n", false},
        {"no end of line", "101 5 999000 0 0 101", false},
        {"an empty line", "\n", false},
        {"nothing", "", false},
        {"bytes that are no text", std::string("\x01\xff\x00\n", 4), false},
        {"a line longer than a record", std::string(300, '1') + "\n", false},
        {"only the first line counts", "101 5 999000 0 0 101\ngarbage\n", true},
    };
    for (const Line& l : lines)
        EXPECT_EQ(YarvClaimRecord::Parse(l.text).has_value(), l.read) << l.name;

    // Written back: a record of no clock as the six fields every release reads so, any other
    // with all thirteen.
    const std::pair<std::string, std::string> written[] = {
        {"101 5 999000 202 999500 101\n", "101 5 999000 202 999500 101\n"},
        {"101 5 999000 202 999500 101 - 0 0\n", "101 5 999000 202 999500 101\n"},
        {"101 5 999000 202 999500 101 - 0 0 1700000000123 0\n", "101 5 999000 202 999500 101\n"},
        {"101 5 999000 0 0 101 c 1 2\n", "101 5 999000 0 0 101 c 1 2 0 0 0 0\n"},
        {"101 5 999000 0 0 101 c 1 2 3 4\n", "101 5 999000 0 0 101 c 1 2 3 4 0 0\n"},
        {"101 5 999000 0 0 101 c 1 2 3 4 5 6 more\n", "101 5 999000 0 0 101 c 1 2 3 4 5 6\n"},
    };
    for (const auto& [line, back] : written) {
        const auto record = YarvClaimRecord::Parse(line);
        ASSERT_TRUE(record) << line;
        EXPECT_EQ(record->Format(), back) << line;
    }
}

// Records another program left: which still stand for program 202 (it waits), which count as
// lapsed (it comes in and writes a record of its own that it reads back). "Now" is 1000000 on
// this clock; program 101 runs, started at tick 777.
TEST(YarvPictureClaim, RecordsThatCannotBeTrustedCountAsLapsed)
{
    struct Case {
        const char* name;
        std::string record;
        bool stands;
    };
    const std::string c = kClock;
    const std::string s = std::to_string(kSpace);
    const Case cases[] = {
        {"a live holder of this clock", "101 5 999000 0 0 101 " + c + " 777 " + s + "\n", true},
        {"six fields of an earlier release", "101 5 999000 0 0 101\n", true},
        {"the holder's start time unknown", "101 5 999000 0 0 101 " + c + " 0 " + s + "\n", true},
        {"the largest pid", "4194304 5 999000 0 0 4194304 " + c + " 0 " + s + "\n", true},
        {"a holder of another pid namespace, whatever runs here under its number",
         "303 5 999000 0 0 303 " + c + " 0 4026532000\n", true},
        {"its last use ahead of now", "101 5 1000001 0 0 101 " + c + " 777 " + s + "\n", false},
        {"its last use at the end of the range", "101 5 4611686018427387904 0 0 101 " + c + " 777 " + s + "\n", false},
        {"unused for the time-out", "101 5 955000 0 0 101 " + c + " 777 " + s + "\n", false},
        {"unused since the clock began", "101 5 0 0 0 101 " + c + " 777 " + s + "\n", false},
        {"another boot", "101 5 999000 0 0 101 7d1e0000-0000-4000-8000-000000000001:4026531834 777 " + s + "\n",
         false},
        {"another time namespace", "101 5 999000 0 0 101 0f6c2a4e-1b7d-4c55-9a0e-3d2b8e6f7a10:4026532999 777 " + s + "\n",
         false},
        {"a holder that has ended", "303 5 999000 0 0 303 " + c + " 0 " + s + "\n", false},
        {"its number given to a newer process", "101 5 999000 0 0 101 " + c + " 778 " + s + "\n", false},
        {"a pid beyond any system's", "4194305 5 999000 0 0 101 " + c + " 0 " + s + "\n", false},
        {"a pid that would wrap to a live one", "4294967397 5 999000 0 0 101 " + c + " 0 " + s + "\n", false},
        {"a negative pid", "-101 5 999000 0 0 101 " + c + " 777 " + s + "\n", false},
        {"a generation past its range", "101 4611686018427387905 999000 0 0 101 " + c + " 777 " + s + "\n", false},
        {"a time of twenty digits", "101 5 99999999999999999999 0 0 101 " + c + " 777 " + s + "\n", false},
        {"a changer beyond any pid", "101 5 999000 0 0 9999999 " + c + " 777 " + s + "\n", false},
        {"eight fields", "101 5 999000 0 0 101 " + c + " 777\n", false},
        {"garbage", "\x01\x02 this is no claim\n", false},
    };
    for (const Case& k : cases) {
        World world;
        world.running.insert(4194304);
        WriteText(world.file, k.record);
        auto b = world.Program(202);
        EXPECT_EQ(b->Admit(-1, true), !k.stands) << k.name;
        if (k.stands)
            continue;
        // Taken over: b's own record, read back as b wrote it.
        b->Take(2);
        const auto taken = YarvClaimRecord::Parse(ReadText(world.file));
        ASSERT_TRUE(taken) << k.name << ": " << ReadText(world.file);
        EXPECT_EQ(taken->pid, 202) << k.name;
        EXPECT_EQ(taken->clock, kClock) << k.name;
        EXPECT_EQ(taken->holderStart, 888) << k.name;
        EXPECT_GT(taken->generation, 0) << k.name;
        EXPECT_LE(taken->generation, YarvClaimRecord::kMaxNumber) << k.name;
        EXPECT_FALSE(b->Lost()) << k.name;
    }
}

TEST(YarvPictureClaim, AWaiterFromTheFutureIsNotWaitedFor)
{
    for (const std::string& waiterMs : {std::string("1000500"), std::string("4611686018427387904")}) {
        World world;
        WriteText(world.file, "101 5 999000 202 " + waiterMs + " 101 " + kClock + " 777 " + std::to_string(kSpace) + "\n");
        auto a = world.Program(101);
        EXPECT_TRUE(a->Admit(3, true)) << "a waiter that looked " << waiterMs;
    }
}

TEST(YarvPictureClaim, TheGenerationWrapsAtTheEndOfItsRange)
{
    World world;
    WriteText(world.file, "0 4611686018427387904 999000 0 0 101 " + std::string(kClock) + " 0 " + std::to_string(kSpace) + "\n");
    auto a = world.Program(101);
    ASSERT_TRUE(a->Admit(1, true));
    a->Take(1);
    const auto record = YarvClaimRecord::Parse(ReadText(world.file));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->generation, 1);
    EXPECT_FALSE(a->Lost());
}

// A program in a time namespace of its own (a sandbox or container sharing the device folder)
// and one outside: each judges the other's record by the wall clock both keep, whichever of
// the two holds. The claim stands at every look while it is less than the lapse old by the
// wall clock and its holder runs, whatever the holder's start time reads on the other clock;
// it lapses after, with its holder, or when a step of the wall clock puts it more than the
// lapse ahead of now or the lapse behind. A record of another boot has lapsed however fresh.
TEST(YarvPictureClaim, AClaimOfAnotherTimeNamespaceStandsWhileFreshByTheWallClock)
{
    struct Case {
        const char* name;
        std::function<void(World&)> meanwhile;
        bool stands;
    };
    const Case cases[] = {
        {"used just now", [](World&) {}, true},
        {"almost the lapse old", [](World& w) { w.now += kLapse - 1; }, true},
        {"the lapse old", [](World& w) { w.now += kLapse; }, false},
        {"its holder ended", [](World& w) { w.running.erase(101); }, false},
        {"the wall clock stepped back by the lapse", [](World& w) { w.wallStep -= kLapse; }, true},
        {"the wall clock stepped back by more than the lapse", [](World& w) { w.wallStep -= kLapse + 1; }, false},
        {"the wall clock stepped on by the lapse", [](World& w) { w.wallStep += kLapse; }, false},
    };
    for (const bool holderSandboxed : {true, false}) {
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + (holderSandboxed ? ", the sandboxed one holds" : ", the one outside holds");
            World world;
            const Identity holderIs = holderSandboxed ? Sandboxed() : Identity();
            const Identity waiterIs = holderSandboxed ? Identity() : Sandboxed();
            auto holder = world.Program(101, kLapse, holderIs);
            auto waiter = world.Program(202, kLapse, waiterIs);
            ASSERT_TRUE(holder->Admit(2, true)) << name;
            holder->Take(2);
            for (int look = 0; look < 3; ++look) {
                EXPECT_FALSE(waiter->Admit(-1, true)) << name << ", look " << look;
                world.now += 100;
            }
            holder->Touch();
            // Until when it waits, on its own clock: the lapse after the holder's last use.
            EXPECT_FALSE(waiter->Admit(-1, true)) << name;
            EXPECT_EQ(waiter->StandsUntilMs(), world.now + waiterIs.monotonicOffsetMs + kLapse) << name;
            c.meanwhile(world);
            EXPECT_EQ(waiter->Admit(4, true), !c.stands) << name;
            if (c.stands) {
                EXPECT_FALSE(holder->Lost()) << name;
                continue;
            }
            waiter->Take(4);
            EXPECT_TRUE(holder->Lost()) << name << ": the takeover is seen";
            EXPECT_FALSE(waiter->Lost()) << name;
        }
    }

    // Another boot: however fresh by the wall clock, nothing of it stands.
    World world;
    Identity otherBoot = Sandboxed();
    otherBoot.clock = "7d1e0000-0000-4000-8000-000000000001:4026531834";
    auto holder = world.Program(101, kLapse, otherBoot);
    auto waiter = world.Program(202);
    ASSERT_TRUE(holder->Admit(2, true));
    holder->Take(2);
    EXPECT_TRUE(waiter->Admit(4, true)) << "a record of another boot";
}

// Programs of two clocks take turns: a waiter of the other clock is seen by its wall time, so
// a holder that starts a new sequence lets it in first; one that has not looked for a second
// is not waited for.
TEST(YarvPictureClaim, AWaiterOfAnotherTimeNamespaceGetsItsTurn)
{
    for (const bool holderSandboxed : {true, false}) {
        World world;
        auto holder = world.Program(101, kLapse, holderSandboxed ? Sandboxed() : Identity());
        auto waiter = world.Program(202, kLapse, holderSandboxed ? Identity() : Sandboxed());
        ASSERT_TRUE(holder->Admit(1, true));
        holder->Take(1);
        EXPECT_FALSE(waiter->Admit(-1, true));
        world.now += 10;
        EXPECT_FALSE(holder->Admit(2, true)) << "a new sequence: the waiter of the other clock first";
        EXPECT_TRUE(waiter->Admit(3, true));
        waiter->Take(3);
        waiter->End(true);
        EXPECT_TRUE(holder->Admit(2, true));
        holder->Take(2);
        EXPECT_FALSE(waiter->Admit(-1, true));
        world.now += YarvPictureClaim::kWaiterFreshMs;
        EXPECT_TRUE(holder->Admit(3, true)) << "a waiter that has not looked for a second";
    }
}

// A record of an earlier release (six fields, no clock), or one the release before this one
// wrote back with "-" for no clock, held by a live program: waiters that write themselves in
// keep it a record of no clock (six fields), so it stands at every look of every waiter until
// it lapses.
TEST(YarvPictureClaim, AnEarlierReleasesRecordStandsThroughEveryLookOfEveryWaiter)
{
    for (const std::string line : {"101 5 999000 0 0 101\n", "101 5 999000 0 0 101 - 0 0\n"}) {
        World world;
        world.running.insert(303);
        WriteText(world.file, line);
        auto b = world.Program(202);
        auto c = world.Program(303);
        for (int look = 0; look < 4; ++look) {
            EXPECT_FALSE(b->Admit(-1, true)) << line << "look " << look;
            EXPECT_FALSE(c->Admit(2, true)) << line << "look " << look;
            const std::string now = ReadText(world.file);
            EXPECT_EQ(std::count(now.begin(), now.end(), ' '), 5) << now;
            const auto record = YarvClaimRecord::Parse(now);
            ASSERT_TRUE(record) << now;
            EXPECT_EQ(record->pid, 101);
            EXPECT_EQ(record->clock, "");
            EXPECT_EQ(record->waiter, 303);
            world.now += 10000;
        }
        world.now = 999000 + kLapse;
        EXPECT_TRUE(b->Admit(3, true)) << line << ": lapsed";
    }
}


// Anything at the claim's path but this user's own file with one name: the camera is not
// used (the programs could not see each other's claims), with the path and the reason, and
// nothing at that path is written.
TEST(YarvPictureClaim, AClaimFileThatCannotBeUsedKeepsTheCameraClosed)
{
    struct Case {
        const char* name;
        const char* reason;
        std::function<void(World&)> make;
        Identity as;
    };
    Identity stranger;
    stranger.user = ::getuid() + 1;
    const Case cases[] = {
        {"a folder", "is a folder", [](World& w) { std::filesystem::create_directory(w.file); }, {}},
        {"a link", "is a link",
         [](World& w) {
             WriteText(w.dir / "elsewhere", "precious\n");
             std::filesystem::create_symlink(w.dir / "elsewhere", w.file);
         },
         {}},
        {"a dangling link", "is a link",
         [](World& w) { std::filesystem::create_symlink(w.dir / "nowhere", w.file); }, {}},
        {"a named pipe", "is a named pipe", [](World& w) { ASSERT_EQ(::mkfifo(w.file.c_str(), 0600), 0); }, {}},
        {"a second name of another file", "has another name",
         [](World& w) {
             WriteText(w.dir / "elsewhere", "precious\n");
             std::filesystem::create_hard_link(w.dir / "elsewhere", w.file);
         },
         {}},
        {"a file of another user", "belongs to another user", [](World& w) { WriteText(w.file, ""); }, stranger},
    };
    for (const Case& c : cases) {
        World world;
        c.make(world);
        auto a = world.Program(101, kLapse, c.as);
        const auto [number, detail] = Failure([&] { a->Admit(1, true); });
        EXPECT_EQ(number, YARV_CAMERA_BUSY) << c.name;
        EXPECT_NE(detail.find(world.file.string()), std::string::npos) << c.name << ": " << detail;
        EXPECT_NE(detail.find(c.reason), std::string::npos) << c.name << ": " << detail;
        EXPECT_EQ(detail.rfind("another program may be using the camera", 0), 0u) << detail;
        // Whatever else is called writes nothing there.
        a->Take(1);
        a->Touch();
        a->End(true);
        a->Seen();
        EXPECT_FALSE(a->Selected()) << c.name;
        if (std::filesystem::exists(world.dir / "elsewhere")) {
            EXPECT_EQ(ReadText(world.dir / "elsewhere"), "precious\n") << c.name;
        }
    }

    // A file this program cannot write (only a user without the right to override it): the
    // system's refusal, no permission.
    if (::geteuid() != 0) {
        World world;
        WriteText(world.file, "");
        std::filesystem::permissions(world.file, std::filesystem::perms::owner_read);
        auto a = world.Program(101);
        const auto [number, detail] = Failure([&] { a->Admit(1, true); });
        EXPECT_EQ(number, YARV_FILE_REFUSED);
        EXPECT_NE(detail.find("cannot be opened (" + std::string(std::strerror(EACCES)) + ")"), std::string::npos)
            << detail;
    }

    // A folder that cannot be trusted refuses the claim before any file is looked at.
    World world;
    auto a = world.Program(101);
    a->Refuse("another program may be using the camera: its claim file /x lies in a folder that is not private");
    EXPECT_EQ(Failure([&] { a->Admit(1, true); }).first, YARV_CAMERA_BUSY);
    EXPECT_FALSE(std::filesystem::exists(world.file));
}

// A claim file put in place of the one a program holds open is looked at anew: a folder
// there stops the program; a selection whose record was replaced is lost.
TEST(YarvPictureClaim, AClaimFileReplacedUnderAProgramIsLookedAtAnew)
{
    World world;
    auto a = world.Program(101);
    ASSERT_TRUE(a->Admit(1, true));
    a->Take(1);
    std::filesystem::remove(world.file);
    std::filesystem::create_directory(world.file);
    EXPECT_TRUE(a->Lost());
    EXPECT_EQ(Failure([&] { a->Admit(1, true); }).first, YARV_CAMERA_BUSY);
    std::filesystem::remove(world.file);
    EXPECT_TRUE(a->Admit(1, true)) << "a new file is made where none is";
}

// One program's camera node: a simulated camera of three pictures behind a device that records
// how it is used, and the program's claim (pid 101) in a world of the test's.
class YarvPictureClaimOnOneCamera : public ::testing::Test {
protected:
    World world;
    std::shared_ptr<SimulatedCamera> camera;
    std::shared_ptr<yarvtest::LockingDevice> device;
    CYarvScsiTransport transport;
    CYarvCameraNode node;

    YarvPictureClaimOnOneCamera()
    {
        SimulatedCamera::Options options;
        options.pictures = 3;
        camera = std::make_shared<SimulatedCamera>(options);
        device = std::make_shared<yarvtest::LockingDevice>(std::make_shared<SimulatedCameraDevice>(camera));
        node.device = device;
        node.claim = world.Program(101);
    }
};

// Through the packet protocol: two programs' nodes on one simulated camera, each with its
// claim on the same record. The transport keeps time on the clock of b (the one that waits).
struct TwoPrograms {
    World world;
    std::shared_ptr<SimulatedCamera> camera;
    CYarvScsiTransport transport;
    long long waited = 0;
    std::function<void()> whileWaiting;
    CYarvCameraNode a, b;

    explicit TwoPrograms(std::uint32_t lapse = 3 * kLapse, int pictures = 3, Identity bIs = Identity())
    {
        SimulatedCamera::Options options;
        options.pictures = pictures;
        options.strict = true;
        camera = std::make_shared<SimulatedCamera>(options);
        auto device = std::make_shared<SimulatedCameraDevice>(camera);
        transport.SetClaimTiming([this, bIs] { return world.now + bIs.monotonicOffsetMs; },
                                 [this](int ms) {
                                     world.now += ms;
                                     waited += ms;
                                     if (whileWaiting)
                                         whileWaiting();
                                 });
        a.device = b.device = device;
        a.claim = world.Program(101, lapse);
        b.claim = world.Program(202, lapse, bIs);
    }
};

TEST(YarvPictureClaim, TheProtocolWaitsForAnotherProgramsSequenceAndRefusesALostSelection)
{
    // Claims that stand longer than the longest wait (twice the time-out), so that the wait
    // ends first.
    TwoPrograms p;
    p.transport.SetRegister(0, p.a, 4, 2);
    EXPECT_EQ(p.transport.GetRegister(0, p.a, 12), static_cast<std::int32_t>(p.camera->PictureBytes(2).size()));
    // b's operations wait for a's claim, and give up with 30 at the time-out.
    const auto [number, detail] = Failure([&] { p.transport.GetRegister(0, p.b, 10); });
    EXPECT_EQ(number, YARV_CAMERA_BUSY);
    EXPECT_EQ(detail.rfind("another program is using the camera", 0), 0u) << detail;
    EXPECT_GE(p.waited, static_cast<long long>(CYarvTransport::kExclusiveTimeoutMs));
    // Meanwhile a's claim lapses; b comes in, selects another picture and erases it.
    p.world.now += 3 * kLapse;
    p.waited = 0;
    p.transport.SetRegister(0, p.b, 4, 3);
    p.transport.SendCommand(0, p.b, 7, 0);
    EXPECT_EQ(p.camera->PictureCount(), 2);
    EXPECT_EQ(p.waited, 0);
    // a's sequence cannot go on: its picture is no longer the camera's current one.
    EXPECT_EQ(Failure([&] { p.transport.SendCommand(0, p.a, 7, 0); }).first, YARV_CAMERA_BUSY);
    EXPECT_EQ(p.camera->PictureCount(), 2) << "nothing more was erased";
    // a starts again and is served.
    p.transport.SetRegister(0, p.a, 4, 1);
    EXPECT_EQ(p.transport.GetRegister(0, p.a, 10), 2);
    EXPECT_TRUE(p.camera->Violations().empty());
}

// The camera refuses a select of a picture that is not there. When another program erased it
// since this one last looked, that is the busy error naming the picture; a refusal with
// nobody else about is the camera's own.
TEST(YarvPictureClaim, ASelectOfAPictureAnotherProgramErasedIsTheBusyError)
{
    TwoPrograms p;
    EXPECT_EQ(p.transport.GetRegister(0, p.a, 10), 3);
    p.transport.SetRegister(0, p.b, 4, 3);
    p.transport.SendCommand(0, p.b, 7, 0);
    const auto [number, detail] = Failure([&] { p.transport.SetRegister(0, p.a, 4, 3); });
    EXPECT_EQ(number, YARV_CAMERA_BUSY);
    EXPECT_EQ(detail, "another program took or erased picture 3");
    EXPECT_EQ(Failure([&] { p.transport.SetRegister(0, p.a, 4, 5); }).first, YARV_NAK1_RESPONSE)
        << "nobody acted since: the camera's own refusal";
    // Another program that erased a picture of a number still there: the select goes through.
    p.transport.SetRegister(0, p.b, 4, 1);
    p.transport.SendCommand(0, p.b, 7, 0);
    p.transport.SetRegister(0, p.a, 4, 1);
    EXPECT_EQ(p.transport.GetRegister(0, p.a, 10), 1);
    EXPECT_TRUE(p.camera->Violations().empty());
}

// A holder that used its claim after the other program began to wait, and then stopped: the
// wait lasts until the claim lapses instead of ending just before it; one that keeps using
// it keeps the other out for at most twice the time-out.
TEST(YarvPictureClaim, AWaitForAClaimLastsUntilTheClaimLapses)
{
    {
        TwoPrograms p(kLapse);
        p.transport.SetRegister(0, p.a, 4, 2);
        bool touched = false;
        p.whileWaiting = [&] {
            if (!touched && p.waited >= 20000) {
                touched = true;
                p.a.claim->Touch();  // a's last use, then a stops
            }
        };
        EXPECT_EQ(p.transport.GetRegister(0, p.b, 10), 3);
        EXPECT_GE(p.waited, 20000 + static_cast<long long>(kLapse));
        EXPECT_TRUE(p.a.claim->Lost());
    }
    {
        TwoPrograms p(kLapse);
        p.transport.SetRegister(0, p.a, 4, 2);
        p.whileWaiting = [&] { p.a.claim->Touch(); };
        EXPECT_EQ(Failure([&] { p.transport.GetRegister(0, p.b, 10); }).first, YARV_CAMERA_BUSY);
        EXPECT_GE(p.waited, 2LL * CYarvTransport::kExclusiveTimeoutMs);
        EXPECT_LT(p.waited, 2LL * CYarvTransport::kExclusiveTimeoutMs + 100);
    }
}

// A wait for the claim of a program in another time namespace, judged by the wall clock: a step
// of the wall clock may end it early, never make it last longer than twice the time-out.
TEST(YarvPictureClaim, AWaitForAClaimOfAnotherTimeNamespaceNeverOutlastsTwiceTheTimeOut)
{
    {
        // The wall clock is set back all the while: by it the claim never ages.
        TwoPrograms p(kLapse, 3, Sandboxed());
        p.transport.SetRegister(0, p.a, 4, 2);
        p.whileWaiting = [&] { p.world.wallStep = -(p.waited); };
        EXPECT_EQ(Failure([&] { p.transport.GetRegister(0, p.b, 10); }).first, YARV_CAMERA_BUSY);
        EXPECT_GE(p.waited, 2LL * CYarvTransport::kExclusiveTimeoutMs);
        EXPECT_LT(p.waited, 2LL * CYarvTransport::kExclusiveTimeoutMs + 100);
    }
    {
        // The wall clock steps on by the lapse a second into the wait: the claim lapses then.
        TwoPrograms p(kLapse, 3, Sandboxed());
        p.transport.SetRegister(0, p.a, 4, 2);
        p.whileWaiting = [&] {
            if (p.waited >= 1000)
                p.world.wallStep = kLapse;
        };
        EXPECT_EQ(p.transport.GetRegister(0, p.b, 10), 3);
        EXPECT_LT(p.waited, 1100);
        EXPECT_TRUE(p.a.claim->Lost());
    }
    {
        // Untouched, it stands its lapse by the wall clock, as on one clock.
        TwoPrograms p(kLapse, 3, Sandboxed());
        p.transport.SetRegister(0, p.a, 4, 2);
        EXPECT_EQ(p.transport.GetRegister(0, p.b, 10), 3);
        EXPECT_GE(p.waited, static_cast<long long>(kLapse));
        EXPECT_LT(p.waited, static_cast<long long>(kLapse) + 100);
    }
}

// After another program kept the camera for a whole time-out, only the clean-up of the action
// that failed tries once: what the program does at once (another read, a command, closing the
// camera), each step following the one before without a pause of kCleanUpGapMs, and never
// longer than kQuickAfterBusyMs after that one time-out, since a refusal of one try is no
// time-out and prolongs nothing. An action the program starts after a pause (the user read the
// error and tries again, a script retries every few seconds) waits its turn; so does every
// operation once the camera was had again.
TEST_F(YarvPictureClaimOnOneCamera, AfterATimeOutOnlyTheFailedActionsCleanUpTriesOnce)
{
    transport.SetClaimTiming([&] { return world.now; }, [&](int ms) { world.now += ms; });
    const auto timeout = static_cast<std::uint32_t>(CYarvTransport::kExclusiveTimeoutMs);
    const long long gap = CYarvTransport::kCleanUpGapMs;
    std::uint8_t buffer[64];
    // Every kind of operation, and closing.
    struct Operation {
        const char* name;
        std::function<void()> run;
    };
    const Operation operations[] = {
        {"a register read", [&] { transport.GetRegister(0, node, 10); }},
        {"a register write", [&] { transport.SetRegister(0, node, 7, 1); }},
        {"a command", [&] { transport.SendCommand(0, node, 5, 0); }},
        {"a data read", [&] { transport.GetData(0, node, 79, buffer, sizeof buffer, 0); }},
        {"a data write", [&] { transport.SetData(0, node, 100, sizeof buffer, buffer); }},
        {"closing", [&] {
             node.claim->Take(1);
             transport.EndClaim(node);
         }},
    };
    // Whether the operation waited the whole time-out (false: it tried once).
    const auto waited = [&](const Operation& op) {
        device->timeouts.clear();
        try {
            op.run();
        } catch (const YarvError& e) {
            EXPECT_EQ(e.Number(), YARV_CAMERA_BUSY) << op.name;
        }
        return !device->timeouts.empty() && device->timeouts.front() == timeout;
    };

    transport.SetRegister(0, node, 4, 1);
    device->refuse = true;
    EXPECT_EQ(Failure([&] { transport.GetRegister(0, node, 12); }).first, YARV_CAMERA_BUSY);
    EXPECT_EQ(device->timeouts.back(), timeout);
    // The failed action's clean-up: every operation tries once, however many come, each within
    // the gap of the one before, up to kQuickAfterBusyMs after the time-out.
    long long since = 0;
    for (;;) {
        for (const Operation& op : operations)
            EXPECT_FALSE(waited(op)) << op.name << " " << since << " ms into the clean-up";
        if (since + gap - 1 >= CYarvTransport::kQuickAfterBusyMs)
            break;
        world.now += gap - 1;
        since += gap - 1;
    }
    // However long the clean-up went on, it ends kQuickAfterBusyMs after the one time-out,
    // though this step follows the last one well within the gap.
    ASSERT_LT(CYarvTransport::kQuickAfterBusyMs - since, gap);
    world.now += CYarvTransport::kQuickAfterBusyMs - since;
    EXPECT_TRUE(waited(operations[0])) << "kQuickAfterBusyMs after the time-out";

    // After a pause, what the program starts waits its turn: at once after the pause, and at
    // every retry a few seconds apart.
    for (const Operation& op : operations) {
        world.now += gap;
        EXPECT_TRUE(waited(op)) << op.name << " after a pause";
    }
    for (int retry = 0; retry < 4; ++retry) {
        world.now += 4000;
        EXPECT_TRUE(waited(operations[0])) << "retry " << retry;
    }
    // A pause right after the time-out ends the clean-up as well.
    world.now += gap;
    EXPECT_TRUE(waited(operations[0]));
    world.now += gap;
    EXPECT_TRUE(waited(operations[1])) << "a pause of the gap after a time-out";

    // Once the camera was had again, nothing tries once, in the same breath too.
    for (const Operation& op : operations) {
        device->refuse = false;
        EXPECT_EQ(transport.GetRegister(0, node, 10), 3);
        device->refuse = true;
        EXPECT_TRUE(waited(op)) << op.name << " once the camera was had again";
        world.now += gap;
    }

    // A lock file that cannot be used is named, and is no time-out to be quick after.
    node.busyRefusedMs = -1;
    device->problem = "its lock file /x/yarv0.lock is a folder";
    const auto [number, detail] = Failure([&] { transport.GetRegister(0, node, 10); });
    EXPECT_EQ(number, YARV_CAMERA_BUSY);
    EXPECT_EQ(detail, "another program may be using the camera: its lock file /x/yarv0.lock is a folder");
    EXPECT_EQ(node.busyRefusedMs, -1);
    EXPECT_EQ(device->commandsOutside, 0);
}

// A program stopped past the lapse while it held only the claim, the bytes of its picture read:
// the other program saves that picture and erases it. Back again, the stopped one asks (a use
// of its picture) whether the picture is still its own before it puts the picture's file in
// place: it is not, so it writes nothing, and nothing more is erased.
TEST(YarvPictureClaim, AHolderStoppedPastTheLapseWritesNoPictureTheOtherSaved)
{
    TwoPrograms p(kLapse);
    const std::vector<std::uint8_t> expected = p.camera->PictureBytes(2);
    const auto read = [&](CYarvCameraNode& node) {
        const std::int32_t size = p.transport.GetRegister(0, node, 12);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        p.transport.GetData(0, node, 14, bytes.data(), bytes.size(), 0);
        return bytes;
    };
    p.transport.SetRegister(0, p.a, 4, 2);
    ASSERT_EQ(read(p.a), expected);
    // a stops here. b waits for the lapse, takes the picture, saves it and erases it.
    p.transport.SetRegister(0, p.b, 4, 2);
    EXPECT_GE(p.waited, static_cast<long long>(kLapse));
    EXPECT_EQ(read(p.b), expected);
    p.transport.SendCommand(0, p.b, 7, 0);
    ASSERT_EQ(p.camera->PictureCount(), 2);
    // a is back: its picture is not its own any more.
    const auto [number, detail] = Failure([&] { p.transport.GetRegister(0, p.a, 12); });
    EXPECT_EQ(number, YARV_CAMERA_BUSY);
    EXPECT_EQ(detail, "another program used the camera while this one had a picture selected");
    EXPECT_EQ(p.camera->PictureCount(), 2);
    // While nobody else came in, the same question finds the picture its own.
    p.transport.SetRegister(0, p.a, 4, 1);
    EXPECT_EQ(read(p.a), p.camera->PictureBytes(1));
    p.world.now += 3 * kLapse;
    EXPECT_EQ(p.transport.GetRegister(0, p.a, 12), static_cast<std::int32_t>(p.camera->PictureBytes(1).size()))
        << "a lapsed claim nobody took is still its holder's";
    EXPECT_TRUE(p.camera->Violations().empty());
}

// A claim file that cannot be used stops every operation before anything is sent.
TEST_F(YarvPictureClaimOnOneCamera, NothingIsSentWhileTheClaimFileCannotBeUsed)
{
    std::filesystem::create_directory(world.file);
    for (const auto& op : std::vector<std::function<void()>>{[&] { transport.GetRegister(0, node, 10); },
                                                             [&] { transport.SetRegister(0, node, 4, 1); },
                                                             [&] { transport.SendCommand(0, node, 7, 0); }}) {
        const auto [number, detail] = Failure(op);
        EXPECT_EQ(number, YARV_CAMERA_BUSY);
        EXPECT_NE(detail.find(world.file.string() + " is a folder"), std::string::npos) << detail;
    }
    EXPECT_EQ(device->depth, 0) << "the device is given back";
    EXPECT_TRUE(camera->Log().empty());
    EXPECT_EQ(camera->PictureCount(), 3);
}

// A program that returns after another program's turn on the camera: b selected picture 2 and
// read its size, then stopped; after the lapse a took the picture over, got as far as the row
// says, and then was killed, stopped past the lapse or ended normally. However a's turn ended,
// b's selection is not its own any more (whether b then voids a's claim or finds it ended): its
// read or its erase of "its" picture is refused, and nothing more is erased.
TEST(YarvPictureClaim, AReturningProgramNeverReadsOrErasesAfterAnotherProgramsTurn)
{
    struct Progress {
        const char* name;
        std::function<void(TwoPrograms&)> run;  // a's part, from its select on
    };
    const auto read = [](TwoPrograms& p, CYarvCameraNode& node) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(p.transport.GetRegister(0, node, 12)));
        p.transport.GetData(0, node, 14, bytes.data(), bytes.size(), 0);
    };
    const Progress progresses[] = {
        {"a selected", [](TwoPrograms& p) { p.transport.SetRegister(0, p.a, 4, 2); }},
        {"a reading",
         [](TwoPrograms& p) {
             p.transport.SetRegister(0, p.a, 4, 2);
             p.transport.GetRegister(0, p.a, 12);
         }},
        {"a placed its file",
         [&](TwoPrograms& p) {
             p.transport.SetRegister(0, p.a, 4, 2);
             read(p, p.a);
             p.transport.GetRegister(0, p.a, 12);  // still its own, just before the file goes in place
         }},
        {"a erased", [&](TwoPrograms& p) {
             p.transport.SetRegister(0, p.a, 4, 2);
             read(p, p.a);
             p.transport.SendCommand(0, p.a, 7, 0);
         }},
    };
    struct Ending {
        const char* name;
        std::function<void(TwoPrograms&)> run;
    };
    const Ending endings[] = {
        {"a killed", [](TwoPrograms& p) { p.world.running.erase(101); }},
        {"a stopped past the lapse", [](TwoPrograms& p) { p.world.now += kLapse; }},
        {"a ended normally", [](TwoPrograms& p) { p.transport.EndClaim(p.a); }},
    };
    struct Use {
        const char* name;
        std::function<void(TwoPrograms&)> run;
    };
    const Use uses[] = {
        {"b reads", [&](TwoPrograms& p) { read(p, p.b); }},
        {"b erases", [](TwoPrograms& p) { p.transport.SendCommand(0, p.b, 7, 0); }},
    };
    for (const Progress& progress : progresses) {
        for (const Ending& ending : endings) {
            for (const Use& use : uses) {
                const std::string name = std::string(progress.name) + ", " + ending.name + ", " + use.name;
                TwoPrograms p(kLapse);
                p.transport.SetRegister(0, p.b, 4, 2);
                p.transport.GetRegister(0, p.b, 12);
                // b stops; a waits for the lapse, then takes its turn.
                progress.run(p);
                EXPECT_GE(p.waited, static_cast<long long>(kLapse)) << name;
                const int count = p.camera->PictureCount();
                ending.run(p);
                const auto [number, detail] = Failure([&] { use.run(p); });
                EXPECT_EQ(number, YARV_CAMERA_BUSY) << name;
                EXPECT_EQ(detail, "another program used the camera while this one had a picture selected") << name;
                EXPECT_FALSE(p.b.claim->Selected()) << name;
                EXPECT_EQ(p.camera->PictureCount(), count) << name << ": b erased nothing";
                // b selects again and is served: the selection is its own again.
                p.transport.SetRegister(0, p.b, 4, 1);
                EXPECT_FALSE(p.b.claim->Lost()) << name;
                EXPECT_TRUE(p.camera->Violations().empty()) << name;
            }
        }
    }
}

// The same on the claim alone, with the other program's claim voided by the returning one:
// the changer the record names is then the returning program itself, which is no sign that the
// selection is still its own; nor is it lost to another camera object of the same program.
TEST(YarvPictureClaim, VoidingAnotherProgramsClaimLosesTheOwnSelection)
{
    World world;
    auto b = world.Program(202);
    auto a = world.Program(101);
    ASSERT_TRUE(b->Admit(2, true));
    b->Take(2);
    world.now += kLapse;
    ASSERT_TRUE(a->Admit(2, true));
    a->Take(2);
    world.running.erase(101);
    // b voids a's claim (a has ended) and writes itself in as the changer.
    EXPECT_TRUE(b->Admit(-1, true));
    const auto record = YarvClaimRecord::Parse(ReadText(world.file));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pid, 0);
    EXPECT_EQ(record->changer, 202);
    EXPECT_TRUE(b->Lost());

    // Another camera object of b that saw a's turn tells the first one as well.
    World again;
    auto first = again.Program(202);
    auto second = again.Program(202);
    auto other = again.Program(101);
    ASSERT_TRUE(first->Admit(2, true));
    first->Take(2);
    again.now += kLapse;
    ASSERT_TRUE(other->Admit(3, true));
    other->Take(3);
    other->End(true);
    ASSERT_TRUE(second->Admit(4, true));  // sees the other program's hand
    second->Take(4);
    second->End();
    EXPECT_TRUE(first->Lost());
}

// Programs in pid namespaces of their own (containers, sandboxed desktop programs): each is pid
// 1 in its own, or one is in its own and the other on the host, and neither can look at the
// other's processes (nobody the test lets run is visible to both). They take turns all the
// same: the holder never takes the waiter's entry for its own, and a waiter of another pid
// namespace counts while its registration is fresh.
TEST(YarvPictureClaim, ProgramsInPidNamespacesOfTheirOwnTakeTurns)
{
    struct Row {
        const char* name;
        int pidA;
        long long spaceA;
        int pidB;
        long long spaceB;
    };
    const Row rows[] = {
        {"pid 1 in two pid namespaces", 1, 4026532501, 1, 4026532502},
        {"one in a pid namespace of its own, one on the host", 1, 4026532501, 202, kSpace},
    };
    for (const Row& row : rows) {
        World world;
        world.running.clear();
        Identity asA;
        asA.space = row.spaceA;
        Identity asB;
        asB.space = row.spaceB;
        auto a = world.Program(row.pidA, kLapse, asA);
        auto b = world.Program(row.pidB, kLapse, asB);
        YarvPictureClaim* holder = a.get();
        YarvPictureClaim* waiter = b.get();
        ASSERT_TRUE(holder->Admit(1, true)) << row.name;
        holder->Take(1);
        for (int turn = 0; turn < 6; ++turn) {
            const std::string at = std::string(row.name) + ", turn " + std::to_string(turn);
            EXPECT_FALSE(waiter->Admit(-1, true)) << at << ": the other program's claim stands";
            world.now += 10;
            EXPECT_TRUE(holder->Admit(-1, true)) << at << ": the holder goes on with its picture";
            const auto record = YarvClaimRecord::Parse(ReadText(world.file));
            ASSERT_TRUE(record) << at;
            EXPECT_NE(record->waiter, 0) << at << ": the waiter's entry is not the holder's";
            const int next = turn + 2;  // a picture the holder has not selected yet
            EXPECT_FALSE(holder->Admit(next, true)) << at << ": a new sequence lets the waiter go first";
            EXPECT_TRUE(waiter->Admit(next, true)) << at;
            waiter->Take(next);
            std::swap(holder, waiter);
        }
    }
}

// A program that cannot tell its boot (a sandbox without /proc) beside one that can, either
// holding: the claim is judged by its wall time, as one of another time namespace is. It stands
// until the lapse, whether or not the holder can be seen running, and never longer.
TEST(YarvPictureClaim, ARecordOfABootEitherProgramCannotTellStandsByItsWallTime)
{
    Identity unknownBoot = Sandboxed();
    unknownBoot.clock = "unknown:0";
    unknownBoot.space = 0;
    const std::pair<Identity, Identity> pairs[] = {
        {unknownBoot, Identity()},
        {Identity(), unknownBoot},
        {unknownBoot, unknownBoot},
    };
    for (std::size_t i = 0; i < std::size(pairs); ++i) {
        for (const bool holderSeen : {true, false}) {
            const std::string name = "pair " + std::to_string(i) + (holderSeen ? ", holder seen" : ", holder not seen");
            World world;
            if (!holderSeen)
                world.running.erase(101);
            auto holder = world.Program(101, kLapse, pairs[i].first);
            auto waiter = world.Program(202, kLapse, pairs[i].second);
            ASSERT_TRUE(holder->Admit(2, true)) << name;
            holder->Take(2);
            EXPECT_FALSE(waiter->Admit(-1, true)) << name << ": a live claim stands";
            world.now += kLapse - 1;
            EXPECT_FALSE(waiter->Admit(-1, true)) << name << ": almost the lapse old";
            EXPECT_FALSE(holder->Lost()) << name;
            world.now += 1;
            EXPECT_TRUE(waiter->Admit(4, true)) << name << ": the lapse old";
            waiter->Take(4);
            EXPECT_TRUE(holder->Lost()) << name;
        }
    }
}

// The system refuses the lock file or the claim file (the program has too many files open; a
// folder it may not write: read-only, no permission, the quota used up, no space to make the
// file; or for any other reason: no locks on its file system, a disk error, a name too long):
// the system's reason, with the file, and the number of that refusal (32 for the other reasons);
// never "another program" (EROFS's own number, 30, is the busy error). Only what is at the lock
// file's path (a link, a folder: no system error) may be another program's doing.
TEST_F(YarvPictureClaimOnOneCamera, ALockOrClaimFileTheSystemRefusesIsTheSystemsReason)
{
    const std::pair<int, int> refusals[] = {
        {EMFILE, YARV_TOO_MANY_FILES},       {ENOMEM, YARV_OUT_OF_MEMORY},       {EROFS, YARV_FILE_REFUSED},
        {EACCES, YARV_FILE_REFUSED},         {EDQUOT, YARV_FILE_REFUSED},        {ENOSPC, YARV_FILE_REFUSED},
        {ENOLCK, YARV_ASPI_REQUEST_FAILED}, {EIO, YARV_ASPI_REQUEST_FAILED}, {ENAMETOOLONG, YARV_ASPI_REQUEST_FAILED}};
    for (const auto& [error, status] : refusals) {
        device->refuse = true;
        device->problem = "its lock file /x/yarv0.lock cannot be opened (" + std::string(std::strerror(error)) + ")";
        device->systemError = error;
        const auto [number, detail] = Failure([&] { transport.GetRegister(0, node, 10); });
        EXPECT_EQ(number, status) << std::strerror(error);
        EXPECT_EQ(detail, "the camera cannot be used: " + device->problem);
        EXPECT_EQ(node.busyRefusedMs, -1) << "no time-out to be quick after";
        EXPECT_TRUE(camera->Log().empty());
    }
    device->problem = "its lock file /x/yarv0.lock is a folder";
    device->systemError = 0;
    EXPECT_EQ(Failure([&] { transport.GetRegister(0, node, 10); }),
              std::make_pair(static_cast<int>(YARV_CAMERA_BUSY),
                             std::string("another program may be using the camera: its lock file /x/yarv0.lock is a folder")));
    device->refuse = false;

    // A claim file whose name the system refuses: its words, under the failed request's number.
    const std::string longName = (world.dir / (std::string(300, 'c') + ".claim")).string();
    YarvPictureClaim tooLong(longName, kLapse);
    EXPECT_EQ(Failure([&] { tooLong.Admit(1, true); }),
              std::make_pair(static_cast<int>(YARV_ASPI_REQUEST_FAILED),
                             "the camera cannot be used: its claim file " + longName + " cannot be opened (" +
                                 std::strerror(ENAMETOOLONG) + ")"));

    // The claim file, in a child process that has every descriptor it may have open.
    const std::string report = InChild([&] {
        auto a = world.Program(101);
        const rlimit few{64, 64};
        ::setrlimit(RLIMIT_NOFILE, &few);
        while (::open("/dev/null", O_RDONLY) >= 0) {
        }
        try {
            a->Admit(1, true);
            return std::string("admitted");
        } catch (const YarvError& e) {
            return std::to_string(e.Number()) + ": " + e.Detail();
        }
    });
    EXPECT_EQ(report, std::to_string(YARV_TOO_MANY_FILES) + ": the camera cannot be used: its claim file " +
                          world.file.string() + " cannot be opened (" + std::strerror(EMFILE) + ")");
}

// A claim that cannot be written (a full disk, a file-size limit, a disk error) is unusable as a
// bad claim file is: the first failed write keeps the reason with the path and the system's
// words, and every later operation fails with it, under the number of the system's refusal
// (35 for a full disk or the quota, 32 for any other reason), never the busy error of another
// program. Take, Touch and End, which run when an operation ends, never throw. Each row runs in
// a child process: under a file-size limit of 0, or with the claim's write switch of the tests
// (ZEL_YARV_CLAIM_REFUSED), with which the file opens and reads as usual.
TEST(YarvPictureClaim, AClaimThatCannotBeWrittenStopsEveryLaterOperation)
{
    struct Row {
        const char* name;
        int refused;  // the switch's value; 0: the file-size limit
        int error;    // what the system says
        int status;
    };
    const Row rows[] = {
        {"a file-size limit", 0, EFBIG, YARV_ASPI_REQUEST_FAILED},
        {"a full disk", ENOSPC, ENOSPC, YARV_FILE_REFUSED},
        {"the quota used up", EDQUOT, EDQUOT, YARV_FILE_REFUSED},
        {"a file system without locks", ENOLCK, ENOLCK, YARV_ASPI_REQUEST_FAILED},
        {"a disk error", EIO, EIO, YARV_ASPI_REQUEST_FAILED},
    };
    for (const Row& row : rows) {
        World world;
        const std::string report = InChild([&] {
            if (row.refused == 0) {
                struct sigaction ignore {};
                ignore.sa_handler = [](int) {};
                ::sigaction(SIGXFSZ, &ignore, nullptr);
                const rlimit none{0, 0};
                ::setrlimit(RLIMIT_FSIZE, &none);
            } else {
                ::setenv("ZEL_YARV_CLAIM_REFUSED", std::to_string(row.refused).c_str(), 1);
            }
            std::string said;
            auto a = world.Program(101);
            try {
                said += a->Admit(1, true) ? "admitted\n" : "refused\n";
                a->Take(1);
                a->Touch();
                a->End(true);
                said += "ended\n";
                a->Admit(-1, true);
                said += "admitted again\n";
            } catch (const YarvError& e) {
                said += "error " + std::to_string(e.Number()) + ": " + e.Detail() + "\n";
            }
            try {
                a->Admit(2, true);
            } catch (const YarvError& e) {
                said += "error " + std::to_string(e.Number()) + ": " + e.Detail() + "\n";
            }
            return said + (a->Lost() ? "lost\n" : "not lost\n");
        });
        const std::string reason = "the camera is not used: its claim file " + world.file.string() +
                                   " cannot be written (" + std::strerror(row.error) + ")";
        const std::string error = "error " + std::to_string(row.status) + ": " + reason + "\n";
        EXPECT_EQ(report, "admitted\nended\n" + error + error + "not lost\n") << row.name;
        EXPECT_EQ(ReadText(world.file), "") << row.name << ": nothing was written";
    }
}

}  // namespace
