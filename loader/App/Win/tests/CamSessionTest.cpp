// The camera session against the simulated serial camera: fixed port and port search,
// the session guard, the model, battery and memory checks, the camera leaving the line.
#include "CamSessionTestSupport.h"

using namespace camsession;
using Kind = SerialCameraFault::Kind;

// With a port set in the profile only that port is tried. CodeOf adds 100 to a port error, which
// tells it apart from a camera error with the same number.
TEST_F(CameraSessionTest, AFixedPortThatIsMissingGivesThePortsErrorAndKeepsTheSearchResult)
{
    g_profile.port = 3;
    UQLCamera::SetLastGoodPort(2);
    Plug(2);  // a camera elsewhere is not looked for
    EXPECT_EQ(CodeOf([] { UQLCamera::StartSession(FALSE); }), 100 + CCommException::cause_CannotOpen);
    EXPECT_EQ(UQLCamera::LastGoodPort(), 2);
    EXPECT_FALSE(PortOpen());
    // Count without a code matches the operation under any code, so this says that no wake-up at
    // all reached COM2.
    EXPECT_EQ(Count(Log(2), "Wake"), 0);
}

TEST_F(CameraSessionTest, TheSearchPassesAMissingAndASilentPortAndTriesTheFoundPortFirstNextTime)
{
    // Nobody answers on COM2 (no simulated camera to say it is idle): no need to wait long.
    const int grace = zel::serial::SerialPort::QuietGraceMs();
    // The grace time is a static setting shared by all ports, so the old value is put back once
    // the search is done.
    zel::serial::SerialPort::SetQuietGraceMs(150);
    const int silentMaster = Silent(2);
    Plug(3);
    // The profile names no port and there is no earlier result, so the search passes COM1, a link
    // to nothing, and COM2, where nobody answers, before it reaches the camera on COM3.
    UQLCamera::StartSession(TRUE);
    zel::serial::SerialPort::SetQuietGraceMs(grace);
    EXPECT_EQ(UQLCamera::LastGoodPort(), 3);
    EXPECT_EQ(UQLCamera::ModelIndex(), 5);
    EXPECT_EQ(On(3, [](SimulatedSerialCamera& c) { return c.LineSpeedCode(); }), 3);
    char heard[64];
    // The master side still blocks here; the read returns because the wake-up bytes are already
    // waiting in it.
    EXPECT_GT(::read(silentMaster, heard, sizeof heard), 0) << "the wake-up went to COM2 too";
    UQLCamera::EndSession();
    EXPECT_FALSE(PortOpen());

    // The next session goes to COM3 at once: COM2 hears nothing more.
    Log(3);
    ::fcntl(silentMaster, F_SETFL, O_NONBLOCK);
    // With no session open, CountImage opens and ends one of its own. The log was emptied just
    // before, so the single Wake counted below belongs to this session.
    EXPECT_EQ(UQLCamera::CountImage(), 3);
    // With O_NONBLOCK a read with nothing waiting returns -1 at once; a blocking read would hang
    // here when the test is right.
    EXPECT_LT(::read(silentMaster, heard, sizeof heard), 1);
    const auto log = Log(3);
    EXPECT_EQ(Count(log, "Wake"), 1);
    EXPECT_TRUE(Violations(3).empty()) << Violations(3).front();
}

TEST_F(CameraSessionTest, AMovedCameraIsFoundByTheSearchAfterItsOldPortFails)
{
    // The remembered port is a link to nothing, so its failure must lead on to the full search and
    // not end it.
    UQLCamera::SetLastGoodPort(2);
    Plug(5);
    UQLCamera::StartSession(FALSE);
    EXPECT_EQ(UQLCamera::LastGoodPort(), 5);
    EXPECT_TRUE(theCamProtocol.sessionOpen);
}

// A camera that answers but refuses the speed ends the search: COM2 holds a working camera that
// must not be woken. The remembered port stays 7, whereas a search that finds nobody clears it.
TEST_F(CameraSessionTest, ARefusedSpeedEndsTheSearchAndTheGuardEndsWhatWasOpened)
{
    UQLCamera::SetLastGoodPort(7);
    Plug(1);
    Plug(2);
    On(1, [](SimulatedSerialCamera& c) { c.AddFault({Kind::Dc1, -1, 0, 0x11}); });
    // C++ runs no destructor for an object whose constructor throws, so the session and port must
    // already be closed when the error leaves the guard's constructor.
    EXPECT_EQ(CodeOf([] { CCamSessionGuard guard(TRUE); }), CCamException::cause_NotSupportedSpeed);
    EXPECT_EQ(UQLCamera::LastGoodPort(), 7);
    EXPECT_EQ(Count(Log(2), "Wake"), 0) << "the search went on after the refusal";
    EXPECT_FALSE(theCamProtocol.sessionOpen);
    EXPECT_FALSE(PortOpen());
}

TEST_F(CameraSessionTest, ACameraThatRefusesTheWakeUpWithCanGivesBarrierClosed)
{
    g_profile.port = 1;
    Plug(1);
    // This fault stays in force for more than one attempt: the second start below meets it again.
    On(1, [](SimulatedSerialCamera& c) { c.AddFault({Kind::RefuseConnect, -1}); });
    EXPECT_EQ(CodeOf([] { UQLCamera::StartSession(FALSE); }), CCamException::cause_BarrierClosed);
    EXPECT_FALSE(PortOpen());
    // In the search it ends the search with the same error.
    g_profile.port = 0;
    // The code must be the camera's refusal, not the cannot-connect error of a search that found
    // nobody.
    EXPECT_EQ(CodeOf([] { UQLCamera::StartSession(FALSE); }), CCamException::cause_BarrierClosed);
}

TEST_F(CameraSessionTest, NoCameraAnywhereTriesAllEightPortsAndClearsTheSearchResult)
{
    UQLCamera::SetLastGoodPort(3);
    EXPECT_EQ(CodeOf([] { UQLCamera::StartSession(TRUE); }), CCamException::cause_CannotConnectCamera);
    // The old result, 3, is dropped once every port has failed.
    EXPECT_EQ(UQLCamera::LastGoodPort(), 0);
    EXPECT_FALSE(PortOpen());
    // The eighth port is searched: a camera there is found.
    Plug(8);
    UQLCamera::StartSession(TRUE);
    EXPECT_EQ(UQLCamera::LastGoodPort(), 8);
}

TEST_F(CameraSessionTest, TheModelCheckTakesKnownModelsAndTheMakersOthers)
{
    g_profile.port = 1;
    // The model is the index the session reports, 0 for an unknown type, and the code is what a
    // checked start raises, 0 for success. Unknown types and model 5 pass only with the maker's
    // name, so WQ8D from another maker is refused though its index is still 5.
    struct Case {
        const char* type;
        const char* maker;
        int model;
        int code;
    } cases[] = {
        {"WQ8D", "KORVATH DIGITAL", 5, 0},
        {"WQ8D", "SOMEONE ELSE", 5, CCamException::cause_NotSupportedModel},
        {"ZZ99", "SOMEONE ELSE", 0, CCamException::cause_NotSupportedModel},
        {"ZZ99", "KORVATH", 0, 0},
        {"WQ4A", "SOMEONE ELSE", 2, 0},  // models 1-3 need no maker
    };
    Plug(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + std::string(" ") + c.maker);
        // Type and maker are changed on the same plugged camera between sessions, so each start
        // must ask again.
        On(1, [&](SimulatedSerialCamera& cam) {
            cam.SetType(c.type);
            cam.SetMaker(c.maker);
        });
        EXPECT_EQ(CodeOf([] { UQLCamera::StartSession(TRUE); }), c.code);
        EXPECT_EQ(UQLCamera::ModelIndex(), c.model);
        // Also needed after a refused start: the index stays readable until the session is ended,
        // and 0 afterwards shows that nothing carries over to the next case.
        UQLCamera::EndSession();
        EXPECT_EQ(UQLCamera::ModelIndex(), 0);
    }
    // Without the check nothing is asked.
    Log(1);
    UQLCamera::StartSession(FALSE);
    EXPECT_EQ(Count(Log(1), "ReceiveData"), 0);
}

// Only states 1 and 2 stop a checked start. Raw 2 gives state 1 and 4 gives state 2, but 0 gives
// state 0 and passes, so a low raw value alone is no reason to refuse. 50 and 51 sit on either
// side of the step from state 4 to 7.
TEST_F(CameraSessionTest, BatteryStatesStopACheckedSessionOnly)
{
    g_profile.port = 1;
    Plug(1);
    struct Case {
        int raw;
        int code;    // of a checked start
        int status;  // GetBatteryStatus inside an unchecked session
    } cases[] = {{2, CCamException::cause_BatteryDown, 1}, {4, CCamException::cause_BatteryEmpty, 2},
                 {50, 0, 4}, {51, 0, 7}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        On(1, [&](SimulatedSerialCamera& cam) { cam.SetValue(0x10, c.raw); });
        // The guard lives only inside the lambda, so the session is closed afterwards whether the
        // start succeeded or threw.
        EXPECT_EQ(CodeOf([] { CCamSessionGuard guard(TRUE); }), c.code);
        EXPECT_FALSE(theCamProtocol.sessionOpen);
        // Ends with the loop body, so the next case starts without a session.
        CCamSessionGuard unchecked(FALSE);
        EXPECT_EQ(UQLCamera::GetBatteryStatus(), c.status);
    }
}

TEST_F(CameraSessionTest, MemoryStatesDecideReadingAndWriting)
{
    g_profile.port = 1;
    Plug(1);
    // The card type counts only when the status is 0: card 1 is readable and writable with status
    // 0, but not found with status 1 or 7. A refused status request lets both through, and card 2
    // can be read but not written.
    struct Case {
        long status;  // -1: the camera refuses the status request
        int card;
        int state;
        int forReading;
        int forWriting;
    } cases[] = {
        {-1, 0, 2, 0, 0},
        {0, 1, 4, 0, 0},
        {0, 2, 5, 0, CCamException::cause_MemoryProtected},
        {0, 3, 1, CCamException::cause_MemoryNotFound, CCamException::cause_MemoryNotFound},
        {1, 1, 1, CCamException::cause_MemoryNotFound, CCamException::cause_MemoryNotFound},
        {7, 1, 0, CCamException::cause_MemoryNotFound, CCamException::cause_MemoryNotFound},
    };
    // One session spans all the cases, so the memory state must be asked for afresh on each call
    // and not remembered from the start.
    CCamSessionGuard guard(TRUE);
    for (const Case& c : cases) {
        // Puts both inputs into one number for the failure message: status 7 with card 1 shows as
        // 71.
        SCOPED_TRACE(c.status * 10 + c.card);
        On(1, [&](SimulatedSerialCamera& cam) {
            cam.SetSupported(0x41, c.status >= 0);
            cam.SetValue(0x41, static_cast<int32_t>(c.status));
            cam.SetCardType(c.card);
        });
        // Despite its name this returns a state code, not a yes or no.
        EXPECT_EQ(UQLCamera::IsProtected(), c.state);
        EXPECT_EQ(CodeOf([] { UQLCamera::CheckMemory(FALSE); }), c.forReading);
        EXPECT_EQ(CodeOf([] { UQLCamera::CheckMemory(TRUE); }), c.forWriting);
    }
    EXPECT_TRUE(Violations(1).empty()) << Violations(1).front();
}

TEST_F(CameraSessionTest, NestedGuardsShareOneSessionAndOnlyTheOutermostEndsIt)
{
    g_profile.port = 1;
    Plug(1);
    {
        CCamSessionGuard outer(TRUE);
        // m_bWasOpen records whether a session was open before the guard. The outer one found none
        // and must end it; the inner one found one and must leave it open.
        EXPECT_FALSE(outer.m_bWasOpen);
        {
            CCamSessionGuard inner(TRUE);
            EXPECT_TRUE(inner.m_bWasOpen);
            EXPECT_EQ(UQLCamera::CountImage(), 3);
            EXPECT_EQ(UQLCamera::GetResolution(), 1);
        }
        EXPECT_TRUE(theCamProtocol.sessionOpen);
        EXPECT_EQ(UQLCamera::CountImageSpace(), 197);
    }
    EXPECT_FALSE(theCamProtocol.sessionOpen);
    EXPECT_FALSE(PortOpen());
    // Taking the log also empties it, so the two wake-ups counted further down come only from the
    // calls outside the guard.
    const auto log = Log(1);
    EXPECT_EQ(Count(log, "Wake"), 1);
    EXPECT_EQ(Count(log, "Get", 0x0A), 1);
    // Outside a guard each operation has a session of its own.
    EXPECT_EQ(UQLCamera::CountImage(), 3);
    EXPECT_EQ(UQLCamera::CountImage(), 3);
    EXPECT_EQ(Count(Log(1), "Wake"), 2);
    EXPECT_TRUE(Violations(1).empty()) << Violations(1).front();
}

TEST_F(CameraSessionTest, ACameraThatLeavesTheLineHasItsPortClosedAndANewSessionWorks)
{
    g_profile.port = 1;
    Plug(1);
    // Strikes once, on the request CountImage makes, so the last call of the test finds a camera
    // that works again.
    On(1, [](SimulatedSerialCamera& c) { c.AddFault({Kind::Disconnect, 1, 0, 0x0A}); });
    EXPECT_EQ(CodeOf([] { UQLCamera::CountImage(); }), CCamException::cause_CameraDisconnected);
    EXPECT_FALSE(theCamProtocol.sessionOpen);
    EXPECT_FALSE(PortOpen()) << "the device stayed open after the camera left";
    EXPECT_EQ(UQLCamera::CountImage(), 3);
}

namespace {
// Kept at file level because the callbacks are plain function pointers and can't carry state of
// their own.
std::vector<std::pair<unsigned long, unsigned long>> g_steps;
int g_stopAt = -1;
// Records the step before it decides, so the cancelling step is in the list too. Nonzero means go
// on, 0 means cancel.
int Steps(unsigned long done, unsigned long total, long)
{
    g_steps.emplace_back(done, total);
    return static_cast<int>(done) != g_stopAt;
}
int Refuse(long) { return 0; }
}  // namespace

TEST_F(CameraSessionTest, StepProgressReachesTheCallbackAndAZeroAnswerCancels)
{
    // Without callbacks neither call can be cancelled.
    UQLCamera::SetCallbacks(nullptr, nullptr, 0);
    EXPECT_EQ(CodeOf([] { UQLCamera::StepProgress(1, 2); }), 0);
    EXPECT_EQ(CodeOf([] { UQLCamera::CheckUserCancel(); }), 0);
    g_steps.clear();
    g_stopAt = 3;
    UQLCamera::SetCallbacks(Refuse, Steps, 7);
    // Refuse is installed too, yet step 2 passes: StepProgress heeds only the step callback, and
    // CheckUserCancel the other one.
    EXPECT_EQ(CodeOf([] { UQLCamera::StepProgress(2, 9); }), 0);
    EXPECT_EQ(CodeOf([] { UQLCamera::StepProgress(3, 9); }), CCamException::cause_UserAbort);
    EXPECT_EQ(CodeOf([] { UQLCamera::CheckUserCancel(); }), CCamException::cause_UserAbort);
    EXPECT_EQ(g_steps, (std::vector<std::pair<unsigned long, unsigned long>>{{2, 9}, {3, 9}}));
    // The protocol object must hold the same callback and data value, not just UQLCamera.
    EXPECT_EQ(theCamProtocol.progressFn, &Steps);
    EXPECT_EQ(theCamProtocol.progressData, 7);
}
